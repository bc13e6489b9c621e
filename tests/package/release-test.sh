#!/usr/bin/env bash
# The release folder twice: tools/release.sh makes dist/, the copy is kept,
# it makes dist/ again, and every file must be the same bytes as the first
# time, SHA256SUMS included, and check against SHA256SUMS. Then the binaries
# and Depends of both .debs and both archives are checked against what every
# distribution they are for has (portable-binaries.sh).
#
#   tests/package/release-test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

first=$(mktemp -d)
trap 'rm -rf "$first"' EXIT
tools/release.sh
cp -a dist/. "$first/"
tools/release.sh > /dev/null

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
