#!/usr/bin/python3
"""Draws every bitmap of the Vandrel RX-12 editor.

Writes the amplifier's own pictures to resources/model/ and the maker's shared
bottom-bar pictures to resources/common/.  Everything is drawn with cairo at
twice the size the editor shows it; the editor scales by one half.  Film strips
stack their frames top to bottom.

Run from anywhere:  /usr/bin/python3 tools/assets/artwork/generate_artwork.py
Needs the Debian packages python3-cairo, python3-pil and fonts-dejavu-core.
The output is byte-for-byte reproducible (fixed random seeds, no timestamps).
"""

import io
import math
import os
import random
import sys
import time
import zlib

import cairo
from PIL import Image, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
MODEL_DIR = os.path.join(ROOT, "resources", "model")
COMMON_DIR = os.path.join(ROOT, "resources", "common")

S = 2                       # picture pixels per editor pixel
PANEL_W, PANEL_H = 932, 522  # editor size of the front panel

SANS = "DejaVu Sans"
SERIF = "DejaVu Serif"

# Controls in editor coordinates (x, y, w, h); the editor places its components
# on exactly these rectangles.
BADGE = (115, 105, 75, 75)
SWITCHES = [  # rect, name, upper position, lower position
    ((223, 210, 70, 115), "POWER", "ON", "OFF"),
    ((299, 210, 70, 115), "OUTPUT", "HIGH", "LOW"),
    ((373, 210, 70, 115), "CABINET", "ON", "OFF"),
]
KNOBS = [
    ((486, 204, 97, 132), "GAIN"),
    ((581, 204, 97, 132), "TONE"),
    ((675, 204, 97, 132), "VOLUME"),
]
PILOT = (685, 114, 76, 76)
CLIP = (770, 244, 39, 39)
JACK = (122, 270)           # input jack centre

# Knob geometry.  The knob turns about the centre of the upper 97 x 97 part of
# its 97 x 132 rectangle; the strip frames use the same point.
KNOB_CENTRE_DY = 48         # editor pixels below the rectangle's top
KNOB_START_DEG = -150.0     # value 0, measured clockwise from 12 o'clock
KNOB_SWEEP_DEG = 300.0      # value 0 .. 1 (printed 0 .. 10)
KNOB_FRAMES = 101

# Light comes from the top left everywhere.
LIGHT = (-0.55, -0.65, 0.52)


def knob_centre(rect):
    x, y, w, _ = rect
    return x + w / 2.0, y + KNOB_CENTRE_DY


def knob_angle(value):
    """Pointer angle in radians, clockwise from 12 o'clock, for value 0..1."""
    return math.radians(KNOB_START_DEG + KNOB_SWEEP_DEG * value)


def polar(cx, cy, r, a):
    """Point at radius r and clock angle a (radians, clockwise from 12)."""
    return cx + r * math.sin(a), cy - r * math.cos(a)


# ---------------------------------------------------------------------------
# Surfaces, conversion and output

def new_surface(w, h):
    return cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)


def new_context(surface):
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    opts = cairo.FontOptions()
    opts.set_antialias(cairo.ANTIALIAS_GRAY)
    opts.set_hint_style(cairo.HINT_STYLE_NONE)
    opts.set_hint_metrics(cairo.HINT_METRICS_OFF)
    ctx.set_font_options(opts)
    return ctx


def to_image(surface):
    surface.flush()
    w, h = surface.get_width(), surface.get_height()
    return Image.frombuffer("RGBA", (w, h), bytes(surface.get_data()), "raw",
                            "BGRa", surface.get_stride(), 1).copy()


def to_surface(image):
    image = image.convert("RGBA")
    w, h = image.size
    data = bytearray(image.tobytes("raw", "BGRa"))
    return cairo.ImageSurface.create_for_data(data, cairo.FORMAT_ARGB32, w, h, w * 4)


def save_png(image, path, mode="RGBA"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image = image.convert(mode)
    # zlib level 9; keep whichever of the default and the "filtered" deflate
    # strategies packs this picture smaller.  Pillow writes no time stamp.
    best = None
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED):
        buf = io.BytesIO()
        image.save(buf, "PNG", compress_level=9, compress_type=strategy)
        if best is None or len(buf.getvalue()) < len(best):
            best = buf.getvalue()
    with open(path, "wb") as f:
        f.write(best)
    print("  %-42s %5d x %-6d %8d bytes" % (os.path.relpath(path, ROOT), image.size[0],
                                            image.size[1], os.path.getsize(path)))


def stack_frames(frames):
    w, h = frames[0].size
    strip = Image.new("RGBA", (w, h * len(frames)), (0, 0, 0, 0))
    for k, f in enumerate(frames):
        strip.paste(f, (0, k * h))
    return strip


def paint_device(ctx, surface, x=0, y=0, alpha=1.0):
    """Paints a surface at device pixel (x, y), whatever the current matrix."""
    ctx.save()
    ctx.identity_matrix()
    ctx.set_source_surface(surface, x, y)
    ctx.paint_with_alpha(alpha)
    ctx.restore()


def soft_shadow(w, h, draw_path, blur, alpha, dx=0, dy=0, matrix=None):
    """Blurred black silhouette of the path drawn by draw_path(ctx).

    Returns a w x h device-pixel surface; the path is offset by (dx, dy) device
    pixels and drawn under the optional user matrix."""
    s = new_surface(w, h)
    c = new_context(s)
    c.translate(dx, dy)
    if matrix is not None:
        c.transform(matrix)
    c.set_source_rgba(0, 0, 0, 1)
    draw_path(c)      # may stroke on its own; whatever path is left is filled
    c.fill()
    a = to_image(s).split()[3].filter(ImageFilter.GaussianBlur(blur))
    a = a.point(lambda v: int(round(v * alpha)))
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    shadow.putalpha(a)
    return to_surface(shadow)


# ---------------------------------------------------------------------------
# Colour and gradient helpers

def hexrgb(h, a=1.0):
    h = h.lstrip("#")
    return (int(h[0:2], 16) / 255.0, int(h[2:4], 16) / 255.0, int(h[4:6], 16) / 255.0, a)


def gradient(pat, stops):
    for off, col in stops:
        if isinstance(col, str):
            col = hexrgb(col)
        pat.add_color_stop_rgba(off, *col)
    return pat


def linear(x0, y0, x1, y1, stops):
    return gradient(cairo.LinearGradient(x0, y0, x1, y1), stops)


def radial(cx0, cy0, r0, cx1, cy1, r1, stops):
    return gradient(cairo.RadialGradient(cx0, cy0, r0, cx1, cy1, r1), stops)


CHROME = [(0.00, "#fbfcfd"), (0.30, "#cfd4d9"), (0.47, "#8b9299"), (0.53, "#4f555b"),
          (0.62, "#a9afb5"), (0.85, "#e3e6e9"), (1.00, "#9ba1a7")]


def chrome_diag(cx, cy, r):
    """Chrome reflection across a round part, lit from the top left."""
    return linear(cx - r * 0.7, cy - r * 0.7, cx + r * 0.7, cy + r * 0.7, CHROME)


def conic(cx, cy, r, colour_at, steps=64):
    """Angular gradient: colour_at(clock angle in radians) -> rgba."""
    mesh = cairo.MeshPattern()
    r_out = r / math.cos(math.pi / steps)
    for i in range(steps):
        a0 = i * 2 * math.pi / steps
        a1 = a0 + 2 * math.pi / steps
        c0, c1 = colour_at(a0), colour_at(a1)
        mesh.begin_patch()
        mesh.move_to(cx, cy)
        mesh.line_to(*polar(cx, cy, r_out, a0))
        mesh.line_to(*polar(cx, cy, r_out, a1))
        mesh.line_to(cx, cy)
        for corner, col in ((0, c0), (1, c0), (2, c1), (3, c1)):
            mesh.set_corner_color_rgba(corner, *col)
        mesh.end_patch()
    return mesh


def rounded_rect(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def circle(ctx, cx, cy, r):
    ctx.new_sub_path()
    ctx.arc(cx, cy, r, 0, 2 * math.pi)


# ---------------------------------------------------------------------------
# Text

def set_font(ctx, size, bold=True, family=SANS):
    ctx.select_font_face(family, cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)


def text_width(ctx, s, tracking=0.0):
    return sum(ctx.text_extents(ch).x_advance for ch in s) + tracking * (len(s) - 1)


def text_path(ctx, s, x, y, align="center", tracking=0.0):
    """Adds the outline of s to the path, baseline at y."""
    w = text_width(ctx, s, tracking)
    if align == "center":
        x -= w / 2.0
    elif align == "right":
        x -= w
    for ch in s:
        ctx.move_to(x, y)
        ctx.text_path(ch)
        x += ctx.text_extents(ch).x_advance + tracking
    return w


def cap_height(ctx):
    e = ctx.text_extents("H")
    return -e.y_bearing


def print_text(ctx, s, x, y, size, colour, align="center", tracking=0.0, bold=True,
               family=SANS, emboss=None, xscale=1.0):
    """Prints s with its baseline at y.  emboss=(dx, dy, rgba) adds a second
    impression underneath, used for ink on metal catching the light."""
    set_font(ctx, size, bold, family)
    ctx.save()
    ctx.translate(x, y)
    ctx.scale(xscale, 1.0)
    if emboss is not None:
        ex, ey, ecol = emboss
        ctx.new_path()
        text_path(ctx, s, ex / xscale, ey, align, tracking)
        ctx.set_source_rgba(*ecol)
        ctx.fill()
    ctx.new_path()
    text_path(ctx, s, 0, 0, align, tracking)
    if isinstance(colour, tuple):
        ctx.set_source_rgba(*colour)
    else:
        ctx.set_source(colour)
    ctx.fill()
    ctx.restore()


INK = hexrgb("#1d1b18")
INK_RED = hexrgb("#8a1a12")
INK_LIFT = (1.0, 1.0, 1.0, 0.45)   # light edge under printed ink


def ink(ctx, s, x, y, size, colour=INK, align="center", tracking=0.0, bold=True):
    print_text(ctx, s, x, y, size, colour, align, tracking, bold,
               emboss=(0.0, 0.55, INK_LIFT))


# ---------------------------------------------------------------------------
# Textures (all seeded, all tiled or per-row so they stay cheap to compress)

def tolex_tile(size=96, seed=12):
    """Pebbled vinyl grain as a repeating greyscale tile (device pixels)."""
    rnd = random.Random(seed)
    small = Image.new("L", (size // 2, size // 2))
    small.putdata([rnd.randint(0, 255) for _ in range(small.size[0] * small.size[1])])
    # Wrap-around blur keeps the tile seamless.
    big = Image.new("L", (size * 3 // 2, size * 3 // 2))
    for ox in (0, 1, 2):
        for oy in (0, 1, 2):
            big.paste(small, (ox * size // 2, oy * size // 2))
    big = big.resize((size * 3, size * 3), Image.BICUBIC).filter(ImageFilter.GaussianBlur(1.6))
    grain = big.crop((size, size, size * 2, size * 2))
    lo, hi = grain.getextrema()
    grain = grain.point(lambda v: int((v - lo) * 255 / max(1, hi - lo)))
    base = (27, 25, 24)
    rgba = Image.new("RGBA", (size, size))
    px = []
    for v in grain.getdata():
        k = 0.72 + 0.56 * (v / 255.0) ** 1.3
        px.append((int(base[0] * k), int(base[1] * k), int(base[2] * k), 255))
    rgba.putdata(px)
    return to_surface(rgba)


def weave_tile():
    """Basket weave grille cloth, 16 x 16 device pixels."""
    s = new_surface(16, 16)
    c = new_context(s)
    c.set_source_rgb(*hexrgb("#120e0b")[:3])
    c.paint()
    thread_a = "#6e5a3c"
    thread_b = "#3c2f20"
    for i in range(2):
        for j in range(2):
            x, y = i * 8, j * 8
            horizontal = (i + j) % 2 == 0
            for t in range(3):
                if horizontal:
                    c.rectangle(x + 0.5, y + 0.8 + t * 2.3, 7.0, 1.6)
                    c.set_source(linear(0, y + t * 2.3, 0, y + 2.8 + t * 2.3,
                                        [(0, thread_a), (1, thread_b)]))
                else:
                    c.rectangle(x + 0.8 + t * 2.3, y + 0.5, 1.6, 7.0)
                    c.set_source(linear(x + t * 2.3, 0, x + 2.8 + t * 2.3, 0,
                                        [(0, thread_a), (1, thread_b)]))
                c.fill()
    return s


def device_pattern(surface):
    """Repeating pattern with one texel per device pixel on a 2x panel."""
    pat = cairo.SurfacePattern(surface)
    pat.set_extend(cairo.EXTEND_REPEAT)
    m = cairo.Matrix()
    m.scale(S, S)
    pat.set_matrix(m)
    pat.set_filter(cairo.FILTER_NEAREST)
    return pat


# ---------------------------------------------------------------------------
# Panel parts (editor units; the context is scaled by S)

def draw_screw(ctx, cx, cy, r, turn):
    circle(ctx, cx + 0.6, cy + 0.9, r + 0.4)
    ctx.set_source_rgba(0, 0, 0, 0.35)
    ctx.fill()
    circle(ctx, cx, cy, r)
    ctx.set_source(chrome_diag(cx, cy, r))
    ctx.fill_preserve()
    ctx.set_source_rgba(0, 0, 0, 0.45)
    ctx.set_line_width(0.5)
    ctx.stroke()
    circle(ctx, cx, cy, r * 0.78)
    ctx.set_source(radial(cx - r * 0.3, cy - r * 0.35, 0, cx, cy, r * 0.8,
                          [(0, (1, 1, 1, 0.5)), (1, (1, 1, 1, 0))]))
    ctx.fill()
    ctx.save()
    ctx.translate(cx, cy)
    ctx.rotate(turn)
    for a in (0, math.pi / 2):
        ctx.save()
        ctx.rotate(a)
        ctx.rectangle(-r * 0.62, -r * 0.13, r * 1.24, r * 0.26)
        ctx.restore()
    ctx.set_source_rgba(0.08, 0.08, 0.09, 0.85)
    ctx.fill()
    ctx.restore()


def draw_hex_nut(ctx, cx, cy, r):
    ctx.save()
    ctx.new_path()
    for i in range(6):
        a = math.pi / 6 + i * math.pi / 3
        ctx.line_to(cx + r * math.cos(a), cy + r * math.sin(a))
    ctx.close_path()
    path = ctx.copy_path()
    ctx.translate(0.8, 1.2)
    ctx.set_source_rgba(0, 0, 0, 0.4)
    ctx.fill()
    ctx.restore()
    ctx.append_path(path)
    ctx.set_source(chrome_diag(cx, cy, r))
    ctx.fill_preserve()
    ctx.set_source_rgba(0.1, 0.1, 0.12, 0.6)
    ctx.set_line_width(0.6)
    ctx.stroke()
    # facet shading: each flat face tinted by how much it faces the light
    for i in range(6):
        a0 = math.pi / 6 + i * math.pi / 3
        a1 = a0 + math.pi / 3
        mid = (a0 + a1) / 2
        facing = -(math.cos(mid) * LIGHT[0] + math.sin(mid) * LIGHT[1])
        ctx.move_to(cx + r * 0.72 * math.cos(a0), cy + r * 0.72 * math.sin(a0))
        ctx.line_to(cx + r * math.cos(a0), cy + r * math.sin(a0))
        ctx.line_to(cx + r * math.cos(a1), cy + r * math.sin(a1))
        ctx.line_to(cx + r * 0.72 * math.cos(a1), cy + r * 0.72 * math.sin(a1))
        ctx.close_path()
        if facing < 0:
            ctx.set_source_rgba(1, 1, 1, 0.55 * -facing)
        else:
            ctx.set_source_rgba(0, 0, 0, 0.45 * facing)
        ctx.fill()


def draw_badge(ctx, cx, cy, R):
    """The maker's round enamel-and-chrome badge."""
    # shadow
    circle(ctx, cx, cy, R * 1.06)
    ctx.set_source(radial(cx + R * 0.06, cy + R * 0.1, R * 0.85, cx + R * 0.06, cy + R * 0.1,
                          R * 1.08, [(0, (0, 0, 0, 0.55)), (1, (0, 0, 0, 0))]))
    ctx.fill()
    # outer chrome rim with a rolled edge
    circle(ctx, cx, cy, R)
    ctx.set_source(chrome_diag(cx, cy, R))
    ctx.fill()
    circle(ctx, cx, cy, R)
    ctx.set_source_rgba(0, 0, 0, 0.5)
    ctx.set_line_width(R * 0.02)
    ctx.stroke()
    circle(ctx, cx, cy, R * 0.86)
    ctx.set_source(linear(cx - R, cy - R, cx + R, cy + R,
                          [(0, "#6b7076"), (0.5, "#c3c8cd"), (1, "#f6f7f8")]))
    ctx.fill()
    # enamel field
    circle(ctx, cx, cy, R * 0.8)
    ctx.set_source(radial(cx - R * 0.25, cy - R * 0.3, R * 0.05, cx, cy, R * 0.8,
                          [(0, "#7c1a1c"), (0.7, "#4a0c0f"), (1, "#2a0507")]))
    ctx.fill()
    # thin inner chrome ring
    circle(ctx, cx, cy, R * 0.76)
    ctx.set_source(chrome_diag(cx, cy, R * 0.76))
    ctx.set_line_width(R * 0.025)
    ctx.stroke()

    # name along the upper arc
    size = R * 0.215
    set_font(ctx, size, True)
    word = "QUILLFEN"
    tracking = size * 0.12
    rb = R * 0.52                # baseline radius
    total = text_width(ctx, word, tracking)
    span = total / (rb + cap_height(ctx) * 0.5)
    a = -span / 2.0
    for ch in word:
        adv = ctx.text_extents(ch).x_advance
        da = (adv + tracking) / (rb + cap_height(ctx) * 0.5)
        mid = a + adv / 2.0 / (rb + cap_height(ctx) * 0.5)
        for lift, col in ((R * 0.012, (0, 0, 0, 0.6)), (0, hexrgb("#efe6cf"))):
            ctx.save()
            ctx.translate(*polar(cx, cy + lift, rb, mid))
            ctx.rotate(mid)
            ctx.new_path()
            ctx.move_to(-adv / 2.0, 0)
            ctx.text_path(ch)
            ctx.set_source_rgba(*col)
            ctx.fill()
            ctx.restore()
        a += da

    # stylised raised chrome "Q"
    qx, qy, qr = cx, cy + R * 0.14, R * 0.3
    qw = R * 0.11

    def q_path(c, ox=0.0, oy=0.0):
        c.new_path()
        circle(c, qx + ox, qy + oy, qr + qw / 2)
        c.new_sub_path()
        c.arc_negative(qx + ox, qy + oy, qr - qw / 2, 2 * math.pi, 0)
        # tail
        c.new_sub_path()
        t0 = (qx + ox + qr * 0.15, qy + oy + qr * 0.55)
        c.move_to(t0[0] - qw * 0.5, t0[1] - qw * 0.35)
        c.line_to(qx + ox + qr * 1.25, qy + oy + qr * 1.22)
        c.line_to(qx + ox + qr * 1.05, qy + oy + qr * 1.42)
        c.line_to(t0[0] - qw * 0.25, t0[1] + qw * 0.6)
        c.close_path()

    q_path(ctx, R * 0.025, R * 0.04)
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.fill()
    q_path(ctx)
    ctx.set_source(chrome_diag(qx, qy, qr * 1.3))
    ctx.fill_preserve()
    ctx.set_source_rgba(0.15, 0.15, 0.17, 0.7)
    ctx.set_line_width(R * 0.012)
    ctx.stroke()
    # three small studs under the Q
    for i in (-1, 1):
        circle(ctx, cx + i * R * 0.42, cy + R * 0.36, R * 0.035)
        ctx.set_source(chrome_diag(cx + i * R * 0.42, cy + R * 0.36, R * 0.04))
        ctx.fill()
    # glaze highlight over the enamel
    ctx.save()
    circle(ctx, cx, cy, R * 0.74)
    ctx.clip()
    ctx.new_path()
    ctx.save()
    ctx.translate(cx - R * 0.22, cy - R * 0.38)
    ctx.scale(R * 0.62, R * 0.34)
    circle(ctx, 0, 0, 1)
    ctx.restore()
    ctx.set_source(linear(cx, cy - R * 0.72, cx, cy - R * 0.05,
                          [(0, (1, 1, 1, 0.26)), (1, (1, 1, 1, 0))]))
    ctx.fill()
    ctx.restore()


def draw_corner(ctx, x, y, sx, sy):
    """Chrome corner protector; (x, y) is the panel corner, sx/sy point inwards."""
    L = 42.0
    ctx.save()
    ctx.translate(x, y)
    ctx.scale(sx, sy)

    def shape(c, o=0.0):
        c.new_path()
        c.move_to(-2 + o, -2 + o)
        c.line_to(L + o, -2 + o)
        c.line_to(L + o, 6 + o)
        c.curve_to(L + o, L * 0.62 + o, L * 0.62 + o, L + o, 6 + o, L + o)
        c.line_to(-2 + o, L + o)
        c.close_path()

    shape(ctx, 1.6)
    ctx.set_source_rgba(0, 0, 0, 0.55)
    ctx.fill()
    shape(ctx)
    ctx.restore()
    # reflection in device-fixed direction (light from the top left)
    ctx.set_source(linear(x - 30 * sx, y - 30 * sy, x + 55 * sx, y + 55 * sy,
                          [(0, "#fdfdfe"), (0.38, "#c5cad0"), (0.5, "#5c6268"),
                           (0.62, "#b8bec4"), (1, "#f1f3f5")]))
    ctx.fill_preserve()
    ctx.set_source_rgba(0.05, 0.05, 0.06, 0.7)
    ctx.set_line_width(0.8)
    ctx.stroke()
    # pressed ridge following the curved edge
    ctx.save()
    ctx.translate(x, y)
    ctx.scale(sx, sy)
    ctx.move_to(L - 4.5, 3)
    ctx.curve_to(L - 4.5, L * 0.56, L * 0.56, L - 4.5, 3, L - 4.5)
    ctx.restore()
    ctx.set_source_rgba(1, 1, 1, 0.55)
    ctx.set_line_width(1.2)
    ctx.stroke()
    draw_screw(ctx, x + 14 * sx, y + 14 * sy, 4.2, 0.5 + 0.3 * sx)


def draw_grille_logo(ctx, cx, cy):
    """Raised chrome script on the grille cloth."""
    size = 30.0
    set_font(ctx, size, True, SERIF)
    ch = cap_height(ctx)
    base = cy + ch / 2.0

    def word(c, ox, oy):
        c.new_path()
        c.save()
        c.translate(cx + ox, base + oy)
        c.transform(cairo.Matrix(xx=1.0, yx=0.0, xy=-0.18, yy=1.0))   # slanted
        set_font(c, size, True, SERIF)
        text_path(c, "Quillfen", 0, 0, "center", 1.0)
        c.restore()

    word(ctx, 1.6, 2.4)
    ctx.set_source_rgba(0, 0, 0, 0.7)
    ctx.fill()
    word(ctx, 0, 0)
    ctx.set_source(linear(0, base - ch, 0, base,
                          [(0, "#ffffff"), (0.45, "#c4c9ce"), (0.52, "#5d636a"),
                           (0.7, "#b4bac0"), (1, "#eef0f2")]))
    ctx.fill_preserve()
    ctx.set_source_rgba(0.1, 0.1, 0.12, 0.8)
    ctx.set_line_width(0.5)
    ctx.stroke()


def knob_scale(ctx, cx, cy):
    """Ticks and numbers 0..10 around a knob, matching the knob strips."""
    for i in range(21):
        a = knob_angle(i / 20.0)
        major = i % 2 == 0
        r0, r1 = (30.2, 34.6) if major else (30.8, 33.0)
        x0, y0 = polar(cx, cy, r0, a)
        x1, y1 = polar(cx, cy, r1, a)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_width(1.6 if major else 0.9)
        for off, col in ((0.5, INK_LIFT), (0.0, INK)):
            ctx.move_to(x0, y0 + off)
            ctx.line_to(x1, y1 + off)
            ctx.set_source_rgba(*col)
            ctx.stroke()
    set_font(ctx, 10.5, True)
    ch = cap_height(ctx)
    for v in range(11):
        a = knob_angle(v / 10.0)
        r = 40.6 if v != 10 else 42.2
        x, y = polar(cx, cy, r, a)
        ink(ctx, str(v), x, y + ch / 2.0, 10.5)


def draw_knob_field(ctx):
    for rect, name in KNOBS:
        cx, cy = knob_centre(rect)
        knob_scale(ctx, cx, cy)
        ink(ctx, name, cx, 320.5, 12.5, tracking=1.4)


def draw_switch_field(ctx):
    for (x, y, w, h), name, up, down in SWITCHES:
        cx, cy = x + w / 2.0, y + h / 2.0
        # black escutcheon the toggle is mounted through
        ew, eh = 34.0, 92.0
        rounded_rect(ctx, cx - ew / 2 + 1.0, cy - eh / 2 + 1.5, ew, eh, 7)
        ctx.set_source_rgba(0, 0, 0, 0.35)
        ctx.fill()
        rounded_rect(ctx, cx - ew / 2, cy - eh / 2, ew, eh, 7)
        ctx.set_source(linear(cx - ew / 2, cy - eh / 2, cx + ew / 2, cy + eh / 2,
                              [(0, "#3a3a3c"), (0.5, "#141415"), (1, "#050505")]))
        ctx.fill()
        rounded_rect(ctx, cx - ew / 2 + 0.5, cy - eh / 2 + 0.5, ew - 1, eh - 1, 6.5)
        ctx.set_source(linear(cx - ew / 2, cy - eh / 2, cx + ew / 2, cy + eh / 2,
                              [(0, (1, 1, 1, 0.35)), (0.5, (1, 1, 1, 0.05)), (1, (1, 1, 1, 0.0))]))
        ctx.set_line_width(1.0)
        ctx.stroke()
        # washer under the nut
        circle(ctx, cx, cy, 15.5)
        ctx.set_source(chrome_diag(cx, cy, 15.5))
        ctx.fill()
        circle(ctx, cx, cy, 15.5)
        ctx.set_source_rgba(0, 0, 0, 0.6)
        ctx.set_line_width(0.6)
        ctx.stroke()
        circle(ctx, cx, cy, 12.0)
        ctx.set_source_rgba(0, 0, 0, 0.25)
        ctx.fill()
        # labels: name on top, positions just outside the switch rectangle
        ink(ctx, name, cx, 190.0, 12.5, tracking=1.2)
        ink(ctx, up, cx, y - 3.2, 10.5, colour=INK_RED, tracking=0.8)
        ink(ctx, down, cx, y + h + 12.5, 10.5, colour=INK_RED, tracking=0.8)
        # small arrows pointing from the labels towards the lever
        for sgn, yy in ((-1, y + 4.0), (1, y + h - 4.0)):
            ctx.move_to(cx - 3.2, yy)
            ctx.line_to(cx + 3.2, yy)
            ctx.line_to(cx, yy - sgn * 3.6)
            ctx.close_path()
            ctx.set_source_rgba(*INK)
            ctx.fill()


def draw_pilot_bezel(ctx):
    x, y, w, h = PILOT
    cx, cy = x + w / 2.0, y + h / 2.0
    circle(ctx, cx + 1.2, cy + 1.8, 30.5)
    ctx.set_source(radial(cx + 1.2, cy + 1.8, 26, cx + 1.2, cy + 1.8, 32.5,
                          [(0, (0, 0, 0, 0.55)), (1, (0, 0, 0, 0))]))
    ctx.fill()
    # knurled chrome flange
    circle(ctx, cx, cy, 29.5)
    ctx.set_source(chrome_diag(cx, cy, 29.5))
    ctx.fill()
    for i in range(72):
        a = i * 2 * math.pi / 72
        ctx.move_to(*polar(cx, cy, 26.6, a))
        ctx.line_to(*polar(cx, cy, 29.3, a))
    ctx.set_source_rgba(0, 0, 0, 0.22)
    ctx.set_line_width(0.55)
    ctx.stroke()
    circle(ctx, cx, cy, 29.5)
    ctx.set_source_rgba(0, 0, 0, 0.55)
    ctx.set_line_width(0.6)
    ctx.stroke()
    circle(ctx, cx, cy, 26.3)
    ctx.set_source(linear(cx - 26, cy - 26, cx + 26, cy + 26,
                          [(0, "#5a6066"), (0.5, "#c9ced3"), (1, "#f5f6f7")]))
    ctx.fill()
    # socket the jewel sits in
    circle(ctx, cx, cy, 23.6)
    ctx.set_source(radial(cx, cy, 10, cx, cy, 23.6, [(0, "#0b0b0b"), (1, "#262626")]))
    ctx.fill()
    ink(ctx, "PILOT", cx + 59.0, cy + 4.5, 12.5, tracking=1.4)


def draw_clip_hole(ctx):
    x, y, w, h = CLIP
    cx, cy = x + w / 2.0, y + h / 2.0
    circle(ctx, cx + 0.6, cy + 1.0, 12.8)
    ctx.set_source_rgba(0, 0, 0, 0.35)
    ctx.fill()
    circle(ctx, cx, cy, 12.5)
    ctx.set_source(chrome_diag(cx, cy, 12.5))
    ctx.fill()
    circle(ctx, cx, cy, 12.5)
    ctx.set_source_rgba(0, 0, 0, 0.55)
    ctx.set_line_width(0.5)
    ctx.stroke()
    circle(ctx, cx, cy, 10.2)
    ctx.set_source(linear(cx - 10, cy - 10, cx + 10, cy + 10,
                          [(0, "#2a2a2a"), (1, "#0a0a0a")]))
    ctx.fill()
    ink(ctx, "CLIP", cx, y + h + 17.0, 11.0, tracking=1.2)


def draw_input_jack(ctx):
    cx, cy = JACK
    ink(ctx, "INPUT", cx, cy - 22.0, 12.5, tracking=1.4)
    # ring washer and nut
    circle(ctx, cx, cy, 17.0)
    ctx.set_source(chrome_diag(cx, cy, 17))
    ctx.fill()
    circle(ctx, cx, cy, 17.0)
    ctx.set_source_rgba(0, 0, 0, 0.55)
    ctx.set_line_width(0.6)
    ctx.stroke()
    draw_hex_nut(ctx, cx, cy, 14.0)
    circle(ctx, cx, cy, 8.6)
    ctx.set_source_rgba(0.02, 0.02, 0.02, 1)
    ctx.fill()


# The plugged-in cable: a straight jack plug drooping towards the viewer and its
# cord running down over the front and off the bottom edge.
PLUG_AXIS_DEG = 98.0   # direction of the plug body on the panel (0 = right, 90 = down)
PLUG_SEGMENTS = [      # (length, radius at start, radius at end, kind)
    (8.0, 8.4, 8.4, "chrome"),
    (3.0, 10.4, 10.4, "chrome"),
    (26.0, 11.0, 10.0, "grip"),
    (14.0, 9.0, 4.4, "relief"),
]


def plug_end():
    cx, cy = JACK
    length = sum(s[0] for s in PLUG_SEGMENTS)
    a = math.radians(PLUG_AXIS_DEG)
    return cx + length * math.cos(a), cy + length * math.sin(a)


def cable_path(ctx, ox=0.0, oy=0.0):
    ex, ey = plug_end()
    a = math.radians(PLUG_AXIS_DEG)
    ctx.move_to(ex + ox - 2 * math.cos(a), ey + oy - 2 * math.sin(a))
    ctx.curve_to(ex + ox + 30 * math.cos(a), ey + oy + 30 * math.sin(a),
                 ex + ox - 30, 430 + oy, ex + ox - 26, 540 + oy)


def plug_outline(ctx):
    cx, cy = JACK
    ctx.save()
    ctx.translate(cx, cy)
    ctx.rotate(math.radians(PLUG_AXIS_DEG))
    x = 0.0
    ctx.move_to(0, -8.4)
    for length, r0, r1, _ in PLUG_SEGMENTS:
        ctx.line_to(x, -r0)
        ctx.line_to(x + length, -r1)
        x += length
    for length, r0, r1, _ in reversed(PLUG_SEGMENTS):
        ctx.line_to(x, r1)
        ctx.line_to(x - length, r0)
        x -= length
    ctx.close_path()
    ctx.restore()


def draw_cable(ctx):
    # shadow of plug and cord on the panel; the cord hangs off the front, so
    # its shadow falls further away the lower it gets
    def silhouette(c):
        c.new_path()
        cable_path(c)
        c.set_line_width(7.0)
        c.set_line_cap(cairo.LINE_CAP_ROUND)
        c.stroke()
        plug_outline(c)

    m = cairo.Matrix(xx=S, yy=S)
    paint_device(ctx, soft_shadow(PANEL_W * S, PANEL_H * S, silhouette, 8.0, 0.55,
                                  dx=11 * S, dy=13 * S, matrix=m))
    paint_device(ctx, soft_shadow(PANEL_W * S, PANEL_H * S, silhouette, 2.0, 0.4,
                                  dx=3, dy=4, matrix=m))

    # cord: dark rubber with a soft highlight along its lit side
    ctx.new_path()
    cable_path(ctx)
    ctx.set_line_width(7.0)
    ctx.set_source_rgba(*hexrgb("#0c0c0d"))
    ctx.stroke()
    ctx.new_path()
    cable_path(ctx, -1.4, -0.4)
    ctx.set_line_width(1.8)
    ctx.set_source_rgba(1, 1, 1, 0.16)
    ctx.stroke()
    ctx.new_path()
    cable_path(ctx, -1.8, -0.5)
    ctx.set_line_width(0.7)
    ctx.set_source_rgba(1, 1, 1, 0.22)
    ctx.stroke()

    cx, cy = JACK
    ctx.save()
    ctx.translate(cx, cy)
    ctx.rotate(math.radians(PLUG_AXIS_DEG))
    # In plug coordinates +x runs along the body and -y is its right-hand side
    # on screen; light from the top left reaches the +y side here.
    x = 0.0
    for length, r0, r1, kind in PLUG_SEGMENTS:
        ctx.new_path()
        ctx.move_to(x, -r0)
        ctx.line_to(x + length, -r1)
        ctx.line_to(x + length, r1)
        ctx.line_to(x, r0)
        ctx.close_path()
        rm = max(r0, r1)
        if kind == "chrome":
            stops = [(0, "#50565c"), (0.25, "#9aa1a8"), (0.55, "#e9ecef"), (0.72, "#ffffff"),
                     (0.88, "#b5bbc1"), (1, "#70767c")]
        elif kind == "grip":
            stops = [(0, "#050505"), (0.35, "#161617"), (0.62, "#3b3b3e"), (0.74, "#5a5a5e"),
                     (0.86, "#29292b"), (1, "#0d0d0e")]
        else:
            stops = [(0, "#060606"), (0.4, "#141415"), (0.72, "#3a3a3c"), (1, "#111112")]
        ctx.set_source(linear(0, -rm, 0, rm, stops))
        ctx.fill()
        if kind == "grip":
            # moulded grip rings
            for g in range(5):
                gx = x + 4.0 + g * 4.0
                rr = r0 + (r1 - r0) * (gx - x) / length
                ctx.move_to(gx, -rr + 0.6)
                ctx.line_to(gx, rr - 0.6)
                ctx.set_line_width(1.1)
                ctx.set_source_rgba(0, 0, 0, 0.55)
                ctx.stroke()
                ctx.move_to(gx + 1.0, -rr + 0.8)
                ctx.line_to(gx + 1.0, rr - 0.8)
                ctx.set_line_width(0.5)
                ctx.set_source_rgba(1, 1, 1, 0.12)
                ctx.stroke()
        if kind == "relief":
            for g in range(3):
                gx = x + 3.0 + g * 3.6
                rr = r0 + (r1 - r0) * (gx - x) / length
                ctx.move_to(gx, -rr + 0.4)
                ctx.line_to(gx, rr - 0.4)
                ctx.set_line_width(0.8)
                ctx.set_source_rgba(0, 0, 0, 0.6)
                ctx.stroke()
        x += length
    ctx.restore()
    ctx.new_path()
    plug_outline(ctx)
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.set_line_width(0.5)
    ctx.stroke()


def draw_panel(ctx):
    """Whole front panel, editor units."""
    W, H = PANEL_W, PANEL_H
    # tolex covering
    ctx.rectangle(0, 0, W, H)
    ctx.set_source(device_pattern(tolex_tile()))
    ctx.fill()
    ctx.rectangle(0, 0, W, H)
    ctx.set_source(linear(0, 0, W * 0.55, H * 1.3,
                          [(0, (1, 1, 1, 0.07)), (0.5, (1, 1, 1, 0.0)), (1, (0, 0, 0, 0.25))]))
    ctx.fill()
    # cabinet edge: rounded-over tolex catches light along the top and left
    ctx.rectangle(0, 0, W, 7)
    ctx.set_source(linear(0, 0, 0, 7, [(0, (1, 1, 1, 0.12)), (1, (1, 1, 1, 0))]))
    ctx.fill()
    ctx.rectangle(0, 0, 7, H)
    ctx.set_source(linear(0, 0, 7, 0, [(0, (1, 1, 1, 0.09)), (1, (1, 1, 1, 0))]))
    ctx.fill()
    ctx.rectangle(0, H - 8, W, 8)
    ctx.set_source(linear(0, H - 8, 0, H, [(0, (0, 0, 0, 0)), (1, (0, 0, 0, 0.45))]))
    ctx.fill()
    ctx.rectangle(W - 8, 0, 8, H)
    ctx.set_source(linear(W - 8, 0, W, 0, [(0, (0, 0, 0, 0)), (1, (0, 0, 0, 0.4))]))
    ctx.fill()

    # piping: a cream welt framing the front baffle
    px0, py0, pw, ph = 17.0, 17.0, W - 34.0, H - 34.0
    rounded_rect(ctx, px0 + 0.6, py0 + 1.2, pw, ph, 12)
    ctx.set_source_rgba(0, 0, 0, 0.55)
    ctx.set_line_width(4.4)
    ctx.stroke()
    rounded_rect(ctx, px0, py0, pw, ph, 12)
    ctx.set_source(linear(0, py0, 0, py0 + ph, [(0, "#efe6cf"), (1, "#b8ab8d")]))
    ctx.set_line_width(3.4)
    ctx.stroke()
    rounded_rect(ctx, px0 - 0.7, py0 - 0.7, pw, ph, 12)
    ctx.set_source_rgba(1, 1, 1, 0.5)
    ctx.set_line_width(0.8)
    ctx.stroke()

    # grille cloth strip along the bottom of the baffle
    gx, gy, gw, gh = 36.0, 388.0, W - 72.0, 96.0
    rounded_rect(ctx, gx, gy, gw, gh, 5)
    ctx.set_source(device_pattern(weave_tile()))
    ctx.fill()
    rounded_rect(ctx, gx, gy, gw, gh, 5)
    ctx.set_source(linear(0, gy, 0, gy + gh, [(0, (0, 0, 0, 0.55)), (0.18, (0, 0, 0, 0.1)),
                                              (0.8, (0, 0, 0, 0.15)), (1, (0, 0, 0, 0.45))]))
    ctx.fill()
    rounded_rect(ctx, gx, gy, gw, gh, 5)
    ctx.set_source(linear(gx, 0, gx + gw, 0, [(0, (1, 1, 1, 0.05)), (1, (0, 0, 0, 0.2))]))
    ctx.fill()
    rounded_rect(ctx, gx - 1.5, gy - 1.5, gw + 3, gh + 3, 6)
    ctx.set_source(linear(0, gy, 0, gy + gh, [(0, "#d9cfb5"), (1, "#8f8468")]))
    ctx.set_line_width(2.0)
    ctx.stroke()

    draw_grille_logo(ctx, W / 2.0, gy + gh / 2.0)

    # brushed aluminium control plate
    plx, ply, plw, plh = 36.0, 56.0, W - 72.0, 316.0
    for k, alpha in ((5.0, 0.12), (3.0, 0.18), (1.5, 0.25)):
        rounded_rect(ctx, plx + 1.5, ply + 2.5, plw + k - 1.5, plh + k - 1.5, 6)
        ctx.set_source_rgba(0, 0, 0, alpha)
        ctx.fill()
    rounded_rect(ctx, plx, ply, plw, plh, 5)
    ctx.set_source(linear(plx, ply, plx + plw * 0.5, ply + plh * 1.4,
                          [(0, "#ddd7c8"), (0.5, "#c8c1b0"), (1, "#a69f8e")]))
    ctx.fill()
    # brushing: one random tint per device row, smoothed a little
    rnd = random.Random(7)
    rows = int(plh * S)
    raw = [rnd.uniform(-1.0, 1.0) for _ in range(rows + 4)]
    ctx.save()
    rounded_rect(ctx, plx, ply, plw, plh, 5)
    ctx.clip()
    for r in range(rows):
        v = 0.5 * raw[r + 2] + 0.2 * (raw[r + 1] + raw[r + 3]) + 0.05 * (raw[r] + raw[r + 4])
        y = ply + r / float(S)
        ctx.rectangle(plx, y, plw, 1.0 / S)
        if v > 0:
            ctx.set_source_rgba(1, 1, 1, 0.10 * v)
        else:
            ctx.set_source_rgba(0, 0, 0, -0.07 * v)
        ctx.fill()
    # broad sheen from the light, and a darker lower-right
    ctx.rectangle(plx, ply, plw, plh)
    ctx.set_source(linear(plx, 0, plx + plw, 0,
                          [(0, (1, 1, 1, 0.10)), (0.25, (1, 1, 1, 0.22)), (0.45, (1, 1, 1, 0.0)),
                           (0.8, (0, 0, 0, 0.04)), (1, (0, 0, 0, 0.12))]))
    ctx.fill()
    ctx.restore()
    # plate edge bevel
    rounded_rect(ctx, plx + 0.6, ply + 0.6, plw - 1.2, plh - 1.2, 4.5)
    ctx.set_source(linear(plx, ply, plx + plw * 0.3, ply + plh,
                          [(0, (1, 1, 1, 0.8)), (0.5, (1, 1, 1, 0.3)), (1, (0, 0, 0, 0.25))]))
    ctx.set_line_width(1.2)
    ctx.stroke()
    rounded_rect(ctx, plx, ply, plw, plh, 5)
    ctx.set_source_rgba(0.1, 0.09, 0.08, 0.8)
    ctx.set_line_width(0.6)
    ctx.stroke()
    for i, (sx, sy) in enumerate(((plx + 11, ply + 11), (plx + plw - 11, ply + 11),
                                  (plx + 11, ply + plh - 11), (plx + plw - 11, ply + plh - 11),
                                  (plx + plw / 2, ply + 11), (plx + plw / 2, ply + plh - 11))):
        draw_screw(ctx, sx, sy, 4.6, 0.3 + i * 0.7)

    # printed decoration: a thin double rule inside the plate
    rounded_rect(ctx, plx + 22, ply + 24, plw - 44, plh - 48, 3)
    ctx.set_source_rgba(*INK[:3], 0.5)
    ctx.set_line_width(0.7)
    ctx.stroke()

    # product name and subtitle
    name_cx = 437.0
    print_text(ctx, "VANDREL", name_cx - 8, 131.0, 36.0, INK, align="right", tracking=3.0,
               emboss=(0, 0.8, INK_LIFT), xscale=0.92)
    print_text(ctx, "RX-12", name_cx + 8, 131.0, 36.0, INK_RED, align="left", tracking=2.0,
               emboss=(0, 0.8, INK_LIFT), xscale=0.92)
    set_font(ctx, 12.0, True)
    tw = text_width(ctx, "VALVE AMPLIFIER", 4.2)
    ink(ctx, "VALVE AMPLIFIER", name_cx, 156.0, 12.0, tracking=4.2)
    for sgn in (-1, 1):
        x0 = name_cx + sgn * (tw / 2 + 10)
        ctx.move_to(x0, 151.6)
        ctx.line_to(x0 + sgn * 46, 151.6)
        ctx.set_line_width(1.3)
        ctx.set_source_rgba(*INK_RED)
        ctx.stroke()

    draw_badge(ctx, BADGE[0] + BADGE[2] / 2.0, BADGE[1] + BADGE[3] / 2.0, BADGE[2] / 2.0)
    draw_switch_field(ctx)
    draw_knob_field(ctx)
    draw_pilot_bezel(ctx)
    draw_clip_hole(ctx)
    draw_input_jack(ctx)

    # chrome corners
    draw_corner(ctx, 0, 0, 1, 1)
    draw_corner(ctx, W, 0, -1, 1)
    draw_corner(ctx, 0, H, 1, -1)
    draw_corner(ctx, W, H, -1, -1)

    draw_cable(ctx)


def render_panel():
    surf = new_surface(PANEL_W * S, PANEL_H * S)
    ctx = new_context(surf)
    ctx.scale(S, S)
    draw_panel(ctx)
    return to_image(surf)


# ---------------------------------------------------------------------------
# Knob strip (device pixels)

KNOB_FW, KNOB_FH = 97 * S, 132 * S


def knob_frame(value, cap_tint):
    s = new_surface(KNOB_FW, KNOB_FH)
    ctx = new_context(s)
    cx, cy = KNOB_FW / 2.0, KNOB_CENTRE_DY * S
    a = knob_angle(value)
    R_SKIRT, R_BODY, R_TOP, R_CAP = 56.0, 39.0, 33.0, 23.0
    # Every edge and every radial gradient costs bytes in each of the 101
    # frames, so the knob is built from few shapes with mostly linear shading.

    # soft cast shadow towards the bottom right
    circle(ctx, cx + 4, cy + 6, R_SKIRT + 9)
    ctx.set_source(radial(cx + 4, cy + 6, R_SKIRT - 6, cx + 4, cy + 6, R_SKIRT + 9,
                          [(0, (0, 0, 0, 0.6)), (0.4, (0, 0, 0, 0.3)), (1, (0, 0, 0, 0))]))
    ctx.fill()

    # skirt: a shallow black cone, lit from the top left
    circle(ctx, cx, cy, R_SKIRT)
    ctx.set_source(linear(cx - R_SKIRT, cy - R_SKIRT, cx + R_SKIRT, cy + R_SKIRT,
                          [(0, "#505054"), (0.45, "#1c1c1e"), (1, "#050505")]))
    ctx.fill()
    circle(ctx, cx, cy, R_SKIRT - 1.0)
    ctx.set_source(linear(cx - R_SKIRT, cy - R_SKIRT, cx + R_SKIRT * 0.3, cy + R_SKIRT * 0.3,
                          [(0, (1, 1, 1, 0.6)), (1, (1, 1, 1, 0.0))]))
    ctx.set_line_width(1.6)
    ctx.stroke()

    # pointer line across the skirt
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    x0, y0 = polar(cx, cy, R_BODY + 1.0, a)
    x1, y1 = polar(cx, cy, R_SKIRT - 3.2, a)
    ctx.move_to(x0, y0)
    ctx.line_to(x1, y1)
    ctx.set_source_rgba(*hexrgb("#f6f2e6"))
    ctx.set_line_width(5.0)
    ctx.stroke()

    # knurled body: the scallops turn with the knob, the light does not
    flutes = 30
    ctx.new_path()
    steps = flutes * 8
    for i in range(steps):
        t = i * 2 * math.pi / steps
        r = R_BODY - 2.4 * (0.5 - 0.5 * math.cos(flutes * (t - a)))
        ctx.line_to(*polar(cx, cy, r, t))
    ctx.close_path()
    body = ctx.copy_path()
    ctx.set_source_rgba(0, 0, 0, 0.75)      # shadow of the body on the skirt
    ctx.set_line_width(3.4)
    ctx.stroke()
    ctx.append_path(body)
    ctx.set_source(linear(cx - R_BODY, cy - R_BODY, cx + R_BODY, cy + R_BODY,
                          [(0, "#48484c"), (0.5, "#17171a"), (1, "#060606")]))
    ctx.fill()
    ctx.append_path(body)
    ctx.set_source(linear(cx - R_BODY, cy - R_BODY, cx + R_BODY * 0.2, cy + R_BODY * 0.2,
                          [(0, (1, 1, 1, 0.55)), (1, (1, 1, 1, 0.0))]))
    ctx.set_line_width(1.1)
    ctx.stroke()

    # flat top with a bevel
    circle(ctx, cx, cy, R_TOP)
    ctx.set_source(linear(cx - R_TOP, cy - R_TOP, cx + R_TOP, cy + R_TOP,
                          [(0, "#19191b"), (1, "#29292c")]))
    ctx.fill()
    circle(ctx, cx, cy, R_TOP - 0.8)
    ctx.set_source(linear(cx - R_TOP, cy - R_TOP, cx + R_TOP, cy + R_TOP,
                          [(0, (0, 0, 0, 0.6)), (0.5, (1, 1, 1, 0.04)), (1, (1, 1, 1, 0.35))]))
    ctx.set_line_width(1.6)
    ctx.stroke()

    # spun aluminium cap
    circle(ctx, cx, cy, R_CAP + 1.2)
    ctx.set_source_rgba(0, 0, 0, 0.8)
    ctx.fill()
    circle(ctx, cx, cy, R_CAP)
    ctx.set_source(linear(cx - R_CAP, cy - R_CAP, cx + R_CAP, cy + R_CAP,
                          [(0, cap_tint[0]), (0.5, cap_tint[1]), (1, cap_tint[2])]))
    ctx.fill()
    # spun-metal sheen: bright across the diagonal facing the light
    circle(ctx, cx, cy, R_CAP)
    ctx.set_source(conic(cx, cy, R_CAP + 2, lambda t: (1, 1, 1, 0.42 * max(0.0, math.cos(
        2 * (t - math.radians(-45)))) ** 4)))
    ctx.fill()
    circle(ctx, cx, cy, R_CAP - 0.5)
    ctx.set_source(linear(cx - R_CAP, cy - R_CAP, cx + R_CAP, cy + R_CAP,
                          [(0, (1, 1, 1, 0.7)), (1, (0, 0, 0, 0.35))]))
    ctx.set_line_width(1.0)
    ctx.stroke()
    # engraved pointer on the cap, in line with the skirt's
    x0, y0 = polar(cx, cy, 4.0, a)
    x1, y1 = polar(cx, cy, R_CAP - 3.0, a)
    ctx.move_to(x0, y0)
    ctx.line_to(x1, y1)
    ctx.set_source_rgba(0.07, 0.07, 0.08, 1.0)
    ctx.set_line_width(3.6)
    ctx.stroke()
    return to_image(s)


CAP_TINTS = {
    "GainKnob.png": ["#f3f4f5", "#b6bbc0", "#7e848a"],
    "ToneKnob.png": ["#f3f4f5", "#b6bbc0", "#7e848a"],
    "VolumeKnob.png": ["#f3f4f5", "#b6bbc0", "#7e848a"],
}


def render_knob_strip(tint):
    cols = [hexrgb(c) for c in tint]
    return stack_frames([knob_frame(k / float(KNOB_FRAMES - 1), cols)
                         for k in range(KNOB_FRAMES)])


# ---------------------------------------------------------------------------
# Toggle switch (device pixels): frame 0 lever up, frame 1 lever down

SW_FW, SW_FH = 70 * S, 115 * S


LEVER_LEN = 80.0


def lever_path(ctx, cx, cy, direction):
    """Bat-handle lever from the bushing outwards (direction -1 up, +1 down)."""
    L = LEVER_LEN

    def pt(x, t):
        return cx + x, cy + direction * t * L

    ctx.new_path()
    ctx.move_to(*pt(-5.0, 0.0))
    ctx.curve_to(*(pt(-5.5, 0.35) + pt(-10.5, 0.6) + pt(-10.5, 0.8)))
    ctx.curve_to(*(pt(-10.5, 0.94) + pt(-6.5, 1.0) + pt(0.0, 1.0)))
    ctx.curve_to(*(pt(6.5, 1.0) + pt(10.5, 0.94) + pt(10.5, 0.8)))
    ctx.curve_to(*(pt(10.5, 0.6) + pt(5.5, 0.35) + pt(5.0, 0.0)))
    ctx.close_path()


def switch_frame(direction):
    s = new_surface(SW_FW, SW_FH)
    ctx = new_context(s)
    cx, cy = SW_FW / 2.0, SW_FH / 2.0
    # cast shadows: lever leans towards the viewer, so its shadow falls away
    # from it to the bottom right; keep it inside the frame
    paint_device(ctx, soft_shadow(SW_FW, SW_FH, lambda c: lever_path(c, cx, cy, direction),
                                  4.0, 0.55, dx=7, dy=9 if direction > 0 else 6))
    paint_device(ctx, soft_shadow(SW_FW, SW_FH, lambda c: circle(c, cx, cy, 22), 3.0, 0.6,
                                  dx=3, dy=4))
    # hex nut and threaded bushing
    r = 23.0
    ctx.new_path()
    for i in range(6):
        t = i * math.pi / 3
        ctx.line_to(cx + r * math.cos(t), cy + r * math.sin(t))
    ctx.close_path()
    ctx.set_source(chrome_diag(cx, cy, r))
    ctx.fill_preserve()
    ctx.set_source_rgba(0.1, 0.1, 0.12, 0.7)
    ctx.set_line_width(1.0)
    ctx.stroke()
    for i in range(6):
        t0 = i * math.pi / 3
        t1 = t0 + math.pi / 3
        mid = (t0 + t1) / 2
        facing = -(math.cos(mid) * LIGHT[0] + math.sin(mid) * LIGHT[1])
        ctx.move_to(cx + r * 0.74 * math.cos(t0), cy + r * 0.74 * math.sin(t0))
        ctx.line_to(cx + r * math.cos(t0), cy + r * math.sin(t0))
        ctx.line_to(cx + r * math.cos(t1), cy + r * math.sin(t1))
        ctx.line_to(cx + r * 0.74 * math.cos(t1), cy + r * 0.74 * math.sin(t1))
        ctx.close_path()
        if facing < 0:
            ctx.set_source_rgba(1, 1, 1, 0.6 * -facing)
        else:
            ctx.set_source_rgba(0, 0, 0, 0.5 * facing)
        ctx.fill()
    circle(ctx, cx, cy, 15.0)
    ctx.set_source(linear(cx - 15, cy - 15, cx + 15, cy + 15,
                          [(0, "#5b6167"), (0.5, "#dfe3e6"), (1, "#f7f8f9")]))
    ctx.fill()
    for k in (14.0, 12.2, 10.4):       # thread crests
        circle(ctx, cx, cy, k)
        ctx.set_source_rgba(0, 0, 0, 0.28)
        ctx.set_line_width(0.7)
        ctx.stroke()
    circle(ctx, cx, cy, 9.0)
    ctx.set_source(radial(cx, cy, 2, cx, cy, 9, [(0, "#000000"), (1, "#2b2b2b")]))
    ctx.fill()

    # lever: chrome rod lit from the left
    lever_path(ctx, cx, cy, direction)
    ctx.set_source(linear(cx - 13, 0, cx + 13, 0,
                          [(0, "#6a7076"), (0.18, "#c9ced3"), (0.34, "#ffffff"), (0.48, "#aeb4ba"),
                           (0.62, "#565c62"), (0.82, "#9ca2a8"), (1, "#4a5056")]))
    ctx.fill_preserve()
    ctx.set_source_rgba(0.08, 0.08, 0.1, 0.8)
    ctx.set_line_width(0.9)
    ctx.stroke()
    # rounded bat end: a fixed specular spot at its top left
    ex, ey = cx, cy + direction * LEVER_LEN * 0.82
    ctx.save()
    lever_path(ctx, cx, cy, direction)
    ctx.clip()
    circle(ctx, ex, ey, 16)
    ctx.set_source(radial(ex - 4, ey - 5, 0.5, ex, ey, 15,
                          [(0, (1, 1, 1, 1.0)), (0.3, (1, 1, 1, 0.45)), (1, (1, 1, 1, 0.0))]))
    ctx.fill()
    circle(ctx, ex, ey, 16)
    ctx.set_source(radial(ex - 3, ey - 4, 7, ex - 1, ey - 1, 15,
                          [(0, (0, 0, 0, 0.0)), (0.6, (0, 0, 0, 0.05)), (1, (0, 0, 0, 0.45))]))
    ctx.fill()
    ctx.restore()
    # dark collar where the lever leaves the bushing
    ctx.save()
    ctx.translate(cx, cy)
    ctx.scale(7.5, 5.0)
    circle(ctx, 0, 0, 1)
    ctx.restore()
    ctx.set_source(radial(cx, cy, 0, cx, cy, 8, [(0, "#2a2c2e"), (1, "#8a9096")]))
    ctx.fill()
    return to_image(s)


def render_switch_strip():
    return stack_frames([switch_frame(-1), switch_frame(1)])


# ---------------------------------------------------------------------------
# Pilot jewel (device pixels): frame 0 dark, frame 1 lit

LAMP_F = 76 * S


def lamp_frame(lit):
    s = new_surface(LAMP_F, LAMP_F)
    ctx = new_context(s)
    c = LAMP_F / 2.0
    R = 44.0
    if lit:
        # halo, fading to nothing well inside the frame edge
        circle(ctx, c, c, c - 1)
        ctx.set_source(radial(c, c, R * 0.6, c, c, c - 2,
                              [(0, (1.0, 0.30, 0.06, 0.8)), (0.35, (1.0, 0.22, 0.04, 0.38)),
                               (0.7, (1.0, 0.16, 0.03, 0.10)), (1, (1.0, 0.14, 0.02, 0.0))]))
        ctx.fill()
    # thin dark seat ring
    circle(ctx, c, c, R + 2.5)
    ctx.set_source_rgba(0.03, 0.03, 0.03, 1.0)
    ctx.fill()

    # faceted dome: centre octagon, ring of 8, ring of 16
    rings = [(0.0, 0.34, 8), (0.34, 0.70, 8), (0.70, 1.0, 16)]
    lx, ly, lz = LIGHT
    ln = math.sqrt(lx * lx + ly * ly + lz * lz)
    lx, ly, lz = lx / ln, ly / ln, lz / ln
    for ri, (r0, r1, n) in enumerate(rings):
        tilt = [0.0, 0.45, 0.95][ri]
        for i in range(n):
            off = (math.pi / n) if ri == 2 else 0.0
            t0 = off + i * 2 * math.pi / n
            t1 = t0 + 2 * math.pi / n
            tm = (t0 + t1) / 2
            nx, ny = math.sin(tilt) * math.cos(tm), math.sin(tilt) * math.sin(tm)
            nz = math.cos(tilt)
            diff = max(0.0, nx * lx + ny * ly + nz * lz)
            ctx.new_path()
            if r0 == 0.0:
                ctx.move_to(c, c)
            else:
                ctx.move_to(c + R * r0 * math.cos(t0), c + R * r0 * math.sin(t0))
            ctx.line_to(c + R * r1 * math.cos(t0), c + R * r1 * math.sin(t0))
            ctx.line_to(c + R * r1 * math.cos(t1), c + R * r1 * math.sin(t1))
            if r0 != 0.0:
                ctx.line_to(c + R * r0 * math.cos(t1), c + R * r0 * math.sin(t1))
            ctx.close_path()
            if lit:
                glow = 1.0 - 0.55 * (r0 + r1) / 2
                col = (1.0, 0.14 + 0.46 * glow ** 1.6 + 0.1 * diff,
                       0.04 + 0.2 * glow ** 3 + 0.06 * diff)
            else:
                k = 0.25 + 0.75 * diff
                col = (0.22 + 0.42 * k, 0.02 + 0.05 * k, 0.03 + 0.05 * k)
            ctx.set_source_rgb(*col)
            ctx.fill_preserve()
            ctx.set_source_rgba(0, 0, 0, 0.25 if not lit else 0.12)
            ctx.set_line_width(0.8)
            ctx.stroke()
            # bright facet edge facing the light
            if diff > 0.55:
                ctx.move_to(c + R * r1 * math.cos(t0), c + R * r1 * math.sin(t0))
                ctx.line_to(c + R * r1 * math.cos(t1), c + R * r1 * math.sin(t1))
                ctx.set_source_rgba(1, 1, 1, 0.18 if not lit else 0.25)
                ctx.set_line_width(1.0)
                ctx.stroke()
    if lit:
        circle(ctx, c, c, R * 0.75)
        ctx.set_source(radial(c, c, 0, c, c, R * 0.75,
                              [(0, (1.0, 0.9, 0.62, 0.8)), (0.4, (1.0, 0.55, 0.2, 0.3)),
                               (1, (1.0, 0.35, 0.1, 0.0))]))
        ctx.fill()
    # glass gloss: the top-left reflection of the light
    ctx.save()
    ctx.translate(c - R * 0.35, c - R * 0.42)
    ctx.rotate(math.radians(-35))
    ctx.scale(R * 0.34, R * 0.18)
    circle(ctx, 0, 0, 1)
    ctx.restore()
    ctx.set_source(radial(c - R * 0.35, c - R * 0.42, 0, c - R * 0.35, c - R * 0.42, R * 0.34,
                          [(0, (1, 1, 1, 0.85)), (1, (1, 1, 1, 0.0))]))
    ctx.fill()
    circle(ctx, c, c, R)
    ctx.set_source(radial(c, c, R * 0.8, c, c, R,
                          [(0, (0, 0, 0, 0.0)), (1, (0, 0, 0, 0.35 if not lit else 0.15))]))
    ctx.fill()
    return to_image(s)


# ---------------------------------------------------------------------------
# Clip LED (device pixels): frame 0 dark, frame 1 lit

LED_F = 39 * S


def led_frame(lit):
    s = new_surface(LED_F, LED_F)
    ctx = new_context(s)
    c = LED_F / 2.0
    R = 15.0
    if lit:
        circle(ctx, c, c, c - 0.5)
        ctx.set_source(radial(c, c, R * 0.5, c, c, c - 1,
                              [(0, (1.0, 0.15, 0.1, 0.8)), (0.4, (1.0, 0.1, 0.05, 0.3)),
                               (1, (1.0, 0.1, 0.05, 0.0))]))
        ctx.fill()
    circle(ctx, c, c, R + 1.5)
    ctx.set_source_rgba(0.02, 0.02, 0.02, 1)
    ctx.fill()
    circle(ctx, c, c, R)
    if lit:
        ctx.set_source(radial(c, c, 0, c, c, R, [(0, "#fff2e8"), (0.25, "#ff6a50"),
                                                  (0.7, "#f01e14"), (1, "#a00a08")]))
    else:
        ctx.set_source(radial(c - 3, c - 3, 0, c, c, R, [(0, "#7a1612"), (0.6, "#4a0a08"),
                                                          (1, "#220303")]))
    ctx.fill()
    ctx.save()
    ctx.translate(c - R * 0.3, c - R * 0.38)
    ctx.scale(R * 0.42, R * 0.26)
    circle(ctx, 0, 0, 1)
    ctx.restore()
    ctx.set_source(radial(c - R * 0.3, c - R * 0.38, 0, c - R * 0.3, c - R * 0.38, R * 0.42,
                          [(0, (1, 1, 1, 0.8)), (1, (1, 1, 1, 0.0))]))
    ctx.fill()
    return to_image(s)


# ---------------------------------------------------------------------------
# About card

# The editor prints its version label right-aligned at editor (607..817, 115..129);
# the card keeps that corner free of text.


def render_about(panel):
    blurred = panel.convert("RGB").filter(ImageFilter.GaussianBlur(6))
    dimmed = blurred.point(lambda v: int(v * 0.38))
    s = to_surface(dimmed.convert("RGBA"))
    ctx = new_context(s)
    ctx.scale(S, S)
    x0, y0, x1, y1 = 96.0, 70.0, 836.0, 430.0
    for k, alpha in ((12, 0.10), (8, 0.14), (4, 0.2)):
        rounded_rect(ctx, x0 - k + 3, y0 - k + 6, x1 - x0 + 2 * k, y1 - y0 + 2 * k, 16 + k)
        ctx.set_source_rgba(0, 0, 0, alpha)
        ctx.fill()
    rounded_rect(ctx, x0, y0, x1 - x0, y1 - y0, 16)
    ctx.set_source(linear(0, y0, 0, y1, [(0, (0.11, 0.105, 0.10, 0.95)),
                                         (1, (0.05, 0.048, 0.045, 0.95))]))
    ctx.fill()
    rounded_rect(ctx, x0 + 0.5, y0 + 0.5, x1 - x0 - 1, y1 - y0 - 1, 15.5)
    ctx.set_source(linear(0, y0, 0, y1, [(0, (1, 1, 1, 0.18)), (1, (1, 1, 1, 0.04))]))
    ctx.set_line_width(1.0)
    ctx.stroke()

    draw_badge(ctx, 222.0, 226.0, 76.0)

    cream = hexrgb("#efe6cf")
    tx = 338.0
    print_text(ctx, "Vandrel RX-12", tx, 206.0, 46.0, cream, align="left", tracking=0.5)
    print_text(ctx, "Valve amplifier model", tx + 2, 240.0, 19.0, hexrgb("#d7b98a"),
               align="left", bold=False, tracking=0.6)
    ctx.move_to(tx + 2, 264.0)
    ctx.line_to(x1 - 40, 264.0)
    ctx.set_source(linear(tx, 0, x1 - 40, 0, [(0, (0.84, 0.72, 0.54, 0.8)),
                                              (1, (0.84, 0.72, 0.54, 0.0))]))
    ctx.set_line_width(1.0)
    ctx.stroke()
    grey = hexrgb("#bdb6aa")
    print_text(ctx, "Made by Quillfen", tx + 2, 296.0, 16.0, cream, align="left")
    print_text(ctx, "A small valve guitar-amplifier head: two triode stages, push-pull",
               tx + 2, 326.0, 12.5, grey, align="left", bold=False)
    print_text(ctx, "pentodes, output transformer and loudspeaker cabinet.",
               tx + 2, 344.0, 12.5, grey, align="left", bold=False)
    print_text(ctx, "Version label font: Source Sans Pro (SIL Open Font License)",
               tx + 2, 376.0, 12.5, grey, align="left", bold=False)

    set_font(ctx, 13.0, True)
    print_text(ctx, "QUILLFEN", 222.0, 340.0, 13.0, (1, 1, 1, 0.55), tracking=5.0)
    return to_image(s)


# ---------------------------------------------------------------------------
# Maker's bottom-bar pictures (resources/common)

BANNER_W, BANNER_H = 342, 54


def banner_frame(glow):
    def draw(ctx):
        set_font(ctx, 34.0, True)
        text_path(ctx, "QUILLFEN", BANNER_W / 2.0, BANNER_H / 2.0 + cap_height(ctx) / 2.0,
                  "center", 7.0)

    s = new_surface(BANNER_W, BANNER_H)
    ctx = new_context(s)
    if glow:
        g = new_surface(BANNER_W, BANNER_H)
        gc = new_context(g)
        draw(gc)
        gc.set_source_rgba(1, 1, 1, 1)
        gc.fill()
        a = to_image(g).split()[3].filter(ImageFilter.GaussianBlur(3.5))
        a = a.point(lambda v: min(255, int(v * 1.6)))
        halo = Image.new("RGBA", (BANNER_W, BANNER_H), (255, 240, 215, 0))
        halo.putalpha(a)
        paint_device(ctx, to_surface(halo))
    draw(ctx)
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.fill()
    return to_image(s)


SET_W, SET_H = 46, 54


def gear_path(ctx, cx, cy, r_out, r_root, teeth, r_hole):
    ctx.new_path()
    n = teeth * 4
    for i in range(n):
        t = i * 2 * math.pi / n - math.pi / 2
        phase = i % 4
        r = r_out if phase in (1, 2) else r_root
        # slight taper on the teeth
        dt = (math.pi / n) * (0.18 if phase == 1 else -0.18 if phase == 2 else 0.0)
        ctx.line_to(cx + r * math.cos(t + dt), cy + r * math.sin(t + dt))
    ctx.close_path()
    ctx.new_sub_path()
    ctx.arc_negative(cx, cy, r_hole, 2 * math.pi, 0)
    ctx.close_path()


def settings_frame(pressed):
    s = new_surface(SET_W, SET_H)
    ctx = new_context(s)
    cx, cy = SET_W / 2.0, SET_H / 2.0
    scale = 0.94 if pressed else 1.0
    if pressed:
        g = new_surface(SET_W, SET_H)
        gc = new_context(g)
        gear_path(gc, cx, cy, 17.0 * scale, 12.5 * scale, 8, 5.2 * scale)
        gc.set_source_rgba(1, 1, 1, 1)
        gc.fill()
        a = to_image(g).split()[3].filter(ImageFilter.GaussianBlur(2.5))
        a = a.point(lambda v: int(v * 0.6))
        halo = Image.new("RGBA", (SET_W, SET_H), (255, 170, 60, 0))
        halo.putalpha(a)
        paint_device(ctx, to_surface(halo))
    gear_path(ctx, cx, cy, 17.0 * scale, 12.5 * scale, 8, 5.2 * scale)
    if pressed:
        ctx.set_source(linear(0, cy - 17, 0, cy + 17, [(0, "#ffd08a"), (1, "#ffa030")]))
    else:
        ctx.set_source(linear(0, cy - 17, 0, cy + 17, [(0, "#ffa94a"), (1, "#e6780f")]))
    ctx.fill()
    return to_image(s)


# ---------------------------------------------------------------------------

def main():
    start = time.time()
    print("Vandrel RX-12 artwork ->", ROOT)
    panel = render_panel()
    save_png(panel, os.path.join(MODEL_DIR, "Background.png"))
    for name, tint in CAP_TINTS.items():
        save_png(render_knob_strip(tint), os.path.join(MODEL_DIR, name))
    switch = render_switch_strip()
    for name in ("PowerSwitch.png", "OutputSwitch.png", "CabSwitch.png"):
        save_png(switch, os.path.join(MODEL_DIR, name))
    save_png(stack_frames([lamp_frame(False), lamp_frame(True)]),
             os.path.join(MODEL_DIR, "PowerLamp.png"))
    save_png(stack_frames([led_frame(False), led_frame(True)]),
             os.path.join(MODEL_DIR, "ClipLed.png"))
    save_png(render_about(panel), os.path.join(MODEL_DIR, "About.png"), mode="RGB")
    save_png(stack_frames([banner_frame(False), banner_frame(True)]),
             os.path.join(COMMON_DIR, "banner.png"))
    save_png(stack_frames([settings_frame(False), settings_frame(True)]),
             os.path.join(COMMON_DIR, "settings.png"))
    print("done in %.1f s" % (time.time() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
