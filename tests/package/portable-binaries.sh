#!/usr/bin/env bash
# Checks that every ELF file under a folder runs on each distribution the
# package is for (Debian 12 and 13, Ubuntu 22.04 and 24.04): every library it
# needs has the same SONAME on all of them, and no symbol version it asks for
# is newer than the oldest of them offers (Ubuntu 22.04: glibc 2.35, GCC 12's
# libstdc++). Prints one line per binary, or what is wrong; exits non-zero on
# any fault.
#
#   tests/package/portable-binaries.sh FOLDER
set -euo pipefail
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: $0 FOLDER" >&2; exit 2; }

# The C library and its parts, GCC's run-time libraries, ALSA, FreeType,
# libpng 1.6, zlib and the X11 client libraries.
allowed='^(ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1|lib(c|m|dl|pthread|rt)\.so\.[0-9]+|libgcc_s\.so\.1|libstdc\+\+\.so\.6|libasound\.so\.2|libfreetype\.so\.6|libpng16\.so\.16|libz\.so\.1|libX(11|ext|cursor|inerama|randr|render)\.so\.[0-9]+)$'
# The newest symbol versions Ubuntu 22.04 has.
floor_glibc=2.35
floor_glibcxx=3.4.30
floor_cxxabi=1.3.13

newer() { # VERSION FLOOR: true when VERSION is above FLOOR
    [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" != "$2" ]
}

faults=0
binaries=0
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    binaries=$((binaries + 1))
    name=${file#"$1"/}
    needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    bad=$(grep -Ev "$allowed" <<< "$needed" || true)
    if [ -n "$bad" ]; then
        echo "FAIL: $name needs $(echo "$bad" | tr '\n' ' ')(not the same library on every distribution)"
        faults=$((faults + 1))
    fi
    versions=$(objdump -T "$file" | grep -oE '\b(GLIBC|GLIBCXX|CXXABI)_[0-9.]+\b' | sort -u || true)
    highest=""
    for version in $versions; do
        case $version in
            GLIBC_*) floor=$floor_glibc ;;
            GLIBCXX_*) floor=$floor_glibcxx ;;
            CXXABI_*) floor=$floor_cxxabi ;;
        esac
        if newer "${version#*_}" "$floor"; then
            echo "FAIL: $name asks for $version (above ${version%%_*} $floor, Ubuntu 22.04's)"
            faults=$((faults + 1))
        fi
    done
    for kind in GLIBC GLIBCXX CXXABI; do
        top=$(grep -E "^${kind}_" <<< "$versions" | sed "s/^${kind}_//" | sort -V | tail -n 1 || true)
        [ -z "$top" ] || highest="$highest $kind $top"
    done
    echo "$name: needs $(echo "$needed" | tr '\n' ' '); highest versions:${highest:- none}"
done < <(find "$1" -type f -print0)

[ "$binaries" -gt 0 ] || { echo "FAIL: no ELF files under $1"; exit 1; }
[ "$faults" -eq 0 ] || exit 1
