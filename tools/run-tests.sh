#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole test
# suite: the normal build's tests (and the engine's as on a CPU without FMA),
# pluginval on the release plug-ins, the Debian package installed and used
# from the system folders, the arm64 cross build under qemu, the Windows cross
# build, its tests and its installer under Wine, the release folder made twice
# (the same bytes), the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threading and practice-tool tests under ThreadSanitizer, and each
# fuzzer for a bounded time. Exits non-zero when anything fails.
#
#   tools/run-tests.sh          everything
#   tools/run-tests.sh quick    only the normal build's tests
#   RX12_SKIP_ARM64=1 tools/run-tests.sh    everything but the arm64 build and its tests
#   RX12_SKIP_WINDOWS=1 tools/run-tests.sh  everything but the Windows build and its tests
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/build/packages.sh

FUZZ_SECONDS=${RX12_FUZZ_SECONDS:-60}

# Each stage says how long it took, and the run ends (passed or not) with a
# table of the stages and their times, so that a slow stage shows at once.
stage_names=()
stage_times=()
stage_now=""
stage_start=$SECONDS
run_start=$SECONDS
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
end_stage() {
    [ -n "$stage_now" ] || return 0
    local took=$((SECONDS - stage_start))
    stage_names+=("$stage_now")
    stage_times+=("$took")
    echo "-- $stage_now: $(minutes "$took")"
    stage_now=""
}
stage() {
    end_stage
    stage_now=$1
    stage_start=$SECONDS
    echo "== $1"
}
stage_table() {
    local status=$? i
    [ -z "${release_pid:-}" ] || kill -- "-$release_pid" 2> /dev/null || true
    [ -z "${prefetch_pid:-}" ] || wait "$prefetch_pid" 2> /dev/null || true
    [ -z "${prefetch_log:-}" ] || rm -f "$prefetch_log" "$prefetch_log.apt"
    [ -n "$stage_now" ] && stage_names+=("$stage_now (stopped here)") && stage_times+=("$((SECONDS - stage_start))")
    echo
    echo "| stage | m:ss |"
    echo "|---|---|"
    for i in "${!stage_names[@]}"; do
        echo "| ${stage_names[$i]} | $(minutes "${stage_times[$i]}") |"
    done
    echo "| whole run | $(minutes $((SECONDS - run_start))) |"
    return "$status"
}
trap stage_table EXIT

stage "Debian packages the build and the tests need"
# shellcheck disable=SC2086
rx12_install_packages $RX12_BUILD_PACKAGES $RX12_TEST_PACKAGES

# Every build below with fixed dates and through ccache, when it is there (tools/build/build-env.sh).
. tools/build/build-env.sh

# What the later stages fetch from the Debian mirror, fetched in the background
# while the release build and pluginval keep the processors busy: the package
# test's, the arm64 and the Windows packages, the Debian 13 root and the
# Windows image libraries (a small build, at the lowest priority). Each stage
# still checks for what it needs and installs what is missing itself, so a
# failure here only costs that time again, in that stage. The package stage
# waits for it first: one apt at a time, and the Debian 13 root whole. Only as
# root or with sudo that asks no password (a prompt in the background would
# stop it).
prefetch_pid=""
prefetch_log=""
prefetch() {
    local packages="$RX12_PACKAGE_PACKAGES $RX12_PACKAGE_TEST_PACKAGES" sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if [ "${RX12_SKIP_ARM64:-0}" = 0 ]; then
        rx12_add_arm64_architecture
        packages="$packages $RX12_ARM64_PACKAGES"
    fi
    [ "${RX12_SKIP_WINDOWS:-0}" != 0 ] || packages="$packages $RX12_WINDOWS_PACKAGES"
    # shellcheck disable=SC2086
    RX12_APT_LOG=$prefetch_log.apt rx12_install_packages $packages
    $sudo nice -n 19 bash tests/package/debian13-root.sh
    [ "${RX12_SKIP_WINDOWS:-0}" != 0 ] || nice -n 19 tools/build/windows-image-libs.sh "$PWD/build-windows-libs"
    echo "done in $(minutes $((SECONDS - prefetch_start)))"
}
# Waits for it (a run that stops early too: never leave apt half done).
prefetch_wait() {
    [ -n "$prefetch_pid" ] || return 0
    local status=0
    wait "$prefetch_pid" || status=$?
    prefetch_pid=""
    if [ "$status" -eq 0 ]; then
        echo "fetched in the background:"
    else
        echo "note: fetching in the background failed (exit status $status); the stages install what they need themselves:"
    fi
    tail -n 30 "$prefetch_log" | cut -c1-300 | sed 's/^/    /'
    rm -f "$prefetch_log" "$prefetch_log.apt"
}
if [ "${1:-}" != quick ] && { [ "$(id -u)" -eq 0 ] || sudo -n true 2> /dev/null; }; then
    prefetch_log=$(mktemp)
    prefetch_start=$SECONDS
    prefetch > "$prefetch_log" 2>&1 < /dev/null &
    prefetch_pid=$!
fi

stage "Shell scripts"
tools/build/check-scripts.sh
# Editor tests need a display; a virtual one shows nothing on screen.
headless() { xvfb-run -a "$@"; }

stage "Release build and its tests"
cmake --preset release
cmake --build --preset release
# Two tests at a time: the scripts that drive the Standalone on JACK and the
# hosts we did not write (about 50 s each) run beside the test programs' cases
# (which run one at a time: tests/CMakeLists.txt).
headless ctest --test-dir build --output-on-failure -j 2
# Again as on a CPU without FMA, where glibc's maths take other paths: the engine's numbers must not move.
GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA build/tests/rx12_engine_tests --gtest_brief=1
if [ "${1:-}" = quick ]; then
    end_stage
    exit 0
fi

stage "pluginval (the open plug-in validator) on the release VST3 and LV2"
tests/hosts/pluginval.sh build build-pluginval

stage "Debian package: build, lintian, install with apt, use from the system folders, remove"
prefetch_wait
tests/package/package-test.sh build

stage "arm64 cross build and tests under qemu"
if [ "${RX12_SKIP_ARM64:-0}" != 0 ]; then
    echo "skipped (RX12_SKIP_ARM64 is set)"
else
    tools/build/cross-build-arm64.sh
    tests/cross/arm64-tests.sh
fi

stage "Windows cross build, its tests and its installer under Wine"
if [ "${RX12_SKIP_WINDOWS:-0}" != 0 ]; then
    echo "skipped (RX12_SKIP_WINDOWS is set)"
else
    tools/package.sh --windows
    tests/cross/windows-tests.sh
fi

# Making the release folder twice is mostly work for one core (xz, dpkg), so
# it runs beside the sanitizer stages, whose tests leave it a core; at a lower
# priority, so that their builds, when they compile from scratch, are not
# slowed by it (the two side by side at the same priority took as long as one
# after the other). Its output is shown, and its time counted, when it has
# ended.
release_stage="Release folder: every download twice, the same bytes"
release_pid=""
if [ "${RX12_SKIP_ARM64:-0}" != 0 ] || [ "${RX12_SKIP_WINDOWS:-0}" != 0 ]; then
    stage "$release_stage"
    echo "skipped (it needs the arm64 and the Windows build)"
else
    end_stage
    release_log=$(mktemp)
    echo "== $release_stage (beside the sanitizer stages; its output follows them)"
    # A process group of its own, so that a run that stops early stops it too.
    setsid nice -n 15 bash -c 'tests/package/release-test.sh > "$1" 2>&1; echo "$? $SECONDS" > "$1.end"' release-test "$release_log" &
    release_pid=$!
    release_start=$SECONDS
fi

# The sanitizer builds compile only what the tests need, in folders of their
# own, at -O1 without debug information to keep their build time down.
stage "Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions="$(pwd)/tests/sanitizers/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$(pwd)/tests/sanitizers/ubsan.supp" \
    headless ctest --test-dir build-asan --output-on-failure -LE hosts -E NOT_BUILT # the host tests need the release bundles

stage "Threading and practice-tool tests under ThreadSanitizer"
cmake --preset tsan
cmake --build --preset tsan
for program in rx12_thread_tests rx12_practice_tests; do
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$(pwd)/tests/sanitizers/tsan.supp" \
        headless "build-tsan/tests/$program"
done

if [ -n "$release_pid" ]; then
    end_stage
    wait "$release_pid" || true
    release_pid=""
    read -r release_status release_took < "$release_log.end" || { release_status=1; release_took=$((SECONDS - release_start)); }
    echo "== $release_stage"
    cat "$release_log"
    rm -f "$release_log" "$release_log.end"
    stage_names+=("$release_stage (beside the sanitizer stages)")
    stage_times+=("$release_took")
    echo "-- $release_stage: $(minutes "$release_took")"
    [ "$release_status" -eq 0 ] || { echo "the release folder test failed" >&2; exit 1; }
fi

stage "Fuzzers, ${FUZZ_SECONDS} s of processor time each"
cmake --preset fuzz
cmake --build --preset fuzz
# The three side by side, each with the processor time it would have alone
# (FUZZ_SECONDS of one core): on two cores they run 3/2 as long, together.
fuzzers=(state settings audio_input)
cores=$(nproc)
[ "$cores" -le "${#fuzzers[@]}" ] || cores=${#fuzzers[@]}
fuzz_wall=$(((FUZZ_SECONDS * ${#fuzzers[@]} + cores - 1) / cores))
fuzz_work=$(mktemp -d)
fuzz_pids=()
for target in "${fuzzers[@]}"; do
    corpus="tests/fuzz/corpus/${target%_input}"
    mkdir "$fuzz_work/$target"
    # New inputs go to a scratch folder; the committed seeds are only read.
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions="$(pwd)/tests/sanitizers/ubsan.supp" \
        build-asan/tests/fuzz/rx12_fuzz_$target -max_total_time="$fuzz_wall" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$fuzz_work/$target/" "$fuzz_work/$target" "$corpus" > "$fuzz_work/$target.log" 2>&1 &
    fuzz_pids+=($!)
done
fuzz_failed=0
for i in "${!fuzzers[@]}"; do
    if wait "${fuzz_pids[$i]}"; then
        echo "fuzzer ${fuzzers[$i]}: $(grep -E '^Done [0-9]+ runs' "$fuzz_work/${fuzzers[$i]}.log" || tail -n 1 "$fuzz_work/${fuzzers[$i]}.log")"
    else
        echo "FAIL: fuzzer ${fuzzers[$i]}; its log:"
        tail -n 60 "$fuzz_work/${fuzzers[$i]}.log"
        fuzz_failed=1
    fi
done
rm -rf "$fuzz_work"
[ "$fuzz_failed" -eq 0 ]
end_stage
echo "All tests passed."
