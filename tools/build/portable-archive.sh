#!/usr/bin/env bash
# Makes the portable archive dist/vandrel-rx12-VERSION-linux-ARCH.tar.xz for
# distributions without a package of ours: the VST3 and LV2 bundles, the
# Standalone, rx12-render and rx12-snapshot (stripped, as in the Debian
# package), the manual pages, the user manual, the desktop entry and icon, the
# licences and install.sh (tools/build/portable-install.sh). The binaries are
# the ones the Debian package holds: built on Debian 12, linked to nothing
# but glibc 2.35 or newer, GCC's run-time libraries, ALSA, FreeType, libpng
# 1.6, zlib and (opened at run time) the X11 client libraries. Two runs on
# the same build give the same bytes. Prints the archive's path last.
#
#   tools/build/portable-archive.sh [--arch amd64|arm64]
#     amd64 from build/ (the release build), arm64 from build-arm64/ (the cross build)
set -euo pipefail
cd "$(dirname "$0")/../.."

arch=$(dpkg --print-architecture)
case ${1:-} in
    --arch) arch=${2:?--arch needs amd64 or arm64} ;;
    --arch=*) arch=${1#--arch=} ;;
    "") ;;
    *) echo "portable-archive.sh: unknown argument $1 (usage: tools/build/portable-archive.sh [--arch amd64|arm64])" >&2; exit 2 ;;
esac
case $arch in
    amd64) machine=x86_64; elf_machine="X86-64"; strip_tool="strip" ;;
    arm64) machine=arm64; elf_machine="AArch64"; strip_tool=aarch64-linux-gnu-strip ;;
    *) echo "portable-archive.sh: unsupported architecture $arch (amd64 or arm64)" >&2; exit 2 ;;
esac
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    build="build"
    env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS tools/build/build-release.sh "$build"
else
    build="build-arm64"
    env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS tools/build/cross-build-arm64.sh
fi
command -v "$strip_tool" > /dev/null || { echo "portable-archive.sh: $strip_tool is missing" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# File dates no later than the changelog entry, the build's date
# (tools/build/build-env.sh): the same build gives the same archive.
. tools/build/build-env.sh
product="Vandrel RX-12"
top="vandrel-rx12-$version-linux-$machine"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/install" cmake --install "$build" --prefix /usr > "$work/install.log" 2>&1 \
    || { cat "$work/install.log"; echo "portable-archive.sh: cmake --install failed" >&2; exit 1; }
from=$work/install/usr
to=$work/$top
mkdir -p "$to/vst3" "$to/lv2" "$to/share/doc/vandrel-rx12"
mv "$from/lib/vst3/$product.vst3" "$to/vst3/"
mv "$from/lib/lv2/$product.lv2" "$to/lv2/"
mv "$from/bin" "$to/bin"
mv "$from/share/applications" "$from/share/icons" "$from/share/man" "$to/share/"
mv "$from/share/doc/vandrel-rx12/$product.pdf" "$to/share/doc/vandrel-rx12/"
cp debian/copyright "$to/LICENSE.txt"
cp tools/build/portable-install.sh "$to/install.sh"
cat > "$to/README.txt" <<EOF
$product $version for Linux on $machine

Install for yourself:       ./install.sh
Install for every user:     sudo ./install.sh --system
Uninstall:                  ./install.sh --uninstall   (with --system for the system-wide one)

It needs glibc 2.35 or newer (Debian 12, Ubuntu 22.04, Fedora 36, openSUSE
Leap 15.6 or Tumbleweed, Arch and their likes), ALSA, FreeType, libpng 1.6,
zlib and the X11 client libraries; install.sh names any that is missing.
The VST3 plug-in goes where hosts look for one (~/.vst3, or /usr/local/lib/vst3),
the LV2 plug-ins likewise (~/.lv2, /usr/local/lib/lv2); vandrel-rx12 is the
standalone program, rx12-render re-amps recorded guitar (man rx12-render),
rx12-snapshot draws the plug-in window to a PNG file. The user manual is
share/doc/vandrel-rx12/$product.pdf; LICENSE.txt holds the licence terms.
EOF

# Every ELF file: of the wanted architecture, then stripped as the Debian package's are.
elves=0
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    readelf -h "$file" | grep "Machine:.*$elf_machine" > /dev/null \
        || { echo "portable-archive.sh: ${file#"$to"/} is not built for $arch" >&2; exit 1; }
    if [[ "$file" == *.so ]]; then
        "$strip_tool" --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
    else
        "$strip_tool" --remove-section=.comment --remove-section=.note "$file"
    fi
    elves=$((elves + 1))
done < <(find "$to" -type f -print0)
[ "$elves" -eq 5 ] || { echo "portable-archive.sh: expected 5 binaries (2 plug-ins, 3 programs), found $elves" >&2; exit 1; }
find "$to" -type d -exec chmod 0755 {} +
find "$to" -type f -exec chmod 0644 {} +
chmod 0755 "$to/install.sh" "$to"/bin/*

mkdir -p dist
archive="dist/$top.tar.xz"
# Sorted, with fixed owners and dates, compressed on one thread: the same files give the same bytes.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --clamp-mtime \
    --format=gnu -C "$work" -c "$top" | xz -9e -T1 > "$archive.partial"
mv "$archive.partial" "$archive"
echo "Archive: $(pwd)/$archive ($(du -k "$archive" | cut -f1) KiB)"
