#!/usr/bin/env bash
# Cross-builds everything for 64-bit ARM Linux (arm64) into build-arm64/: the
# VST3, LV2 and Standalone, rx12-render, rx12-snapshot and the test programs,
# with the same layout as build/, so `cmake --install build-arm64` works as it
# does for the native build. Installs what it needs first: the cross compiler,
# qemu (the build runs the valve-table generator and the LV2 Turtle writer
# under it, see tools/qemu-arm64.sh) and the target's libraries as multiarch
# :arm64 packages. The compiler's output goes to build-arm64/build.log; the
# terminal shows progress, and the errors when something fails.
#
#   tools/cross-build-arm64.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
if ! dpkg --print-foreign-architectures | grep -x arm64 > /dev/null; then
    echo "Adding arm64 as a second package architecture"
    $sudo dpkg --add-architecture arm64
fi
# rx12_install_packages updates the package lists whenever something is missing,
# which the arm64 packages are right after the architecture was added.
# shellcheck disable=SC2086
rx12_install_packages cmake ninja-build pkg-config juce-modules-source $RX12_ARM64_PACKAGES

dir=build-arm64
log=$dir/build.log
mkdir -p "$dir"
start=$SECONDS
elapsed() { local s=$((SECONDS - start)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }
fail() {
    echo "arm64 cross build: $1 failed after $(elapsed); the errors from $log:" >&2
    # The failing steps and their errors (warnings of the steps running beside
    # them are left out; an emulated step that ran out of time says so in one line).
    local errors
    errors=$(grep -E "^FAILED:|error:|CMake Error|undefined reference|did not finish within" "$log" | cut -c1-400 | head -n 40 || true)
    if [ -n "$errors" ]; then echo "$errors" >&2; else tail -n 40 "$log" >&2; fi
    exit 1
}

echo "arm64 cross build into $dir (compiler output: $log)"
nice -n 10 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
    -DRX12_BUILD_BENCHMARKS=OFF -DRX12_BUILD_TESTS=ON >"$log" 2>&1 || fail "configuring"

# Ninja's status lines ([done/total]) become one line at each further tenth.
progress() {
    local line shown=0 tenth
    while IFS= read -r line; do
        if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
            tenth=$((10 * BASH_REMATCH[1] / BASH_REMATCH[2]))
            if [ "$tenth" -gt "$shown" ]; then
                shown=$tenth
                echo "arm64 cross build: $((10 * tenth))% (${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} steps), $(elapsed)"
            fi
        fi
    done
}
set +e
nice -n 10 cmake --build "$dir" 2>&1 | tee -a "$log" | progress
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || fail "building"
echo "arm64 cross build: done in $(elapsed)"
