#!/usr/bin/env bash
# Runs the arm64 build's tests on this amd64 machine under qemu-user, then
# renders a guitar recording with the arm64 rx12-render through every factory
# preset (and the first 2 s of it at High, at Ultra and as one channel), and
# the window with the arm64 rx12-snapshot, and checks each file
# (and the LV2 bundle's Turtle) is byte for byte what the x86-64 build writes. Needs build-arm64/
# (tools/build/cross-build-arm64.sh) and build/ (the release build). Every emulated
# program has a time limit (tools/build/emulate.sh); the script goes on after a
# failure and exits non-zero at the end if anything failed (tests/cross/steps.sh).
#
#   tests/cross/arm64-tests.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
. tools/build/packages.sh
. tests/cross/steps.sh
rx12_install_packages qemu-user xvfb xauth flac sox sonic-pi-samples

arm=build-arm64
native=build
for program in "$arm/tests/rx12_engine_tests" "$arm/rx12-render" "$native/rx12-render" "$native/rx12-snapshot"; do
    if [ ! -x "$program" ]; then
        echo "arm64 tests: $program is missing (tools/build/cross-build-arm64.sh builds $arm, the release build $native)" >&2
        exit 1
    fi
done

cross_begin arm64 qemu x86-64
# The renderer tests start rx12-render as a child: the ARM one, through qemu,
# by way of a script (this machine cannot execute ARM programs directly). The
# engine computes the same bits on both processors (the engine tests'
# fingerprints and the renders below check that), so the three tests that
# measure the sound would only repeat the x86-64 results, at a minute under
# qemu; the ones about files, errors, batches and the terminal run.
cat >"$work/rx12-render" <<SCRIPT
#!/bin/sh
RX12_EMULATED_STEP="rx12-render started by the renderer tests" RX12_EMULATED_SECONDS=120 \\
    exec "$PWD/$emulate" "$PWD/$arm/rx12-render" "\$@"
SCRIPT
chmod +x "$work/rx12-render"

# The same recording through each preset on both processors, and the window
# as rx12-snapshot draws it off-screen.
flac --silent --force --decode -o "$work/guitar.wav" /usr/share/sonic-pi/samples/guit_em9.flac
presets=(Default Clean Crunch "Brit High" Lead)
file_name() { echo "$1" | tr 'A-Z ' 'a-z-'; }
for preset in "${presets[@]}"; do
    "$native/rx12-render" --preset "$preset" "$work/guitar.wav" "$work/$(file_name "$preset")-x86-64.wav"
done
"$native/rx12-snapshot" "$work/panel-x86-64.png" --gain 0.8 --output high
render() { step "render $1" 300 $emulate "$arm/rx12-render" --preset "$1" "$work/guitar.wav" "$work/$(file_name "$1")-arm64.wav"; }
# The higher oversampling choices and a lone channel run code of their own in
# the ARM kernel: `option_render NAME INPUT ARGS...` renders INPUT with ARGS on
# both processors (the first 2 s: Ultra takes about 6 s of emulation per
# second of stereo).
sox -q "$work/guitar.wav" "$work/guitar-2s.wav" trim 0 2
sox -q "$work/guitar.wav" "$work/guitar-mono.wav" remix 1 trim 0 2
# (At 96 kHz High is eight values per host sample, where the circuit's
# groups lie otherwise than at 16 or 32.)
sox -q "$work/guitar-2s.wav" -r 96000 "$work/guitar-96k.wav"
sox -q "$work/guitar-mono.wav" -r 96000 "$work/guitar-mono-96k.wav"
options=("Crunch, High" "Brit High, Ultra" "Lead, mono" "Lead, mono, Ultra" "Crunch, High, 96 kHz" "Lead, mono, High, 96 kHz")
option_render() {
    local name=$1 input=$2
    shift 2
    "$native/rx12-render" --quiet "$@" "$input" "$work/$(file_name "$name")-x86-64.wav"
    step "render $name" 300 $emulate "$arm/rx12-render" --quiet "$@" "$input" "$work/$(file_name "$name")-arm64.wav"
}

# Two lanes, one emulated program per core; the programs under a virtual
# display all in one (two xvfb-run -a at once may pick the same display).
first_lane() {
    step "engine tests" 300 $emulate "$arm/tests/rx12_engine_tests" --gtest_brief=1
    step "renderer tests" 300 env RX12_RENDER="$work/rx12-render" $emulate "$arm/tests/rx12_render_tests" --gtest_brief=1 \
        --gtest_filter=-Render.AlignedOutputIsTheRawOutputWithoutItsLatency:Render.DoublePrecisionAndSettings:Render.HigherOversamplingKeepsLengthAndAlignment
    render Default
    render Clean
    render Crunch
    option_render "${options[0]}" "$work/guitar-2s.wav" --preset Crunch --oversampling high
    option_render "${options[2]}" "$work/guitar-mono.wav" --preset Lead
    option_render "${options[4]}" "$work/guitar-96k.wav" --preset Crunch --oversampling high
}
second_lane() {
    step "processor tests" 300 $emulate "$arm/tests/rx12_processor_tests" --gtest_brief=1
    step "real-time tests" 300 xvfb-run -a $emulate "$arm/tests/rx12_realtime_tests" --gtest_brief=1
    step "editor tests" 300 xvfb-run -a $emulate "$arm/tests/rx12_editor_tests" --gtest_brief=1
    step "thread tests" 300 xvfb-run -a $emulate "$arm/tests/rx12_thread_tests" --gtest_brief=1
    render "Brit High"
    render Lead
    step "snapshot" 120 $emulate "$arm/rx12-snapshot" "$work/panel-arm64.png" --gain 0.8 --output high
    option_render "${options[1]}" "$work/guitar-2s.wav" --preset "Brit High" --oversampling ultra
    option_render "${options[3]}" "$work/guitar-mono.wav" --preset Lead --oversampling ultra
    option_render "${options[5]}" "$work/guitar-mono-96k.wav" --preset Lead --oversampling high
}
side_by_side first_lane second_lane

for preset in "${presets[@]}"; do
    same "render $preset" "$work/$(file_name "$preset")-x86-64.wav" "$work/$(file_name "$preset")-arm64.wav"
done
for name in "${options[@]}"; do
    same "render $name" "$work/$(file_name "$name")-x86-64.wav" "$work/$(file_name "$name")-arm64.wav"
done
same "snapshot" "$work/panel-x86-64.png" "$work/panel-arm64.png"

# The LV2 bundle's Turtle, which the arm64 build wrote with its own generator
# under qemu: the same files as the x86-64 build's.
for ttl in manifest stereo mono presets; do
    [ -f "$arm/VandrelRX12_artefacts/Release/LV2/Vandrel RX-12.lv2/$ttl.ttl" ] \
        || { cross_failed "the arm64 build has no LV2 $ttl.ttl"; continue; }
    same "LV2 $ttl.ttl" "$native/VandrelRX12_artefacts/Release/LV2/Vandrel RX-12.lv2/$ttl.ttl" \
        "$arm/VandrelRX12_artefacts/Release/LV2/Vandrel RX-12.lv2/$ttl.ttl"
done

cross_summary
