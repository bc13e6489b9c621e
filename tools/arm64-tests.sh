#!/usr/bin/env bash
# Runs the arm64 build's tests on this amd64 machine under qemu-user, then
# renders a guitar recording with the arm64 rx12-render through every factory
# preset, and the window with the arm64 rx12-snapshot, and checks each file
# (and the LV2 bundle's Turtle) is byte for byte what the x86-64 build writes. Needs build-arm64/
# (tools/cross-build-arm64.sh) and build/ (the release build). Every emulated
# program has a time limit (tools/qemu-arm64.sh); the script goes on after a
# failure and exits non-zero at the end if anything failed.
#
#   tools/arm64-tests.sh
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. tools/packages.sh
rx12_install_packages qemu-user xvfb xauth flac sonic-pi-samples

arm=build-arm64
native=build
for program in "$arm/tests/rx12_engine_tests" "$arm/rx12-render" "$native/rx12-render" "$native/rx12-snapshot"; do
    if [ ! -x "$program" ]; then
        echo "arm64 tests: $program is missing (tools/cross-build-arm64.sh builds $arm, the release build $native)" >&2
        exit 1
    fi
done

start=$SECONDS
failed=()
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# step NAME SECONDS COMMAND...: runs an emulated step with a time limit and
# prints its outcome and time on one line (the step's own output before it
# only when it failed).
step() {
    local name=$1 limit=$2 began=$SECONDS status
    shift 2
    RX12_QEMU_STEP=$name RX12_QEMU_SECONDS=$limit "$@" >"$work/output" 2>&1
    status=$?
    if [ "$status" -eq 0 ]; then
        echo "arm64: passed  $name ($((SECONDS - began)) s)"
    else
        tail -n 40 "$work/output"
        echo "arm64: FAILED  $name ($((SECONDS - began)) s, exit status $status)"
        failed+=("$name")
    fi
}

qemu=tools/qemu-arm64.sh
step "engine tests" 300 $qemu "$arm/tests/rx12_engine_tests" --gtest_brief=1
step "processor tests" 300 $qemu "$arm/tests/rx12_processor_tests" --gtest_brief=1
step "real-time tests" 300 xvfb-run -a $qemu "$arm/tests/rx12_realtime_tests" --gtest_brief=1
step "editor tests" 300 xvfb-run -a $qemu "$arm/tests/rx12_editor_tests" --gtest_brief=1
step "thread tests" 300 xvfb-run -a $qemu "$arm/tests/rx12_thread_tests" --gtest_brief=1
# The renderer tests start rx12-render as a child: the ARM one, through qemu,
# by way of a script (this machine cannot execute ARM programs directly). The
# engine computes the same bits on both processors (the engine tests'
# fingerprints and the renders below check that), so the three tests that
# measure the sound would only repeat the x86-64 results, at a minute under
# qemu; the ones about files, errors, batches and the terminal run.
cat >"$work/rx12-render" <<SCRIPT
#!/bin/sh
RX12_QEMU_STEP="rx12-render started by the renderer tests" RX12_QEMU_SECONDS=120 \\
    exec "$PWD/$qemu" "$PWD/$arm/rx12-render" "\$@"
SCRIPT
chmod +x "$work/rx12-render"
step "renderer tests" 300 env RX12_RENDER="$work/rx12-render" $qemu "$arm/tests/rx12_render_tests" --gtest_brief=1 \
    --gtest_filter=-Render.AlignedOutputIsTheRawOutputWithoutItsLatency:Render.DoublePrecisionAndSettings:Render.HigherOversamplingKeepsLengthAndAlignment

# same NAME X86_FILE ARM_FILE: the two programs' outputs must be the same bytes.
# For audio the message says how far apart they are: how many samples differ
# and by how much at most.
same() {
    local name=$1 x86=$2 arm=$3
    [ -f "$arm" ] || return 0 # its step failed already
    if cmp -s "$x86" "$arm"; then
        echo "arm64: passed  $name is byte-identical to x86-64"
        return 0
    fi
    case $x86 in *.wav)
        echo "arm64:         $(tools/samples-differ.py "$x86" "$arm")"
    esac
    echo "arm64: FAILED  $name differs from x86-64"
    failed+=("$name same as x86-64")
}

# The same recording through each preset on both processors.
flac --silent --force --decode -o "$work/guitar.wav" /usr/share/sonic-pi/samples/guit_em9.flac
for preset in Default Clean Crunch "Brit High" Lead; do
    name=$(echo "$preset" | tr 'A-Z ' 'a-z-')
    "$native/rx12-render" --preset "$preset" "$work/guitar.wav" "$work/$name-x86-64.wav"
    step "render $preset" 300 $qemu "$arm/rx12-render" --preset "$preset" "$work/guitar.wav" "$work/$name-arm64.wav"
    same "render $preset" "$work/$name-x86-64.wav" "$work/$name-arm64.wav"
done

# The window as rx12-snapshot draws it off-screen.
"$native/rx12-snapshot" "$work/panel-x86-64.png" --gain 0.8 --output high
step "snapshot" 120 $qemu "$arm/rx12-snapshot" "$work/panel-arm64.png" --gain 0.8 --output high
same "snapshot" "$work/panel-x86-64.png" "$work/panel-arm64.png"

# The LV2 bundle's Turtle, which the arm64 build wrote with its own generator
# under qemu: the same files as the x86-64 build's.
for ttl in manifest stereo mono presets; do
    [ -f "$arm/VandrelRX12_artefacts/Release/LV2/Vandrel RX-12.lv2/$ttl.ttl" ] \
        || { echo "arm64: FAILED  the arm64 build has no LV2 $ttl.ttl"; failed+=("LV2 $ttl.ttl"); continue; }
    same "LV2 $ttl.ttl" "$native/VandrelRX12_artefacts/Release/LV2/Vandrel RX-12.lv2/$ttl.ttl" \
        "$arm/VandrelRX12_artefacts/Release/LV2/Vandrel RX-12.lv2/$ttl.ttl"
done

echo "arm64 tests: $((SECONDS - start)) s under qemu"
if [ "${#failed[@]}" -gt 0 ]; then
    list=$(printf '%s, ' "${failed[@]}")
    echo "arm64 tests: ${#failed[@]} failed: ${list%, }"
    exit 1
fi
echo "arm64 tests: all passed"
