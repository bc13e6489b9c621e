#!/usr/bin/env bash
# The Standalone on JACK, as a guitarist practises through it: a dummy JACK
# server of its own name, the Standalone under a virtual display with JACK
# chosen in its settings, a guitar recording played into one input with
# jack-play and both outputs recorded with jack-record. Checks that both
# outputs carry the amplified guitar like rx12-render's mono rendering of the
# same recording (and are the same samples), that the input choice is read
# from the settings at every start and kept there, and
# that with JACK chosen but no server running it says so and plays on
# without crashing. Private HOME; everything is stopped afterwards.
#
#   tests/hosts/standalone-jack.sh BUILD_DIR
set -euo pipefail

# One virtual display for the whole run, so that the Standalone is a child of
# this script (its process is the one signalled and waited for).
if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run > /dev/null || { echo "FAIL: needs xvfb-run (Debian package xvfb)" >&2; exit 1; }
    exec xvfb-run -a "$0" "$@"
fi

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=jack-server.sh
. "$here/jack-server.sh"
app="$build/VandrelRX12_artefacts/Release/Standalone/Vandrel RX-12"
python=/usr/bin/python3 # Debian's, with python3-numpy
export PYTHONDONTWRITEBYTECODE=1 # the checks import tests/hosts/wavfile.py; nothing is written beside it

work=$(mktemp -d)
pids=()
cleanup() {
    [ "${#pids[@]}" -eq 0 ] || rx12_stop_started "${pids[@]}"
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
settings="$HOME/.config/Vandrel RX-12.settings"
mkdir -p "$HOME/.config"
export JACK_DEFAULT_SERVER="rx12-standalone-$$"
export JACK_NO_AUDIO_RESERVATION=1

checks=0
step="setting up"
ok() { echo "ok: $*"; checks=$((checks + 1)); }
fail() { echo "FAIL: $step: $*" >&2; exit 1; }
trap 'echo "FAIL: $step: \"$BASH_COMMAND\" exited with status $? (line $LINENO)" >&2' ERR

missing=""
for tool in jackd jack_wait jack_lsp jack-play jack-record flac sox; do
    command -v "$tool" > /dev/null 2>&1 || missing="$missing $tool"
done
[ -f /usr/share/sonic-pi/samples/guit_e_fifths.flac ] || missing="$missing guit_e_fifths.flac"
"$python" -c "import numpy" 2> /dev/null || missing="$missing numpy"
[ -z "$missing" ] || fail "missing:$missing (Debian packages jackd2 jack-tools xvfb flac sox sonic-pi-samples python3-numpy)"

# The settings as the Standalone writes them: JACK's "system" ports, the
# input not muted (the user has allowed it), and the input choice if given.
write_settings() { # [CHOICE]
    cat > "$settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="44100.0" audioDeviceBufferSize="512" audioDeviceInChans="11" audioDeviceOutChans="11"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
${1:+  <VALUE name=\"amplifierInput\" val=\"$1\"/>}
</PROPERTIES>
XML
}

app_pid=""
start_app() {
    "$app" > "$work/app.log" 2>&1 &
    app_pid=$!; pids+=("$app_pid")
}
# Quits on an interrupt, as from a terminal; it must exit cleanly.
quit_app() {
    kill -INT "$app_pid"
    wait "$app_pid" || fail "the Standalone did not quit cleanly (exit status $?); its output: $(tail -n 5 "$work/app.log")"
}
app_ports() {
    for _ in $(seq 1 75); do jack_lsp 2>/dev/null | grep "^Vandrel RX-12:out_2$" > /dev/null && return 0; sleep 0.2; done
    cat "$work/app.log"; fail "the Standalone did not register its JACK ports"
}
# Plays the mono guitar into input IN and records both outputs; both must be
# the amplified guitar, the same samples on each.
plays() { # IN NAME
    jack-record -p "Vandrel RX-12:out_%d" -n 2 -t 8 "$work/$2.wav" > /dev/null 2>&1 &
    local record_pid=$!; pids+=("$record_pid")
    sleep 0.5
    # jack-play connects its one channel to the name given (no %d in it).
    JACK_PLAY_CONNECT_TO="Vandrel RX-12:in_$1" timeout 30 jack-play -c 3 "$work/guitar-mono.wav" > /dev/null 2>&1 \
        || fail "jack-play"
    wait "$record_pid" || true
    "$python" "$here/compare-recording.py" "$work/expected.wav" "$work/$2.wav" "Standalone, $2" \
        || fail "the Standalone's outputs are not the amplified guitar ($2)"
    PYTHONPATH="$here" "$python" -c "
import sys, numpy as np
from wavfile import load
x = load(sys.argv[1])
sys.exit(0 if x.shape[1] == 2 and np.array_equal(x[:, 0], x[:, 1]) and np.abs(x).max() > 0.01 else 1)" "$work/$2.wav" \
        || fail "the two outputs are not the same samples ($2)"
}

flac --silent --force --decode -o "$work/guitar.wav" /usr/share/sonic-pi/samples/guit_e_fifths.flac
sox "$work/guitar.wav" "$work/guitar-mono.wav" remix 1
"$build/rx12-render" --keep-latency "$work/guitar-mono.wav" "$work/expected.wav"

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 512 > "$work/jackd.log" 2>&1 &
jackd_pid=$!; pids+=("$jackd_pid")
jack_wait -w -t 10 > /dev/null 2>&1 || fail "JACK did not start: $(rx12_jack_start_problem "$work/jackd.log")"

step="Standalone on JACK, guitar on input 1"
write_settings
start_app
app_ports
plays 1 input-1
quit_app
ok "a JACK client with 2 inputs and 2 outputs; a guitar on input 1 is heard on both outputs, like rx12-render's mono rendering"

step="the input choice across a restart"
write_settings 1 # "Input 2 in both ears", as the menu saves it
start_app
app_ports
plays 2 input-2
quit_app
grep -q 'name="amplifierInput" val="1"' "$settings" || fail "the input choice is gone from the settings after quitting: $(cat "$settings")"
start_app
app_ports
plays 2 input-2-again
quit_app
ok "the input choice in the settings (input 2) is taken at start, kept when the Standalone quits, and taken again after a restart"

step="JACK chosen, no JACK server"
rx12_stop "$jackd_pid" || fail "the JACK server did not stop"
start_app
for _ in $(seq 1 50); do grep -q "no JACK server is running" "$work/app.log" && break; sleep 0.2; done
grep -q "no JACK server is running" "$work/app.log" || { cat "$work/app.log"; fail "no message that JACK is not running"; }
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the Standalone exited"
quit_app
ok "with JACK chosen and no server: \"$(grep -o "JACK is chosen.*" "$work/app.log" | head -n 1 | cut -c1-90)...\", and it runs on"

echo "$checks passed, 0 failed"
