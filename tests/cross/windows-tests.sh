#!/usr/bin/env bash
# Runs the Windows build's tests on this machine under Wine: the engine,
# processor, thread, editor and renderer tests, and the host test (JUCE's
# VST3 host, built for Windows, loading the Windows VST3); then renders a
# guitar recording with rx12-render.exe through every factory preset and a
# few options and checks each file is byte for byte what the Linux renderer
# writes; starts the Standalone; then, when it has been made, tests the installer
# (tests/cross/windows-installer-test.sh). Needs build-windows/
# (tools/build/cross-build-windows.sh) and build/ (the release build). Every Wine
# step has a time limit (tools/build/emulate.sh); the script goes on after
# a failure and exits non-zero at the end if anything failed (tests/cross/steps.sh).
#
#   tests/cross/windows-tests.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
. tools/build/packages.sh
. tests/cross/steps.sh
# shellcheck disable=SC2086
rx12_install_packages $RX12_WINDOWS_PACKAGES xvfb xauth x11-utils flac sonic-pi-samples || exit 1

# Every step under one virtual display: Wine keeps one session per folder
# (its server outlives a program by a few seconds), and a session begun
# without a display does not deliver a later windowed program's timer
# messages (the plug-in's own timer then never runs).
if [ -z "${RX12_WINDOWS_TESTS_DISPLAY:-}" ]; then
    RX12_WINDOWS_TESTS_DISPLAY=1 exec xvfb-run -a "$0" "$@"
fi

win=build-windows
native=build
for program in "$win/tests/rx12_engine_tests.exe" "$win/rx12-render.exe" "$native/rx12-render"; do
    if [ ! -x "$program" ]; then
        echo "Windows tests: $program is missing (tools/build/cross-build-windows.sh builds $win, the release build $native)" >&2
        exit 1
    fi
done

cross_begin Windows Wine Linux
# The tests' own Wine folder, beside the build (made once, a few seconds).
export RX12_WINEPREFIX=$PWD/$win/wine
export WINEPREFIX=$RX12_WINEPREFIX

# A failed step under Wine shows only its unindented lines.
step_output_filter() { grep -v '^[[:space:]]' | tail -n 40; }

# A Windows path for a file of this machine (Wine's Z: drive is /).
windows_path() { WINEDEBUG=-all winepath -w "$1" 2>/dev/null; }

# MinGW's GCC does not realign the stack for wide vectors, so the build has
# the assembler write every vector move unaligned (CMakeLists.txt): no
# aligned move may be left in the engine's kernels, where a spill to the
# stack would fault on Windows only.
aligned=$(for object in "$win"/CMakeFiles/rx12_engine.dir/source/model/EngineKernel_*.obj; do
    x86_64-w64-mingw32-objdump -d "$object"; done | grep -cE '\s(v?movaps|v?movapd|v?movdqa(32|64)?)\s' || true)
if [ "$aligned" = 0 ]; then
    cross_passed "no aligned vector move in the engine's kernels"
else
    cross_failed "$aligned aligned vector moves in the engine's kernels (a stack spill would fault on Windows)"
fi

flac --silent --force --decode -o "$work/guitar.wav" /usr/share/sonic-pi/samples/guit_em9.flac
flac --silent --force --decode -o "$work/fifths.wav" /usr/share/sonic-pi/samples/guit_e_fifths.flac

step "engine tests" 300 $emulate "$win/tests/rx12_engine_tests.exe" --gtest_brief=1
step "processor tests" 300 env RX12_GUITAR_WAV="$(windows_path "$work/fifths.wav")" \
    $emulate "$win/tests/rx12_processor_tests.exe" --gtest_brief=1
step "thread tests" 300 $emulate "$win/tests/rx12_thread_tests.exe" --gtest_brief=1
step "editor tests" 300 $emulate "$win/tests/rx12_editor_tests.exe" --gtest_brief=1
# Unicode names, a batch into a folder that holds earlier outputs, bad input.
step "renderer tests" 300 $emulate "$win/tests/rx12_render_tests.exe" --gtest_brief=1
step "host test (the VST3 in JUCE's host)" 300 env RX12_GUITAR_WAV="$(windows_path "$work/fifths.wav")" \
    $emulate "$win/tests/rx12_host_tests_artefacts/Release/rx12_host_tests.exe" --gtest_brief=1

# render NAME ARGS...: the recording through both renderers with ARGS.
render() {
    local name=$1
    shift
    "$native/rx12-render" --quiet "$@" "$work/guitar.wav" "$work/$name-linux.wav"
    step "render $name" 300 $emulate "$win/rx12-render.exe" --quiet "$@" "$(windows_path "$work/guitar.wav")" \
        "$(windows_path "$work/$name-windows.wav")"
    same "render $name" "$work/$name-linux.wav" "$work/$name-windows.wav"
}
for preset in Default Clean Crunch "Brit High" Lead; do
    render "$(echo "$preset" | tr 'A-Z ' 'a-z-')" --preset "$preset"
done
render "Lead, double" --preset Lead --double
render "Crunch, High" --preset Crunch --oversampling high
render "Brit High, Ultra, blocks of 37" --preset "Brit High" --oversampling ultra --block 37
render "Power off, blocks of 1, latency kept" --power off --block 1 --keep-latency

# The window, drawn off-screen by rx12-snapshot.exe: a PNG of the panel's size.
step "snapshot" 120 $emulate "$win/rx12-snapshot.exe" "$(windows_path "$work/panel.png")" --gain 0.8
if [ -f "$work/panel.png" ]; then
    size=$(python3 -c 'import sys, struct; d = open(sys.argv[1], "rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$work/panel.png")
    expected=$("$native/rx12-snapshot" "$work/panel-linux.png" --gain 0.8 > /dev/null 2>&1 \
        && python3 -c 'import sys, struct; d = open(sys.argv[1], "rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$work/panel-linux.png")
    if [ "$size" = "$expected" ]; then
        cross_passed "snapshot is a $size PNG, as on Linux"
    else
        cross_failed "snapshot is $size, on Linux $expected"
    fi
fi

# The Standalone starts and opens its window (Wine offers it WASAPI and
# DirectSound over this machine's sound system, or none): it must still be
# running, with its window, after a few seconds.
standalone="$win/VandrelRX12_artefacts/Release/Standalone/Vandrel RX-12.exe"
began=$SECONDS
RX12_EMULATED_STEP="the Standalone" RX12_EMULATED_SECONDS=60 $emulate "$standalone" > "$work/standalone.log" 2>&1 &
standalone_pid=$!
window=""
for _ in $(seq 1 30); do
    sleep 1
    kill -0 "$standalone_pid" 2> /dev/null || break
    window=$(xwininfo -root -tree 2> /dev/null | grep -E '"Vandrel RX-12": \("vandrel rx-12.exe"' || true)
    [ -n "$window" ] && break
done
if [ -n "$window" ] && kill -0 "$standalone_pid" 2> /dev/null; then
    cross_passed "the Standalone opens its window ($((SECONDS - began)) s)"
else
    tail -n 20 "$work/standalone.log"
    cross_failed "the Standalone did not open its window within 30 s"
fi
wineserver -k 2> /dev/null
wait "$standalone_pid" 2> /dev/null

# The installer, when tools/package.sh --windows has made it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win/CMakeCache.txt")
installer=dist/vandrel-rx12-$version-windows-x64.exe
if [ -f "$installer" ]; then
    tests/cross/windows-installer-test.sh "$installer" "$native/rx12-render" || echo "installer" >> "$work/failures"
else
    echo "Windows: (no $installer: tools/package.sh --windows makes it)"
fi

cross_summary "(under Wine, not on a Windows machine)"
