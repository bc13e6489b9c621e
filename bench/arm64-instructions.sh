#!/usr/bin/env bash
# Counts the arm64 instructions the LV2 plug-ins execute per second of audio,
# ours against the open valve-amp peer (Debian's guitarix-lv2): a measure of
# cost on a small ARM board that no timing on this machine gives. Each plug-in
# runs once through rx12-lv2-bench (bench/Lv2Bench.cpp, cross-compiled) under
# qemu-user with an instruction-counting TCG plug-in, on a 10 s and on a 0.1 s
# guitar recording (48 kHz, mono, blocks of 256); the difference of the two
# counts over 9.9 s leaves out loading, instantiation and the first blocks.
# Ours runs at each oversampling choice (Standard, High, Ultra), the peer with
# its default controls. Prints million instructions per second of audio, the
# ratio to the peer (stereo against gx_amp_stereo, mono against gx_amp) and,
# for Ultra stereo, the share of one Raspberry Pi 4 core (1.5 GHz) at one
# instruction per clock. Counts are instructions, not time: an instruction
# that stalls on memory costs no more here than one that does not. Every
# figure includes the host's own reading of the file, about 1.2 million
# instructions per second of audio.
#
#   bench/arm64-instructions.sh [--only-ours] [--build DIR]
#
#   --only-ours   skip the peer (for iterating on ours)
#   --build DIR   the arm64 build folder (default build-arm64, made by
#                 tools/build/cross-build-arm64.sh)
#   RX12_BENCH_SECONDS  time limit of each emulated run (default 900)
#
# Installs what it needs (qemu-user, the cross compiler, lilv and the peer's
# libraries as :arm64 packages). The counting plug-in (built from the source
# of the installed qemu, fetched through apt), the peer's bundles, the host
# and the recordings are kept in build-bench-arm64/, so later runs only count;
# qemu's logs go to build-bench-arm64/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/build/packages.sh

arm=build-arm64
only_ours=0
while [ $# -gt 0 ]; do
    case $1 in
        --only-ours) only_ours=1 ;;
        --build) arm=${2:?--build needs a folder}; shift ;;
        *) echo "usage: bench/arm64-instructions.sh [--only-ours] [--build DIR]" >&2; exit 2 ;;
    esac
    shift
done
limit=${RX12_BENCH_SECONDS:-900}
cache=$(mkdir -p build-bench-arm64/logs && cd build-bench-arm64 && pwd)
bundle="$arm/VandrelRX12_artefacts/Release/LV2/Vandrel RX-12.lv2"
if [ ! -f "$bundle/manifest.ttl" ]; then
    echo "arm64 instructions: no LV2 bundle in $bundle (tools/build/cross-build-arm64.sh builds $arm)" >&2
    exit 1
fi
ours_lv2=$(cd "$bundle/.." && pwd)

# --- What it needs --------------------------------------------------------
rx12_add_arm64_architecture
# The peer's DSP libraries only (its panels' GTK and cairo are never loaded).
# Never juce-modules-source:arm64 (it would replace the amd64 one the builds use).
peer_packages="libzita-convolver4:arm64 libzita-resampler1:arm64"
[ "$only_ours" -eq 0 ] || peer_packages=""
# shellcheck disable=SC2086
rx12_install_packages qemu-user gcc g++-aarch64-linux-gnu pkg-config libglib2.0-dev xz-utils sox sonic-pi-samples \
    libstdc++6:arm64 liblilv-dev:arm64 lv2-dev $peer_packages

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # apt's downloads run as its own user

# --- The instruction counter: qemu's bb plug-in, from qemu's own source ----
# qemu loads only plug-ins built against its own API header, so both come from
# the source package of the installed qemu-user (Debian's main archive, with
# a private apt configuration; the machine's package lists are left alone).
qemu_source=$(dpkg-query -W -f='${source:Version}' qemu-user)
counter="$cache/qemu-plugin/libbb.so"
if [ "$(cat "$cache/qemu-plugin/installed" 2>/dev/null)" != "$qemu_source" ] || [ ! -f "$counter" ]; then
    log="$cache/qemu-plugin.log"
    : > "$log"
    fail() { echo "arm64 instructions: $1 failed; the end of $log:" >&2; tail -n 20 "$log" >&2; exit 1; }
    mkdir -p "$work/qemu"
    echo "arm64 instructions: fetching qemu's source ($qemu_source) for the counting plug-in"
    rx12_private_apt_sources "$work" >> "$log" 2>&1 || fail "reading Debian's source index (a private apt, tools/build/packages.sh)"
    used=$qemu_source
    if ! (cd "$work/qemu" && apt-get "${rx12_apt_private[@]}" source --download-only --only-source "qemu=$qemu_source") >> "$log" 2>&1; then
        # A qemu from bookworm-updates or -security: main's 7.2 has the same plug-in API.
        sources=$(apt-cache "${rx12_apt_private[@]}" showsrc --only-source qemu 2>> "$log" || true)
        used=$(sed -n 's/^Version: //p' <<< "$sources" | sort -V | tail -n 1)
        [ -n "$used" ] || fail "finding qemu's source in bookworm main"
        echo "arm64 instructions: qemu $qemu_source's source is not in bookworm main; using $used's plug-in header"
        (cd "$work/qemu" && apt-get "${rx12_apt_private[@]}" source --download-only --only-source "qemu=$used") >> "$log" 2>&1 \
            || fail "fetching qemu's source package"
    fi
    mkdir -p "$work/qemu/src" "$cache/qemu-plugin"
    tar -xJf "$work"/qemu/qemu_*.orig.tar.xz -C "$work/qemu/src" --strip-components=1 --wildcards \
        '*/include/qemu/qemu-plugin.h' '*/tests/plugin/bb.c' >> "$log" 2>&1 || fail "unpacking qemu-plugin.h and bb.c"
    cp "$work/qemu/src/include/qemu/qemu-plugin.h" "$work/qemu/src/tests/plugin/bb.c" "$cache/qemu-plugin/"
    # shellcheck disable=SC2046
    gcc -shared -fPIC -O2 -I "$cache/qemu-plugin" $(pkg-config --cflags glib-2.0) "$cache/qemu-plugin/bb.c" \
        -o "$counter" $(pkg-config --libs glib-2.0) >> "$log" 2>&1 || fail "building the counting plug-in"
    echo "$used" > "$cache/qemu-plugin/source"
    echo "$qemu_source" > "$cache/qemu-plugin/installed"
fi

# --- The peer: guitarix-lv2 for arm64, unpacked, never installed ------------
peer_lv2="$cache/guitarix-lv2/usr/lib/lv2"
if [ "$only_ours" -eq 0 ] && [ ! -f "$peer_lv2/gx_amp_stereo.lv2/manifest.ttl" ]; then
    echo "arm64 instructions: unpacking guitarix-lv2:arm64 (gx_amp, gx_amp_stereo) into $cache"
    (cd "$work" && apt-get download -q guitarix-lv2:arm64 > /dev/null)
    rm -rf "$cache/guitarix-lv2" && mkdir -p "$cache/guitarix-lv2"
    dpkg-deb --fsys-tarfile "$work"/guitarix-lv2_*_arm64.deb \
        | tar -x -C "$cache/guitarix-lv2" ./usr/lib/lv2/gx_amp.lv2 ./usr/lib/lv2/gx_amp_stereo.lv2
fi

# --- The host, cross-compiled as one file --------------------------------
host="$cache/rx12-lv2-bench"
if [ ! -x "$host" ] || [ bench/Lv2Bench.cpp -nt "$host" ] || [ tests/common/Lv2UridMap.h -nt "$host" ]; then
    echo "arm64 instructions: cross-compiling rx12-lv2-bench"
    # shellcheck disable=SC2046
    aarch64-linux-gnu-g++ -std=c++17 -O3 bench/Lv2Bench.cpp -o "$host" \
        $(PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig pkg-config --cflags --libs lilv-0)
fi

# --- The recordings: the README's guitar48.wav source, mono, 10 s and 0.1 s --
long="$cache/guitar-10s.wav" short="$cache/guitar-0.1s.wav"
if [ ! -f "$long" ] || [ ! -f "$short" ]; then
    # The 9.97 s chord at 48 kHz, played twice and cut to 480000 frames (the
    # effects in this order: trim counts frames at 48 kHz; -R: the same dither
    # every time); the short file is the long one's first 4800 frames.
    sox -R /usr/share/sonic-pi/samples/guit_em9.flac "$long" channels 1 rate 48000 repeat 1 trim 0 480000s
    sox "$long" "$short" trim 0 4800s
fi

# --- Counting ------------------------------------------------------------
# `count NAME LV2_PATH FILE URI [OPTIONS...]` prints the instructions of one run
# (LV2_PATH: the folder that holds the bundles).
# No -L: the loader and the C library both come from the multiarch libc6:arm64
# (tools/build/emulate.sh says why the cross copy in /usr/aarch64-linux-gnu
# with the system's libc hangs threaded programs).
unset QEMU_LD_PREFIX
count() {
    local name=$1 lv2=$2 file=$3 uri=$4 start=$SECONDS status=0 log
    shift 4
    log="$cache/logs/$name-$(basename "$file" .wav).log"
    rm -f "$log"
    LV2_PATH=$lv2 timeout --kill-after=5 "$limit" qemu-aarch64 -plugin "$counter" -d plugin -D "$log" \
        "$host" --once --block 256 "$@" "$file" "$uri" > "$log.out" 2>&1 || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "arm64 instructions: $name on $(basename "$file") did not finish within $limit s under qemu; stopped it (RX12_BENCH_SECONDS sets the limit)" >&2
        exit 1
    fi
    local insns
    insns=$(sed -n 's/.*insns: \([0-9][0-9]*\).*/\1/p' "$log" 2> /dev/null | tail -n 1)
    if [ "$status" -ne 0 ] || [ -z "$insns" ]; then
        echo "arm64 instructions: $name on $(basename "$file") failed (status $status); its output ($log.out):" >&2
        tail -n 20 "$log.out" >&2
        exit 1
    fi
    echo "  $name, $(basename "$file"): $insns instructions ($((SECONDS - start)) s)" >&2
    echo "$insns"
}

# `measure NAME LV2_PATH URI [OPTIONS...]` adds "NAME million-instructions-per-second" to results.
results=""
measure() {
    local name=$1 lv2=$2 a b
    shift 2
    a=$(count "$name" "$lv2" "$long" "$@")
    b=$(count "$name" "$lv2" "$short" "$@")
    results+="$name $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (a - b) / 9.9 / 1e6 }')"$'\n'
}

echo "arm64 instructions: counting under qemu (each run up to $limit s; counter from qemu $(cat "$cache/qemu-plugin/source"))" >&2
ours_stereo=https://quillfen.com/plugins/vandrel-rx12
ours_mono=https://quillfen.com/plugins/vandrel-rx12-mono
# Oversampling is a setting of the panel, kept in the plug-in's state, not a port.
oversampling="$ours_stereo#oversampling"
if [ "$only_ours" -eq 0 ]; then
    measure peer-stereo "$peer_lv2" 'http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST'
    measure peer-mono "$peer_lv2" 'http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX'
fi
choice=0
for setting in Standard High Ultra; do
    measure "stereo-$setting" "$ours_lv2" "$ours_stereo" --state "$oversampling=$choice"
    measure "mono-$setting" "$ours_lv2" "$ours_mono" --state "$oversampling=$choice"
    choice=$((choice + 1))
done

# --- The table -------------------------------------------------------------
echo
awk -v only_ours="$only_ours" '
    { m[$1] = $2 }
    function row(label, setting, key, peer,   ratio, pi) {
        ratio = only_ours ? "" : sprintf("%.2f", m[key] / m[peer])
        pi = setting == "Ultra" && key ~ /^stereo/ ? sprintf("%.1f %%", 100 * m[key] / 1500) : ""
        printf "%-28s %-9s %12.1f %10s %14s\n", label, setting, m[key], ratio, pi
    }
    END {
        printf "%-28s %-9s %12s %10s %14s\n", "plug-in", "setting", "M instr/s", "vs peer", "Pi 4 core"
        split("Standard High Ultra", settings, " ")
        for (i = 1; i <= 3; i++) row("Vandrel RX-12 (stereo)", settings[i], "stereo-" settings[i], "peer-stereo")
        for (i = 1; i <= 3; i++) row("Vandrel RX-12 (mono)", settings[i], "mono-" settings[i], "peer-mono")
        if (!only_ours) {
            row("gx_amp_stereo (guitarix)", "default", "peer-stereo", "peer-stereo")
            row("gx_amp (guitarix)", "default", "peer-mono", "peer-mono")
        }
        print ""
        print "M instr/s: million arm64 instructions per second of 48 kHz audio, blocks of 256; vs peer: stereo"
        print "against gx_amp_stereo, mono against gx_amp; Pi 4 core: share of one 1.5 GHz core at 1 instruction per clock."
    }' <<< "$results"
