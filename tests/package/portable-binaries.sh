#!/usr/bin/env bash
# Checks that every ELF file of a package, an archive or a folder runs on each
# distribution the package is for (Debian 12 and 13, Ubuntu 22.04 and 24.04):
# every library it needs has the same SONAME on all of them, and no symbol
# version it asks for is newer than the oldest of them offers (Ubuntu 22.04:
# glibc 2.35, GCC 12's libstdc++). Of a .deb, the Depends too: only packages
# all four have (under one of two names where the 64-bit time_t transition
# renamed them). Works for either architecture. Prints one line per binary, or
# what is wrong; exits non-zero on any fault.
#
#   tests/package/portable-binaries.sh FOLDER | PACKAGE.deb | ARCHIVE.tar.xz
set -euo pipefail
[ $# -eq 1 ] && [ -e "$1" ] || { echo "usage: $0 FOLDER | PACKAGE.deb | ARCHIVE.tar.xz" >&2; exit 2; }

faults=0
folder=$1
if [ ! -d "$1" ]; then
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
    case $1 in
        *.deb) dpkg-deb -x "$1" "$folder" ;;
        *.tar.xz) tar -xJf "$1" -C "$folder" ;;
        *) echo "usage: $0 FOLDER | PACKAGE.deb | ARCHIVE.tar.xz" >&2; exit 2 ;;
    esac
fi
if [[ "$1" == *.deb ]]; then
    depends=$(dpkg-deb -f "$1" Depends)
    allowed_packages='^(libc6|libgcc-s1|libstdc\+\+6|libasound2|libasound2t64|libfreetype6|libpng16-16|libpng16-16t64|zlib1g|libx11-6|libxext6|libxcursor1|libxinerama1|libxrandr2|libxrender1)$'
    names=$(tr ',|' '\n\n' <<< "$depends" | sed -E 's/\(.*\)//; s/[[:space:]]//g' | grep -v '^$')
    others=$(grep -Ev "$allowed_packages" <<< "$names" || true)
    if [ -n "$others" ]; then
        echo "FAIL: Depends names packages not on every distribution: $(echo "$others" | tr '\n' ' ')"
        faults=$((faults + 1))
    fi
    echo "Depends: $depends"
fi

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

binaries=0
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    binaries=$((binaries + 1))
    name=${file#"$folder"/}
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
done < <(find "$folder" -type f -print0)

[ "$binaries" -gt 0 ] || { echo "FAIL: no ELF files in $1"; exit 1; }
[ "$faults" -eq 0 ] || exit 1
