#!/usr/bin/env python3
"""Typesets the user manual from its plain-text source into a PDF.

    tools/assets/manual/make-manual.py docs/manual/manual.txt "docs/manual/Vandrel RX-12.pdf"

The same source gives the same bytes: ReportLab runs in its invariant mode
(fixed dates and document identifier) and only the standard PDF fonts are
used, so nothing of the machine or the moment ends up in the file. Needs
Debian's python3-reportlab and python3-pil.

The source is plain text with a few marks:
    # Title                 the title page's heading (first line)
    ## Chapter              a chapter, numbered, starting a new page if `+` follows ("## + Chapter")
    ### Section             a section
    - item                  a bullet (continuation lines indented by two spaces)
    | a | b |               a table row; the first row is the header, `|---|` lines are skipped
    ![caption](file.png)    a picture, from the source's folder; `![caption](panel)` draws the
                            panel picture with its controls numbered (see PANEL_CALLOUTS)
    `text`                  an exact name (a menu item, a file, a command), in a fixed-width font
    *text*                  emphasis
Paragraphs are separated by blank lines; lines within one are joined.
"""

import html
import os
import re
import sys

# ReportLab dates the file by SOURCE_DATE_EPOCH when it is set (the builds
# and the test command set it) and by its invariant mode's fixed date
# otherwise: the manual keeps the fixed one, whoever runs this.
os.environ.pop("SOURCE_DATE_EPOCH", None)

from reportlab import rl_config

rl_config.invariant = 1  # fixed creation date and identifier: reproducible output

from reportlab.lib import colors
from reportlab.lib.enums import TA_CENTER
from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import ParagraphStyle
from reportlab.lib.units import mm
from reportlab.platypus import (Flowable, Image, KeepTogether, ListFlowable, ListItem, PageBreak, Paragraph,
                                SimpleDocTemplate, Spacer, Table, TableStyle)

TITLE = "Vandrel RX-12"
ACCENT = colors.Color(0.55, 0.08, 0.08)

# The panel picture (932 x 551 editor pixels) and where its parts are: number,
# centre x, centre y in those pixels, and the legend's text.
PANEL_SIZE = (932, 551)
PANEL_CALLOUTS = [
    (1, 120, 268, "Input jack: the signal from your guitar (the track or the audio interface's input)"),
    (2, 258, 268, "Power switch: On amplifies; Off passes the dry signal through"),
    (3, 334, 268, "Output switch: Low or High (the hotter operating point, more gain and compression)"),
    (4, 408, 268, "Cabinet switch: the speaker cabinet's filter on or off"),
    (5, 534, 270, "Gain knob: how hard the preamp valves are driven, 0 to 10"),
    (6, 629, 270, "Tone knob: from dark (0) to bright (10)"),
    (7, 723, 270, "Volume knob: the level into the power stage, 0 to 10"),
    (8, 723, 152, "Pilot lamp: lit while the power is on (click it to switch the power)"),
    (9, 789, 263, "Clip lamp: lights when the output reaches full scale"),
    (10, 897, 536, "Settings button: the settings menu (also a right click on the panel)"),
]


def styles():
    base = ParagraphStyle("body", fontName="Times-Roman", fontSize=10.5, leading=14, spaceAfter=6)
    return {
        "body": base,
        "title": ParagraphStyle("title", parent=base, fontName="Helvetica-Bold", fontSize=30, leading=36,
                                alignment=TA_CENTER, spaceAfter=10),
        "subtitle": ParagraphStyle("subtitle", parent=base, fontName="Helvetica", fontSize=13, leading=18,
                                   alignment=TA_CENTER, textColor=ACCENT, spaceAfter=24),
        "h2": ParagraphStyle("h2", parent=base, fontName="Helvetica-Bold", fontSize=16, leading=20,
                             textColor=ACCENT, spaceBefore=6, spaceAfter=8, keepWithNext=1),
        "h3": ParagraphStyle("h3", parent=base, fontName="Helvetica-Bold", fontSize=11.5, leading=15,
                             spaceBefore=6, spaceAfter=4, keepWithNext=1),
        "cell": ParagraphStyle("cell", parent=base, fontSize=9.5, leading=12, spaceAfter=0),
        "head": ParagraphStyle("head", parent=base, fontName="Helvetica-Bold", fontSize=9, leading=12, spaceAfter=0),
        "caption": ParagraphStyle("caption", parent=base, fontName="Helvetica-Oblique", fontSize=9, leading=12,
                                  alignment=TA_CENTER, spaceAfter=10),
        "legend": ParagraphStyle("legend", parent=base, fontSize=9.5, leading=12, spaceAfter=1),
    }


def inline(text):
    """Escapes the text and turns the inline marks into ReportLab's markup."""
    out = []
    for i, part in enumerate(re.split(r"(`[^`]*`)", text)):
        if i % 2 == 1:
            out.append('<font face="Courier">%s</font>' % html.escape(part[1:-1], quote=False))
        else:
            escaped = html.escape(part, quote=False)
            out.append(re.sub(r"\*([^*]+)\*", r"<i>\1</i>", escaped))
    return "".join(out)


class NumberedPanel(Flowable):
    """The panel picture with a numbered marker on each part."""

    def __init__(self, path, width):
        super().__init__()
        self.path = path
        self.width = width
        self.height = width * PANEL_SIZE[1] / PANEL_SIZE[0]

    def wrap(self, availWidth, availHeight):
        return self.width, self.height

    def draw(self):
        c = self.canv
        c.drawImage(self.path, 0, 0, self.width, self.height)
        scale = self.width / PANEL_SIZE[0]
        for number, x, y, _ in PANEL_CALLOUTS:
            cx, cy = x * scale, self.height - y * scale
            c.setFillColor(colors.Color(1, 0.85, 0.1))
            c.setStrokeColor(colors.black)
            c.setLineWidth(0.8)
            c.circle(cx, cy, 7, stroke=1, fill=1)
            c.setFillColor(colors.black)
            c.setFont("Helvetica-Bold", 8)
            c.drawCentredString(cx, cy - 2.8, str(number))


def parse(lines):
    """Yields (kind, payload) blocks of the source."""
    block, kind = [], None

    def flush():
        nonlocal block, kind
        if block:
            yield kind, block
        block, kind = [], None

    for raw in lines:
        line = raw.rstrip("\n")
        stripped = line.strip()
        if not stripped:
            yield from flush()
            continue
        if stripped.startswith("#"):
            yield from flush()
            level = len(stripped) - len(stripped.lstrip("#"))
            yield "h%d" % level, [stripped[level:].strip()]
            continue
        image = re.fullmatch(r"!\[(.*)\]\((.*)\)", stripped)
        if image:
            yield from flush()
            yield "image", [image.group(1), image.group(2)]
            continue
        if stripped.startswith("|"):
            if kind != "table":
                yield from flush()
                kind = "table"
            if not re.fullmatch(r"\|[-| :]*\|", stripped):
                block.append([cell.strip() for cell in stripped.strip("|").split("|")])
            continue
        if stripped.startswith("- "):
            if kind != "list":
                yield from flush()
                kind = "list"
            block.append(stripped[2:])
            continue
        if kind == "list" and line.startswith("  "):
            block[-1] += " " + stripped
            continue
        if kind not in (None, "para"):
            yield from flush()
        kind = "para"
        block.append(stripped)
    yield from flush()


def build(source, output):
    output = os.path.abspath(output)
    with open(source, encoding="utf-8") as f:
        blocks = list(parse(f))
    # Pictures by paths relative to the source's folder: ReportLab names a
    # picture in the PDF after the path it was given, so an absolute path would
    # put the checkout's location into the file.
    os.chdir(os.path.dirname(os.path.abspath(source)))
    st = styles()
    story = []
    chapter = 0
    width = A4[0] - 40 * mm
    for kind, payload in blocks:
        if kind == "h1":
            story += [Spacer(1, 50 * mm), Paragraph(inline(payload[0]), st["title"])]
        elif kind == "h2":
            text = payload[0]
            if text.startswith("+"):
                story.append(PageBreak())
                text = text[1:].strip()
            chapter += 1
            story.append(Paragraph("%d&nbsp;&nbsp;%s" % (chapter, inline(text)), st["h2"]))
        elif kind == "h3":
            story.append(Paragraph(inline(payload[0]), st["h3"]))
        elif kind == "para":
            text = " ".join(payload)
            style = st["subtitle"] if not chapter else st["body"]
            story.append(Paragraph(inline(text), style))
        elif kind == "list":
            items = [ListItem(Paragraph(inline(item), st["body"]), leftIndent=12) for item in payload]
            story.append(ListFlowable(items, bulletType="bullet", start="\u2022", leftIndent=12, bulletFontName="Helvetica",
                                      bulletFontSize=9))
        elif kind == "table":
            rows = [[Paragraph(inline(cell), st["head"] if r == 0 else st["cell"]) for cell in row]
                    for r, row in enumerate(payload)]
            table = Table(rows, repeatRows=1, hAlign="LEFT", colWidths=[width / len(payload[0])] * len(payload[0]))
            table.setStyle(TableStyle([
                ("BACKGROUND", (0, 0), (-1, 0), colors.Color(0.9, 0.88, 0.84)),
                ("GRID", (0, 0), (-1, -1), 0.4, colors.Color(0.6, 0.6, 0.6)),
                ("VALIGN", (0, 0), (-1, -1), "TOP"),
                ("TOPPADDING", (0, 0), (-1, -1), 3),
                ("BOTTOMPADDING", (0, 0), (-1, -1), 3),
            ]))
            story += [KeepTogether(table) if len(rows) <= 16 else table, Spacer(1, 8)]
        elif kind == "image":
            caption, name = payload
            if name == "panel":
                picture = NumberedPanel("../panel.png", width)
                legend = [Paragraph("<b>%d</b>&nbsp;&nbsp;%s" % (n, inline(text)), st["legend"])
                          for n, _, _, text in PANEL_CALLOUTS]
                story.append(KeepTogether([picture, Spacer(1, 4), Paragraph(inline(caption), st["caption"])] + legend))
                story.append(Spacer(1, 8))
            else:
                path = name
                from PIL import Image as Picture
                with Picture.open(path) as im:
                    w, h = im.size
                shown = min(width, 150 * mm)
                story.append(KeepTogether([Image(path, shown, shown * h / w), Paragraph(inline(caption), st["caption"])]))

    def page(canvas, doc):
        if doc.page > 1:
            canvas.saveState()
            canvas.setFont("Helvetica", 8)
            canvas.setFillColor(colors.Color(0.35, 0.35, 0.35))
            canvas.drawString(20 * mm, 12 * mm, TITLE + " user manual")
            canvas.drawRightString(A4[0] - 20 * mm, 12 * mm, str(doc.page))
            canvas.restoreState()

    doc = SimpleDocTemplate(output + ".part", pagesize=A4, leftMargin=20 * mm, rightMargin=20 * mm, topMargin=20 * mm,
                            bottomMargin=22 * mm, title=TITLE + " user manual", author="Quillfen",
                            subject="The Vandrel RX-12 valve amplifier plug-in", creator="make-manual.py",
                            producer="ReportLab")
    try:
        doc.build(story, onFirstPage=page, onLaterPages=page)
        os.replace(output + ".part", output)
    finally:
        if os.path.exists(output + ".part"):
            os.remove(output + ".part")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    build(sys.argv[1], sys.argv[2])
