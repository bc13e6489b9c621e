#!/usr/bin/env bash
# Makes the release folder dist/: every file a user downloads, and SHA256SUMS
# over them.
#
#   vandrel-rx12_VERSION-1_amd64.deb, vandrel-rx12_VERSION-1_arm64.deb
#       Debian 12 and 13, Ubuntu 22.04 and 24.04 (tools/package.sh)
#   vandrel-rx12-VERSION-linux-x86_64.tar.xz, vandrel-rx12-VERSION-linux-arm64.tar.xz
#       any other distribution with glibc 2.35 or newer (tools/package.sh --portable)
#   vandrel-rx12-VERSION-windows-x64.exe, vandrel-rx12-VERSION-windows-x64.zip
#       64-bit Windows, the installer and the same files to install by hand
#       (tools/package.sh --windows)
#   SHA256SUMS
#       `sha256sum -c SHA256SUMS` in the folder checks the downloads
#
# Builds what is not built yet: the release build in build/, the arm64 cross
# build in build-arm64/, the Windows cross build in build-windows/. Every file
# is made from fixed dates (debian/changelog's) and in a fixed order, so a
# second run on the same builds gives the same bytes (tests/package/release-test.sh
# checks that). Other files in dist/ are removed first: the folder holds
# exactly one release.
#
#   tools/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -eq 0 ] || { echo "release.sh: takes no arguments (usage: tools/release.sh)" >&2; exit 2; }
[ "$(dpkg --print-architecture)" = amd64 ] || { echo "release.sh: builds on an amd64 Debian machine (the arm64 and Windows files are cross-built)" >&2; exit 1; }

version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
upstream=${version%-*}
files=(
    "vandrel-rx12_${version}_amd64.deb"
    "vandrel-rx12_${version}_arm64.deb"
    "vandrel-rx12-$upstream-linux-x86_64.tar.xz"
    "vandrel-rx12-$upstream-linux-arm64.tar.xz"
    "vandrel-rx12-$upstream-windows-x64.exe"
    "vandrel-rx12-$upstream-windows-x64.zip"
)

rm -rf dist
mkdir dist
step() {
    local what=$1
    shift
    echo "== $what"
    "$@" || { echo "release.sh: $what failed ($*)" >&2; exit 1; }
}
step "Debian package, amd64" tools/package.sh
step "portable archive, x86-64" tools/package.sh --portable
step "Debian package, arm64" tools/package.sh --arch arm64
step "portable archive, arm64" tools/package.sh --portable --arch arm64
step "Windows installer and zip" tools/package.sh --windows

made=$(cd dist && find . -type f -printf '%P\n' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${files[@]}" | LC_ALL=C sort)
[ "$made" = "$wanted" ] || {
    echo "release.sh: dist/ holds other files than the release's:" >&2
    diff <(echo "$wanted") <(echo "$made") >&2 || true
    exit 1
}
(cd dist && sha256sum "${files[@]}" > SHA256SUMS)

echo
echo "Release $upstream in $(pwd)/dist:"
(cd dist && for file in "${files[@]}"; do printf '  %-48s %6d KiB\n' "$file" "$(du -k "$file" | cut -f1)"; done)
echo "  SHA256SUMS"
