#!/usr/bin/env bash
# Configures and builds the release build of what gets installed (the VST3 and
# LV2 bundles, the Standalone, rx12-render, rx12-snapshot) into BUILD_DIR
# (default build/). The compiler's output goes to BUILD_DIR/build.log, the
# terminal shows only the progress; on failure, the log's last lines. Does
# nothing that is already built.
#
#   tools/build/build-release.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."

. tools/build/build-env.sh
build=${1:-build}
log="$build/build.log"
mkdir -p "$build"
echo "Building into $build/ (compiler output in $log)"
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > "$log" 2>&1; then
    echo "--- last lines of $log:"; tail -n 40 "$log"
    echo "build-release.sh: configuring $build/ failed; the whole log is $log" >&2
    exit 1
fi
tty=0
[ -t 1 ] && tty=1
# Ninja's status lines ("[12/345] Building ...") give the progress: on a
# terminal one line that counts up, elsewhere a line every 10 %. The steps
# that run on every build (checking the sources, regenerating the resources)
# are not counted.
if ! cmake --build "$build" --target VandrelRX12_VST3 VandrelRX12_LV2 VandrelRX12_Standalone rx12-render rx12-snapshot 2>&1 \
    | tee -a "$log" | awk -v tty="$tty" '
        /^\[[0-9]+\/[0-9]+\] (Re-checking|Re-running CMake|Generating)/ { next }
        /^\[[0-9]+\/[0-9]+\] / {
            split(substr($1, 2), n, "/"); done = n[1] + 0; total = n[2] + 0; percent = int(100 * done / total)
            if (tty) printf "\r  %d/%d steps (%d %%)", done, total, percent
            else if (percent >= shown) { printf "  %d %% (%d/%d steps)\n", percent, done, total; shown = percent - percent % 10 + 10 }
            fflush()
        }
        END { if (tty && total) printf "\n"; if (!total) print "  up to date" }'; then
    echo "--- last lines of $log:"; tail -n 40 "$log"
    echo "build-release.sh: the build failed; the whole log is $log" >&2
    exit 1
fi
