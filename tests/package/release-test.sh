#!/usr/bin/env bash
# Every file of the release made twice: tools/release.sh makes dist/, and each
# file must be the same bytes as when it was made before, then check against
# SHA256SUMS. Then the binaries and Depends of both .debs and both archives
# are checked against what every distribution they are for has
# (portable-binaries.sh).
#
# Made before: with RX12_RELEASE_REUSE=1 (the test command sets it), the
# amd64 .deb, the x86-64 archive and the Windows installer and zip that the
# package and Windows stages have just made in dist/ are the first copies,
# and only the arm64 .deb and archive are made once more here; otherwise, or
# when one of those is missing, tools/release.sh runs twice.
#
#   tests/package/release-test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
upstream=${version%-*}
made_before=("vandrel-rx12_${version}_amd64.deb" "vandrel-rx12-$upstream-linux-x86_64.tar.xz"
             "vandrel-rx12-$upstream-windows-x64.exe" "vandrel-rx12-$upstream-windows-x64.zip")
first=$(mktemp -d)
trap 'rm -rf "$first"' EXIT
reuse=${RX12_RELEASE_REUSE:-0}
for name in "${made_before[@]}"; do
    [ -f "dist/$name" ] || reuse=0
done
if [ "$reuse" != 0 ]; then
    for name in "${made_before[@]}"; do cp -a "dist/$name" "$first/"; done
    echo "first copies: ${made_before[*]} (made by the package and Windows stages)"
    tools/package.sh --arch arm64 > /dev/null
    tools/package.sh --portable --arch arm64 > /dev/null
    cp -a "dist/vandrel-rx12_${version}_arm64.deb" "dist/vandrel-rx12-$upstream-linux-arm64.tar.xz" "$first/"
    tools/release.sh
    cp -a dist/SHA256SUMS "$first/" # checked below against the files
else
    tools/release.sh
    cp -a dist/. "$first/"
    tools/release.sh > /dev/null
fi

failed=0
names=$(cd dist && find . -type f -printf '%P\n' | LC_ALL=C sort)
[ "$names" = "$(cd "$first" && find . -type f -printf '%P\n' | LC_ALL=C sort)" ] \
    || { echo "release test: the second run made other files than the first" >&2; failed=1; }
while IFS= read -r name; do
    if cmp -s "$first/$name" "dist/$name"; then
        echo "same bytes: $name"
    else
        echo "release test: $name differs between two runs" >&2
        failed=1
    fi
done <<< "$names"
(cd dist && sha256sum --check --quiet SHA256SUMS) || { echo "release test: sha256sum --check failed" >&2; failed=1; }
# The Linux files of both architectures: for every distribution they are for
# (the package test installs and uses the amd64 ones; the arm64 ones only run on ARM).
for file in dist/*.deb dist/*-linux-*.tar.xz; do
    if report=$(tests/package/portable-binaries.sh "$file" 2>&1); then
        echo "runs on every distribution: ${file#dist/}"
    else
        echo "$report" | grep FAIL >&2 || echo "$report" >&2
        echo "release test: ${file#dist/} is not the same on every distribution" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "release test: two runs gave the same $(wc -l <<< "$names") files"
