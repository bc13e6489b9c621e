#!/usr/bin/env bash
# Builds the Debian package dist/vandrel-rx12_<version>_<arch>.deb from the
# release build: the VST3 and LV2 bundles, the Standalone (vandrel-rx12),
# rx12-render and rx12-snapshot, the desktop entry, icon and manual pages,
# as `cmake --install` stages them under /usr. With --windows, the Windows
# installer dist/vandrel-rx12-<version>-windows-x64.exe (NSIS,
# tools/build/windows-installer.nsi) and a .zip of the same files for installing
# by hand: the VST3 bundle, the Standalone, the tools, the user manual.
#
# With --portable, the archive dist/vandrel-rx12-<version>-linux-<arch>.tar.xz
# with install.sh for other distributions (tools/build/portable-archive.sh).
#
#   tools/package.sh                 this machine's architecture, from build/
#   tools/package.sh --arch arm64    cross-built by tools/build/cross-build-arm64.sh into build-arm64/
#   tools/package.sh --portable [--arch arm64]   the portable archive of the same binaries
#   tools/package.sh --windows       cross-built by tools/build/cross-build-windows.sh into build-windows/
#
# The .deb is made by Debian's own tools from debian/ (dpkg-buildpackage and
# debhelper: debian/rules, debian/control, the version and changelog in
# debian/changelog, debian/copyright), the dependencies from the binaries
# themselves (dpkg-shlibdeps). Prints the package's (with --windows the
# installer's) path last.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/build/packages.sh

deb_package=vandrel-rx12
arch=$(dpkg --print-architecture)
windows=""
portable=""
while [ $# -gt 0 ]; do
    case "$1" in
        --arch) [ $# -ge 2 ] || { echo "package.sh: --arch needs amd64 or arm64" >&2; exit 2; }
                arch=$2; shift 2 ;;
        --arch=*) arch=${1#--arch=}; shift ;;
        --windows) windows=yes; shift ;;
        --portable) portable=yes; shift ;;
        -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "package.sh: unknown argument $1 (usage: tools/package.sh [--portable] [--arch amd64|arm64] | --windows)" >&2; exit 2 ;;
    esac
done
if [ -n "$portable" ]; then
    [ -z "$windows" ] || { echo "package.sh: --portable is for Linux; --windows makes the Windows installer and zip" >&2; exit 2; }
    # shellcheck disable=SC2086
    rx12_install_packages $RX12_BUILD_PACKAGES $RX12_PACKAGE_PACKAGES xz-utils
    [ "$arch" = "$(dpkg --print-architecture)" ] || rx12_install_packages binutils-aarch64-linux-gnu
    exec tools/build/portable-archive.sh --arch "$arch"
fi
if [ -n "$windows" ]; then
    [ "$arch" = "$(dpkg --print-architecture)" ] || { echo "package.sh: --windows takes no --arch (the installer is for 64-bit Windows)" >&2; exit 2; }
    # shellcheck disable=SC2086
    rx12_install_packages $RX12_WINDOWS_PACKAGES
    tools/build/cross-build-windows.sh
    build="build-windows"
    product="Vandrel RX-12"
    strip_tool=x86_64-w64-mingw32-strip
    command -v "$strip_tool" > /dev/null || { echo "package.sh: $strip_tool is missing" >&2; exit 1; }

    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    changelog=$(dpkg-parsechangelog -l debian/changelog -SVersion)
    [ "${changelog%-*}" = "$version" ] || {
        echo "package.sh: debian/changelog is at $changelog but $build/ holds version $version: add a changelog entry" >&2; exit 1; }
    # Windows' version resources take numbers only.
    [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "package.sh: version $version is not N.N.N, which Windows needs" >&2; exit 1; }
    # File dates from the changelog entry, as the build's (tools/build/build-env.sh).
    . tools/build/build-env.sh

    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # The zip's layout; the installer takes its files from here too.
    top="$product-$version"
    stage="$work/$top"
    artefacts="$build/VandrelRX12_artefacts/Release"
    # The installer and its uninstaller name the bundle's files one by one.
    bundle_files=$(cd "$artefacts/VST3/$product.vst3" && find . -mindepth 1 ! -type d | LC_ALL=C sort)
    [ "$bundle_files" = "./Contents/x86_64-win/$product.vst3" ] || {
        echo "package.sh: the VST3 bundle holds other files than tools/build/windows-installer.nsi installs:" >&2
        echo "$bundle_files" >&2; exit 1; }
    mkdir -p "$stage/VST3"
    cp -R "$artefacts/VST3/$product.vst3" "$stage/VST3/"
    cp "$artefacts/Standalone/$product.exe" "$build/rx12-render.exe" "$build/rx12-snapshot.exe" \
        "docs/manual/$product.pdf" "$stage/"
    # Text files with Windows line ends, so that every editor shows their lines.
    crlf() { sed 's/\r*$/\r/' "$@"; }
    # The project's own terms; the font's licence is a file of its own.
    # (debian/copyright up to the paragraph that holds the font's licence text).
    awk '/^$/ { held = held $0 "\n"; next } held != "" && /^License: OFL-1.1$/ { exit } { printf "%s", held; held = ""; print }' \
        debian/copyright | crlf > "$stage/LICENSE.txt"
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
        -DINSTALLED_KIB="$installed_kib" -DICON="$work/installer.ico" tools/build/windows-installer.nsi > "$work/makensis.log" 2>&1 \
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
cross=()
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    [ "$arch" = arm64 ] || { echo "package.sh: cannot build for $arch on $(dpkg --print-architecture)" >&2; exit 1; }
    rx12_install_packages binutils-aarch64-linux-gnu
    # The build dependencies are the arm64 libraries tools/build/cross-build-arm64.sh
    # installs itself, which dpkg-checkbuilddeps does not count.
    cross=(--host-arch=arm64 --no-check-builddeps)
fi

version=$(dpkg-parsechangelog -SVersion)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# debian/rules builds (or finds built) the binaries and stages them; the
# package, its .buildinfo and .changes go to a scratch folder, the package
# then to dist/. Unsigned: the package is checked by its checksum.
if ! RX12_DEB_DIR="$work" dpkg-buildpackage --build=binary --no-sign "${cross[@]}" \
        --buildinfo-option="-u$work" --changes-option="-u$work" \
        --buildinfo-file="$work/$deb_package.buildinfo" --changes-file="$work/$deb_package.changes" > "$work/build.log" 2>&1; then
    grep -E "^(dpkg-buildpackage|dh_[a-z]+|debian/rules|dpkg-[a-z]+): |error" "$work/build.log" | tail -n 20
    echo "--- last lines of the log:"; tail -n 30 "$work/build.log"
    echo "package.sh: dpkg-buildpackage failed" >&2
    exit 1
fi
deb_file="${deb_package}_${version}_${arch}.deb"
[ -f "$work/$deb_file" ] || { tail -n 30 "$work/build.log"; echo "package.sh: dpkg-buildpackage made no $deb_file" >&2; exit 1; }
# What debhelper left in debian/ (the staged files, its logs) goes with the scratch folder.
debian/rules clean > /dev/null 2>&1 || true

# Every ELF file in the package: of the wanted architecture, and all five there.
dpkg-deb -x "$work/$deb_file" "$work/root"
elves=()
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    readelf -h "$file" | grep "Machine:.*$machine" > /dev/null \
        || { echo "package.sh: ${file#"$work/root"} is not built for $arch ($machine)" >&2; exit 1; }
    elves+=("${file#"$work/root"}")
done < <(find "$work/root" -type f -print0)
[ "${#elves[@]}" -eq 5 ] || {
    echo "package.sh: expected 5 binaries (2 plug-ins, 3 programs), found ${#elves[@]}:" >&2; printf '  %s\n' "${elves[@]}" >&2; exit 1; }

mkdir -p dist
deb="dist/$deb_file"
mv "$work/$deb_file" "$deb"
installed_size=$(dpkg-deb -f "$deb" Installed-Size)
echo "Package: $(pwd)/$deb ($(du -k "$deb" | cut -f1) KiB, installs $installed_size KiB)"
