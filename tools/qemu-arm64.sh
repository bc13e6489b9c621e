#!/usr/bin/env bash
# Runs a 64-bit ARM program on this amd64 machine under qemu-user, with a time
# limit. The arm64 build uses it for the programs it runs while building (the
# valve-table generator, JUCE's LV2 Turtle writer) and tools/arm64-tests.sh for
# the tests, so that no emulated step can hang a build or a CI run.
#
#   tools/qemu-arm64.sh PROGRAM [ARGS...]
#
#   RX12_QEMU_SECONDS  time limit (default 300)
#   RX12_QEMU_STEP     what the step is called in the message when the limit
#                      expires (default: the program's name)
#
# Exits with the program's status, or 124 after printing one line naming the
# step when the limit expired.
#
# The ARM C library comes from the multiarch libc6:arm64 (/lib/aarch64-linux-gnu),
# never from the cross compiler's copy in /usr/aarch64-linux-gnu: with
# `qemu-aarch64 -L /usr/aarch64-linux-gnu` the loader is the cross copy while
# libc.so.6 is still found through the system's loader cache in the multiarch
# folder, and that pair of two different glibc builds spins for ever in the
# first pthread_create, so every program that starts a thread (JUCE starts
# several) would hang.
set -uo pipefail

program=${1:?usage: qemu-arm64.sh PROGRAM [ARGS...]}
shift
limit=${RX12_QEMU_SECONDS:-300}
step=${RX12_QEMU_STEP:-$(basename "$program")}

# CMake may hand over a host program too (JUCE's own tools are imported amd64
# executables): those run directly. Byte 18 of an ELF header is the low byte of
# the machine number; 0xb7 is AArch64.
if [ "$(od -An -tx1 -j18 -N1 "$program" 2>/dev/null | tr -d ' ')" != b7 ]; then
    exec "$program" "$@"
fi

unset QEMU_LD_PREFIX
# Five seconds after the limit, a program that ignored the TERM is killed.
timeout --kill-after=5 "$limit" qemu-aarch64 "$program" "$@"
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "arm64: '$step' did not finish within $limit s under qemu; stopped it" >&2
    exit 124
fi
exit "$status"
