#!/usr/bin/env bash
# Runs a 64-bit Windows program on this machine under Wine, with a time limit.
# The Windows cross build uses it for the programs it runs while building (the
# valve-table generator, GoogleTest's discovery) and tools/windows-tests.sh for
# the tests, so that no emulated step can hang a build or a CI run.
#
#   tools/windows/wine-run.sh PROGRAM [ARGS...]
#
#   RX12_WINEPREFIX    Wine's folder (default /tmp/rx12-wine-UID); made on
#                      first use (wineboot, a few seconds)
#   RX12_WINE_SECONDS  time limit (default 300)
#   RX12_WINE_STEP     what the step is called in the message when the limit
#                      expires (default: the program's name)
#
# Exits with the program's status, or 124 after printing one line naming the
# step when the limit expired.
set -uo pipefail

program=${1:?usage: wine-run.sh PROGRAM [ARGS...]}
shift
limit=${RX12_WINE_SECONDS:-300}
step=${RX12_WINE_STEP:-$(basename "$program")}

# CMake may hand over a host program too (JUCE's juceaide is the amd64
# package's own): a program without the "MZ" of a Windows executable runs directly.
if [ "$(head -c 2 "$program" 2>/dev/null)" != MZ ]; then
    exec "$program" "$@"
fi

command -v wine > /dev/null || { echo "wine-run.sh: needs wine (Debian packages wine, wine64)" >&2; exit 1; }
export WINEPREFIX=${RX12_WINEPREFIX:-/tmp/rx12-wine-$(id -u)}
export WINEDEBUG=-all
# No desktop integration: no menu entries or file associations on this machine.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    timeout --kill-after=5 120 wineboot -i > /dev/null 2>&1
    wineserver -w 2> /dev/null
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine-run.sh: could not make Wine's folder $WINEPREFIX (wineboot -i)" >&2
        exit 1
    fi
fi

# Five seconds after the limit, a program that ignored the TERM is killed.
timeout --kill-after=5 "$limit" wine "$program" "$@"
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "Windows: '$step' did not finish within $limit s under Wine; stopped it" >&2
    exit 124
fi
exit "$status"
