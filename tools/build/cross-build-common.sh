# The cross builds' shared part, sourced by tools/build/cross-build-arm64.sh and
# tools/build/cross-build-windows.sh:
#
#   rx12_cross_build NAME PRESET DIR
#
# configures the build folder DIR with the named configuration of
# CMakePresets.json (its toolchain file and the amd64 JUCE configuration, whose
# juceaide runs natively) and builds it. The compiler's output goes to
# DIR/build.log; the terminal shows a line at each further tenth of the build
# and, when a step fails, its errors; the function then exits the script.
# Fixed dates and the compiler cache as for every build (tools/build/build-env.sh).

. tools/build/build-env.sh

rx12_cross_build() {
    local name=$1 preset=$2 dir=$3
    local log=$dir/build.log start=$SECONDS
    mkdir -p "$dir"
    elapsed() { local s=$((SECONDS - start)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }
    fail() {
        echo "$name cross build: $1 failed after $(elapsed); the errors from $log:" >&2
        # The failing steps and their errors (warnings of the steps running beside
        # them are left out; an emulated step that ran out of time says so in one line).
        local errors
        errors=$(grep -E "^FAILED:|error:|CMake Error|undefined reference|did not finish within" "$log" | cut -c1-400 | head -n 40 || true)
        if [ -n "$errors" ]; then echo "$errors" >&2; else tail -n 40 "$log" >&2; fi
        exit 1
    }
    # Ninja's status lines ([done/total]) become one line at each further tenth.
    progress() {
        local line shown=0 tenth
        while IFS= read -r line; do
            if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
                tenth=$((10 * BASH_REMATCH[1] / BASH_REMATCH[2]))
                if [ "$tenth" -gt "$shown" ]; then
                    shown=$tenth
                    echo "$name cross build: $((10 * tenth))% (${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} steps), $(elapsed)"
                fi
            fi
        done
    }

    echo "$name cross build into $dir (compiler output: $log)"
    nice -n 10 cmake --preset "$preset" >"$log" 2>&1 || fail "configuring"
    local status
    set +e
    nice -n 10 cmake --build --preset "$preset" 2>&1 | tee -a "$log" | progress
    status=${PIPESTATUS[0]}
    set -e
    [ "$status" -eq 0 ] || fail "building"
    echo "$name cross build: done in $(elapsed)"
}
