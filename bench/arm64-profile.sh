#!/usr/bin/env bash
# Where the arm64 engine's instructions go, by function: renders the 10 s
# recording that bench/arm64-instructions.sh makes (mono, or made stereo) with
# the arm64 rx12-render under qemu-user and a counting plug-in of our own
# (bench/qemu-symbol-counts.c: each translation block's instructions under the
# symbol of its first instruction, so inlined code counts in its caller),
# built against the qemu-plugin.h that arm64-instructions.sh took from the
# installed qemu's source. Prints the 40 largest counts with their share, the
# C++ names demangled.
#
#   bench/arm64-profile.sh [--stereo] [--build DIR] [RX12-RENDER OPTIONS...]
#
#   e.g. bench/arm64-profile.sh --stereo --oversampling ultra
#
# Needs one run of bench/arm64-instructions.sh first (it installs qemu and the
# cross compiler, and fills build-bench-arm64/) and the arm64 build.
set -euo pipefail
cd "$(dirname "$0")/.."

arm=build-arm64
channels=1
while [ $# -gt 0 ]; do
    case $1 in
        --stereo) channels=2 ;;
        --build) arm=${2:?--build needs a folder}; shift ;;
        *) break ;;
    esac
    shift
done
cache=build-bench-arm64
for file in "$cache/qemu-plugin/qemu-plugin.h" "$cache/guitar-10s.wav" "$arm/rx12-render"; do
    if [ ! -f "$file" ]; then
        echo "arm64 profile: $file is missing (bench/arm64-instructions.sh makes $cache, tools/build/cross-build-arm64.sh $arm)" >&2
        exit 1
    fi
done

plugin=$cache/qemu-plugin/libsymbolcounts.so
if [ ! -f "$plugin" ] || [ bench/qemu-symbol-counts.c -nt "$plugin" ]; then
    # shellcheck disable=SC2046
    gcc -shared -fPIC -O2 -I "$cache/qemu-plugin" $(pkg-config --cflags glib-2.0) bench/qemu-symbol-counts.c \
        -o "$plugin" $(pkg-config --libs glib-2.0)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$cache/guitar-10s.wav
if [ "$channels" -eq 2 ]; then
    sox "$input" "$work/stereo.wav" channels 2
    input=$work/stereo.wav
fi
# No -L: the multiarch libc6:arm64 (tools/build/emulate.sh says why).
unset QEMU_LD_PREFIX
if ! timeout --kill-after=5 900 qemu-aarch64 -plugin "$plugin" -d plugin -D "$work/counts.txt" \
    "$arm/rx12-render" --quiet "$@" "$input" "$work/out.wav"; then
    echo "arm64 profile: rx12-render failed or took over 15 min under qemu" >&2
    exit 1
fi
c++filt < "$work/counts.txt" | sed 's/Zanth::RX12::neon::(anonymous namespace):://g' | cut -c1-160
