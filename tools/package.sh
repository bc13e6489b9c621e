#!/usr/bin/env bash
# Builds the Debian package dist/vandrel-rx12_<version>_<arch>.deb from the
# release build: the VST3 and LV2 bundles, the Standalone (vandrel-rx12),
# rx12-render and rx12-snapshot, the desktop entry, icon and manual pages,
# as `cmake --install` stages them under /usr. With --windows, the Windows
# installer dist/vandrel-rx12-<version>-windows-x64.exe (NSIS,
# tools/windows/installer.nsi) and a .zip of the same files for installing
# by hand: the VST3 bundle, the Standalone, the tools, the user manual.
#
#   tools/package.sh                 this machine's architecture, from build/
#   tools/package.sh --arch arm64    cross-built by tools/cross-build-arm64.sh into build-arm64/
#   tools/package.sh --windows       cross-built by tools/cross-build-windows.sh into build-windows/
#
# The Debian version and the changelog come from packaging/debian/changelog,
# the copyright file from packaging/debian/copyright plus the font's licence
# text (resources/common/source_sans_pro_LICENSE.md), the dependencies from
# the binaries themselves (dpkg-shlibdeps). Prints the package's (with
# --windows the installer's) path last.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

deb_package=vandrel-rx12
maintainer="Quillfen <packages@quillfen.com>"
arch=$(dpkg --print-architecture)
windows=""
while [ $# -gt 0 ]; do
    case "$1" in
        --arch) [ $# -ge 2 ] || { echo "package.sh: --arch needs amd64 or arm64" >&2; exit 2; }
                arch=$2; shift 2 ;;
        --arch=*) arch=${1#--arch=}; shift ;;
        --windows) windows=yes; shift ;;
        -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "package.sh: unknown argument $1 (usage: tools/package.sh [--arch amd64|arm64 | --windows])" >&2; exit 2 ;;
    esac
done
if [ -n "$windows" ]; then
    [ "$arch" = "$(dpkg --print-architecture)" ] || { echo "package.sh: --windows takes no --arch (the installer is for 64-bit Windows)" >&2; exit 2; }
    # shellcheck disable=SC2086
    rx12_install_packages $RX12_WINDOWS_PACKAGES
    tools/cross-build-windows.sh
    build="build-windows"
    product="Vandrel RX-12"
    strip_tool=x86_64-w64-mingw32-strip
    command -v "$strip_tool" > /dev/null || { echo "package.sh: $strip_tool is missing" >&2; exit 1; }

    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    changelog=$(dpkg-parsechangelog -l packaging/debian/changelog -SVersion)
    [ "${changelog%-*}" = "$version" ] || {
        echo "package.sh: packaging/debian/changelog is at $changelog but $build/ holds version $version: add a changelog entry" >&2; exit 1; }
    # Windows' version resources take numbers only.
    [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "package.sh: version $version is not N.N.N, which Windows needs" >&2; exit 1; }
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/debian/changelog -STimestamp)
    export SOURCE_DATE_EPOCH

    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The zip's layout; the installer takes its files from here too.
    top="$product-$version"
    stage="$work/$top"
    artefacts="$build/VandrelRX12_artefacts/Release"
    # The installer and its uninstaller name the bundle's files one by one.
    bundle_files=$(cd "$artefacts/VST3/$product.vst3" && find . -mindepth 1 ! -type d | LC_ALL=C sort)
    [ "$bundle_files" = "./Contents/x86_64-win/$product.vst3" ] || {
        echo "package.sh: the VST3 bundle holds other files than tools/windows/installer.nsi installs:" >&2
        echo "$bundle_files" >&2; exit 1; }
    mkdir -p "$stage/VST3"
    cp -R "$artefacts/VST3/$product.vst3" "$stage/VST3/"
    cp "$artefacts/Standalone/$product.exe" "$build/rx12-render.exe" "$build/rx12-snapshot.exe" \
        "docs/manual/$product.pdf" "$stage/"
    # Text files with Windows line ends, so that every editor shows their lines.
    crlf() { sed 's/\r*$/\r/' "$@"; }
    crlf packaging/debian/copyright > "$stage/LICENSE.txt"
    crlf resources/common/source_sans_pro_LICENSE.md > "$stage/Source Sans Pro LICENSE.txt"
    crlf > "$stage/README.txt" <<EOF
$product $version for 64-bit Windows

The installer, vandrel-rx12-$version-windows-x64.exe, puts these files in
place and adds an uninstaller. To install by hand instead:

- VST3\\$product.vst3: copy this folder, whole, into
  C:\\Program Files\\Common Files\\VST3, where hosts look for VST3 plug-ins.
- $product.exe (the standalone program), rx12-render.exe (re-amps recorded
  guitar) and rx12-snapshot.exe (draws the plug-in window to a PNG file)
  run from any folder.
- $product.pdf, the user manual. The plug-in's "Open Manual..." opens it
  from C:\\Program Files\\Quillfen\\Manuals\\$product.pdf; when it is not
  there, it opens the manual on quillfen.com.
- LICENSE.txt and Source Sans Pro LICENSE.txt: the licence terms.
EOF

    # Every program and the plug-in: 64-bit Windows, then stripped.
    binaries=0
    while IFS= read -r -d '' file; do
        [ "$(head -c 2 "$file")" = MZ ] || continue
        x86_64-w64-mingw32-objdump -f "$file" | grep "file format pei-x86-64" > /dev/null \
            || { echo "package.sh: ${file#"$work/"} is not a 64-bit Windows binary" >&2; exit 1; }
        "$strip_tool" --strip-all "$file"
        binaries=$((binaries + 1))
    done < <(find "$stage" -type f -print0)
    [ "$binaries" -eq 4 ] || { echo "package.sh: expected 4 Windows binaries (the plug-in, 3 programs), found $binaries" >&2; exit 1; }
    find "$stage" -type d -exec chmod 0755 {} +
    find "$stage" -type f -exec chmod 0644 {} +
    chmod 0755 "$stage"/*.exe
    find "$stage" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
    # What the installer puts on the disk (all but the README), for Add/Remove Programs.
    installed_kib=$(find "$stage" -type f ! -name README.txt -printf '%s\n' | awk '{ total += int(($1 + 1023) / 1024) } END { print total }')

    mkdir -p dist
    zip="dist/vandrel-rx12-$version-windows-x64.zip"
    installer="dist/vandrel-rx12-$version-windows-x64.exe"
    rm -f "$zip" "$installer"
    # Sorted, without extra fields (owner, other times), in UTC: the same files give the same zip.
    zip_path="$PWD/$zip"
    (cd "$work" && find "$top" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -9 -q "$zip_path" -@)

    # The installer's icon: the PNG as the one image of an .ico (Windows
    # reads PNG images in icons since Vista).
    python3 - resources/vandrel-rx12.png "$work/installer.ico" <<'EOF'
import struct, sys
png = open(sys.argv[1], "rb").read()
width, height = struct.unpack(">II", png[16:24])
assert png[:8] == b"\x89PNG\r\n\x1a\n" and width <= 256 and height <= 256
entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
open(sys.argv[2], "wb").write(struct.pack("<HHH", 0, 1, 1) + entry + png)
EOF
    makensis -V2 -WX -NOCD -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$PWD/$installer" \
        -DINSTALLED_KIB="$installed_kib" -DICON="$work/installer.ico" tools/windows/installer.nsi > "$work/makensis.log" 2>&1 \
        || { cat "$work/makensis.log"; echo "package.sh: makensis failed" >&2; exit 1; }

    echo "Zip: $(pwd)/$zip ($(du -k "$zip" | cut -f1) KiB)"
    echo "Installer: $(pwd)/$installer ($(du -k "$installer" | cut -f1) KiB, installs $installed_kib KiB)"
    exit 0
fi

case "$arch" in
    amd64) machine="X86-64" ;;
    arm64) machine="AArch64" ;;
    *) echo "package.sh: unsupported architecture $arch (amd64 or arm64)" >&2; exit 2 ;;
esac

# shellcheck disable=SC2086
rx12_install_packages $RX12_BUILD_PACKAGES $RX12_PACKAGE_PACKAGES

if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    build="build"
    tools/build-release.sh "$build"
    strip_tool="strip"
elif [ "$arch" = arm64 ]; then
    [ -x tools/cross-build-arm64.sh ] || { echo "package.sh: tools/cross-build-arm64.sh is missing" >&2; exit 1; }
    rx12_install_packages binutils-aarch64-linux-gnu
    tools/cross-build-arm64.sh
    build="build-arm64"
    strip_tool="aarch64-linux-gnu-strip"
else
    echo "package.sh: cannot build for $arch on $(dpkg --print-architecture)" >&2; exit 1
fi
command -v "$strip_tool" > /dev/null || { echo "package.sh: $strip_tool is missing" >&2; exit 1; }

# The Debian version's upstream part must be the version the build was made with.
version=$(dpkg-parsechangelog -l packaging/debian/changelog -SVersion)
built=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "${version%-*}" = "$built" ] || {
    echo "package.sh: packaging/debian/changelog is at $version but $build/ holds version $built: add a changelog entry" >&2; exit 1; }
# File dates no later than the changelog entry: the same build gives the same package.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/debian/changelog -STimestamp)
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr > "$work/install.log" 2>&1 \
    || { cat "$work/install.log"; echo "package.sh: cmake --install failed" >&2; exit 1; }
for path in "usr/lib/vst3/Vandrel RX-12.vst3" "usr/lib/lv2/Vandrel RX-12.lv2/manifest.ttl" usr/bin/vandrel-rx12 \
    usr/bin/rx12-render usr/bin/rx12-snapshot usr/share/applications/$deb_package.desktop \
    "usr/share/doc/$deb_package/Vandrel RX-12.pdf"; do
    [ -e "$root/$path" ] || { echo "package.sh: the install did not produce /$path" >&2; exit 1; }
done

# Manual pages compressed, as Debian keeps them; the package's documents.
gzip -9n "$root"/usr/share/man/man1/*.1
doc="$root/usr/share/doc/$deb_package"
mkdir -p "$doc"
gzip -9n -c packaging/debian/changelog > "$doc/changelog.Debian.gz"
{
    cat packaging/debian/copyright
    # The font's licence in full (Debian has no common copy of the OFL).
    printf '\nLicense: OFL-1.1\n'
    sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /' resources/common/source_sans_pro_LICENSE.md
} > "$doc/copyright"

# Every ELF file: of the wanted architecture, then stripped as Debian strips.
elves=()
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    readelf -h "$file" | grep "Machine:.*$machine" > /dev/null \
        || { echo "package.sh: ${file#"$root"} is not built for $arch ($machine)" >&2; exit 1; }
    if [[ "$file" == *.so ]]; then
        "$strip_tool" --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
    else
        "$strip_tool" --remove-section=.comment --remove-section=.note "$file"
    fi
    elves+=("$file")
done < <(find "$root" -type f -print0)
[ ${#elves[@]} -eq 5 ] || { echo "package.sh: expected 5 binaries (2 plug-ins, 3 programs), found ${#elves[@]}" >&2; exit 1; }

# Plain permissions: plug-ins are loaded, not run, so only the programs are executable.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*
find "$root" -newermt "@$SOURCE_DATE_EPOCH" -print0 | xargs -0r touch --no-dereference --date="@$SOURCE_DATE_EPOCH"

# Dependencies from the libraries the binaries link. dpkg-shlibdeps reads
# debian/control, so it runs in a scratch source tree; for a foreign
# architecture it looks in that architecture's multiarch folders.
mkdir -p "$work/source/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$deb_package" "$deb_package" > "$work/source/debian/control"
shlibs=$(cd "$work/source" && DEB_HOST_ARCH="$arch" dpkg-shlibdeps -O "${elves[@]}" 2> "$work/shlibdeps.log") \
    || { cat "$work/shlibdeps.log"; echo "package.sh: dpkg-shlibdeps failed" >&2; exit 1; }
depends=$(sed -n 's/^shlibs:Depends=//p' <<< "$shlibs")
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# JUCE opens the X11 libraries at run time (dlopen), which dpkg-shlibdeps cannot see.
depends="$depends, libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1"

# Installed-Size as dpkg counts it: KiB per file, rounded up, and one per other entry.
installed_size=$(find "$root" -mindepth 1 \( -type f -printf '%s\n' -o -printf '1024\n' \) \
    | awk '{ total += int(($1 + 1023) / 1024) } END { print total }')

mkdir -p "$root/DEBIAN"
cat > "$root/DEBIAN/control" <<EOF
Package: $deb_package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Recommends: libjack-jackd2-0 | libjack0
Suggests: jackd2, jalv
Provides: lv2-plugin, vst3-plugin
Section: sound
Priority: optional
Homepage: https://quillfen.com
Description: valve guitar amplifier (VST3 and LV2 plug-ins, standalone)
 Vandrel RX-12 models a small valve guitar-amplifier head: input network,
 two triode preamp stages with a gain control, phase splitter, tone and
 volume network, push-pull power pentodes with output transformer, and a
 loudspeaker-cabinet filter. Six parameters (Power, Output, Cabinet, Gain,
 Tone, Volume), five factory presets, mono or stereo.
 .
 This package contains the VST3 and LV2 plug-ins, the standalone program
 vandrel-rx12, rx12-render, which re-amps recorded guitar offline, and
 rx12-snapshot, which draws the plug-in window to a PNG file.
EOF
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p dist
deb="dist/${deb_package}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
echo "Package: $(pwd)/$deb ($(du -k "$deb" | cut -f1) KiB, installs $installed_size KiB)"
