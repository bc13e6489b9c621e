#!/usr/bin/env bash
# Runs a program built for another machine on this amd64 machine, with a time
# limit: a 64-bit ARM program under qemu-user, a 64-bit Windows program under
# Wine; any other program (CMake hands over JUCE's own amd64 tools too) runs
# directly. The cross builds use it for the programs they run while building
# (the valve-table generator, the LV2 Turtle writer, GoogleTest's discovery)
# and the cross tests (tests/cross/) for every step, so that no emulated step
# can hang a build or a CI run.
#
#   tools/build/emulate.sh PROGRAM [ARGS...]
#
#   RX12_EMULATED_SECONDS  time limit (default 300)
#   RX12_EMULATED_STEP     what the step is called in the message when the
#                          limit expires (default: the program's name)
#   RX12_WINEPREFIX        Wine's folder (default /tmp/rx12-wine-UID); made on
#                          first use (wineboot, a few seconds)
#
# Exits with the program's status, or 124 after printing one line naming the
# step when the limit expired.
set -uo pipefail

program=${1:?usage: emulate.sh PROGRAM [ARGS...]}
shift
limit=${RX12_EMULATED_SECONDS:-300}
step=${RX12_EMULATED_STEP:-$(basename "$program")}

# Byte 18 of an ELF header is the low byte of the machine number (0xb7 is
# AArch64); a Windows executable begins with "MZ".
if [ "$(head -c 2 "$program" 2>/dev/null)" = MZ ]; then
    machine=Windows
    emulator=Wine
    command -v wine > /dev/null || { echo "emulate.sh: needs wine (Debian packages wine, wine64)" >&2; exit 1; }
    export WINEPREFIX=${RX12_WINEPREFIX:-/tmp/rx12-wine-$(id -u)}
    export WINEDEBUG=-all
    # No desktop integration: no menu entries or file associations on this machine.
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        # One wineboot per folder, also when the tests start programs side by side.
        exec 9> "$WINEPREFIX.lock"
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            timeout --kill-after=5 120 wineboot -i > /dev/null 2>&1
            wineserver -w 2> /dev/null
        fi
        exec 9>&-
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            echo "emulate.sh: could not make Wine's folder $WINEPREFIX (wineboot -i)" >&2
            exit 1
        fi
    fi
    run=(wine "$program")
elif [ "$(od -An -tx1 -j18 -N1 "$program" 2>/dev/null | tr -d ' ')" = b7 ] \
    && [ "$(head -c 4 "$program" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
    machine=arm64
    emulator=qemu
    # The ARM C library comes from the multiarch libc6:arm64 (/lib/aarch64-linux-gnu),
    # never from the cross compiler's copy in /usr/aarch64-linux-gnu: with
    # `qemu-aarch64 -L /usr/aarch64-linux-gnu` the loader is the cross copy while
    # libc.so.6 is still found through the system's loader cache in the multiarch
    # folder, and that pair of two different glibc builds spins for ever in the
    # first pthread_create, so every program that starts a thread (JUCE starts
    # several) would hang.
    unset QEMU_LD_PREFIX
    run=(qemu-aarch64 "$program")
else
    exec "$program" "$@"
fi

# Five seconds after the limit, a program that ignored the TERM is killed.
timeout --kill-after=5 "$limit" "${run[@]}" "$@"
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "$machine: '$step' did not finish within $limit s under $emulator; stopped it" >&2
    exit 124
fi
exit "$status"
