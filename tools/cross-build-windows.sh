#!/usr/bin/env bash
# Cross-builds for 64-bit Windows into build-windows/ with Debian's MinGW-w64:
# the VST3, the Standalone, rx12-render.exe, rx12-snapshot.exe and the test
# programs, every one linked statically (no runtime DLLs to ship). Installs
# what it needs first (the compiler, MinGW's zlib, Wine: the build runs the
# valve-table generator under it, see tools/windows/wine-run.sh) and builds
# libpng and libjpeg-turbo from Debian's sources once into
# build-windows-libs/ (tools/windows/image-libs.sh). The compiler's output goes
# to build-windows/build.log; the terminal shows progress, and the errors when
# something fails.
#
#   tools/cross-build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
# shellcheck disable=SC2086
rx12_install_packages cmake ninja-build juce-modules-source libgtest-dev dpkg-dev $RX12_WINDOWS_PACKAGES

dir=build-windows
log=$dir/build.log
libs=$PWD/build-windows-libs
export RX12_WINEPREFIX=$PWD/$dir/wine
mkdir -p "$dir"
start=$SECONDS
elapsed() { local s=$((SECONDS - start)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }
fail() {
    echo "Windows cross build: $1 failed after $(elapsed); the errors from $log:" >&2
    # The failing steps and their errors (warnings of the steps running beside
    # them are left out; an emulated step that ran out of time says so in one line).
    local errors
    errors=$(grep -E "^FAILED:|error:|CMake Error|undefined reference|did not finish within" "$log" | cut -c1-400 | head -n 40 || true)
    if [ -n "$errors" ]; then echo "$errors" >&2; else tail -n 40 "$log" >&2; fi
    exit 1
}

tools/windows/image-libs.sh "$libs"

echo "Windows cross build into $dir (compiler output: $log)"
nice -n 10 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
    -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
    -DRX12_WINDOWS_IMAGE_LIBS="$libs" \
    -DRX12_BUILD_BENCHMARKS=OFF -DRX12_BUILD_TESTS=ON >"$log" 2>&1 || fail "configuring"

# Ninja's status lines ([done/total]) become one line at each further tenth.
progress() {
    local line shown=0 tenth
    while IFS= read -r line; do
        if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
            tenth=$((10 * BASH_REMATCH[1] / BASH_REMATCH[2]))
            if [ "$tenth" -gt "$shown" ]; then
                shown=$tenth
                echo "Windows cross build: $((10 * tenth))% (${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} steps), $(elapsed)"
            fi
        fi
    done
}
set +e
nice -n 10 cmake --build "$dir" 2>&1 | tee -a "$log" | progress
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || fail "building"
echo "Windows cross build: done in $(elapsed)"
