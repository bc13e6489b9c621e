#!/usr/bin/env bash
# The Standalone on JACK, as a guitarist practises through it: a dummy JACK
# server of its own name, the Standalone under a virtual display with JACK
# chosen in its settings, a guitar recording played into one input with
# jack-play and both outputs recorded with jack-record. Checks that both
# outputs carry the amplified guitar like rx12-render's mono rendering of the
# same recording (and are the same samples), that the input choice is read
# from the settings at every start and kept there, and
# that with JACK chosen but no server running it says so and plays on
# without crashing. Then the recorder, clicked in the bar as a player would:
# the dry file is what was played, rx12-render of it gives the recorded
# amplifier, and a full disk (a small tmpfs; needs root) stops the recording
# with a message and leaves both files playable. Private HOME; everything is
# stopped afterwards.
#
#   tests/hosts/standalone-jack.sh BUILD_DIR
set -euo pipefail

# A virtual display of its own for the whole run, so that the Standalone is a
# child of this script (its process is the one signalled and waited for), and
# the clicks go to its window: tests running beside this one put windows of
# their own on the display they share.
if [ -z "${RX12_STANDALONE_DISPLAY:-}" ]; then
    command -v xvfb-run > /dev/null || { echo "FAIL: needs xvfb-run (Debian package xvfb)" >&2; exit 1; }
    RX12_STANDALONE_DISPLAY=1 exec xvfb-run -a "$0" "$@"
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
    ! mountpoint -q "$work/full" 2>/dev/null || umount "$work/full" || true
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
for tool in jackd jack_wait jack_lsp jack-play jack-record flac sox xdotool; do
    command -v "$tool" > /dev/null 2>&1 || missing="$missing $tool"
done
[ -f /usr/share/sonic-pi/samples/guit_e_fifths.flac ] || missing="$missing guit_e_fifths.flac"
"$python" -c "import numpy" 2> /dev/null || missing="$missing numpy"
[ -z "$missing" ] || fail "missing:$missing (Debian packages jackd2 jack-tools xvfb xdotool flac sox sonic-pi-samples python3-numpy)"

# The settings as the Standalone writes them: JACK's "system" ports, the
# input not muted (the user has allowed it), and the input choice and the
# recording folder if given.
write_settings() { # [CHOICE] [RECORDING_FOLDER]
    cat > "$settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="44100.0" audioDeviceBufferSize="512" audioDeviceInChans="11" audioDeviceOutChans="11"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
${1:+  <VALUE name=\"amplifierInput\" val=\"$1\"/>}
${2:+  <VALUE name=\"recordingFolder\" val=\"$2\"/>}
</PROPERTIES>
XML
}

app_pid=""
start_app() {
    "$app" > "$work/app.log" 2>&1 &
    app_pid=$!; pids+=("$app_pid")
}
# Our client's ports as the server lists them (none without a server).
our_ports() { jack_lsp 2>/dev/null | grep "^Vandrel RX-12" || true; }
# Quits on an interrupt, as from a terminal; it must exit cleanly. While the
# server runs, the client must be gone from it before the next start: a second
# client of the same name would be renamed ("Vandrel RX-12-01").
quit_app() {
    kill -INT "$app_pid"
    wait "$app_pid" || fail "the Standalone did not quit cleanly (exit status $?); its output: $(tail -n 5 "$work/app.log")"
    kill -0 "$jackd_pid" 2>/dev/null || return 0
    for _ in $(seq 1 50); do [ -z "$(our_ports)" ] && return 0; sleep 0.2; done
    fail "the Standalone has quit, but its ports are still on the JACK server: $(our_ports | tr '\n' ' ')"
}
# Up to 30 s for the ports (a start can be slow while the machine is busy);
# says whether the Standalone is still running and what the server has.
app_ports() {
    for _ in $(seq 1 150); do
        jack_lsp 2>/dev/null | grep "^Vandrel RX-12:out_2$" > /dev/null && return 0
        if ! kill -0 "$app_pid" 2>/dev/null; then
            local status=0
            wait "$app_pid" || status=$?
            cat "$work/app.log"; fail "the Standalone exited (status $status) before it registered its JACK ports"
        fi
        sleep 0.2
    done
    cat "$work/app.log"
    fail "the Standalone (running) did not register its JACK ports within 30 s; the server's ports: $(jack_lsp 2>&1 | tr '\n' ' ')"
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
sox "$work/guitar-mono.wav" "$work/guitar-padded.wav" pad 0 0.5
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

# The bar's record button, at the right of the bar along the window's bottom
# edge, as placed by the editor (the window is the editor at 100 %). Waits
# for the line the Standalone writes when the recording starts or stops.
click_record() { # EXPECTED_LINE
    local win WIDTH HEIGHT X Y SCREEN lines
    win=$(xdotool search --sync --onlyvisible --name "^Vandrel RX-12\$" | head -n 1)
    eval "$(xdotool getwindowgeometry --shell "$win")"
    lines=$(grep -c "$1" "$work/app.log" || true)
    xdotool mousemove --window "$win" $((WIDTH - 143)) $((HEIGHT - 14)) click 1
    for _ in $(seq 1 50); do
        [ "$(grep -c "$1" "$work/app.log" || true)" -gt "$lines" ] && return 0
        sleep 0.2
    done
    cat "$work/app.log"; fail "clicking the record button (window ${WIDTH}x${HEIGHT}) gave no \"$1\""
}
# The guitar and half a second of silence: jack-play ends without playing
# what is still in its ring buffer (4096 frames).
play_into_1() {
    JACK_PLAY_CONNECT_TO="Vandrel RX-12:in_1" timeout 30 jack-play -c 3 "$work/guitar-padded.wav" > /dev/null 2>&1 || fail "jack-play"
}

step="recording the dry guitar and the amplifier"
write_settings "" "$work/recordings"
start_app
app_ports
# The recording begins while the guitar plays: the amplifier is not at rest.
play_into_1 &
player=$!; pids+=("$player")
sleep 1.5
click_record "recording into"
wait "$player" || fail "jack-play"
click_record "recorded"
quit_app
! grep "lost\|could not be recorded\|The recording stopped" "$work/app.log" || fail "the recorder reported a problem"
dry=$(find "$work/recordings" -name "*_dry.wav"); amp=$(find "$work/recordings" -name "*_amp.wav")
[ -n "$dry" ] && [ -n "$amp" ] || fail "no recording in $work/recordings: $(ls -la "$work/recordings" 2>&1)"
"$build/rx12-render" --quiet "$dry" "$work/reamped.wav"
"$python" "$here/check-recording.py" "$work/guitar-padded.wav" "$dry" "$amp" "$work/reamped.wav" > "$work/check.txt" \
    || { cat "$work/check.txt"; fail "the recording does not hold what was played and heard"; }
ok "one click records $(basename "$dry") and $(basename "$amp"): $(tr '\n' ' ' < "$work/check.txt")"

step="recording onto a full disk"
mkdir -p "$work/full"
mount -t tmpfs -o size=400k tmpfs "$work/full" 2> "$work/mount.txt" \
    || fail "mounting a small tmpfs for the full disk needs root: $(cat "$work/mount.txt")"
write_settings "" "$work/full"
start_app
app_ports
click_record "recording into"
play_into_1
for _ in $(seq 1 50); do grep -q "The recording stopped" "$work/app.log" && break; sleep 0.2; done
grep "The recording stopped.*No space left on device" "$work/app.log" > /dev/null \
    || { cat "$work/app.log"; fail "no message that the disk is full"; }
quit_app
"$python" "$here/check-recording.py" --playable "$work/full"/*_dry.wav "$work/full"/*_amp.wav > "$work/check.txt" \
    || { cat "$work/check.txt"; fail "the files on the full disk are not playable"; }
umount "$work/full"
ok "a full disk: \"$(grep -o "The recording stopped.*" "$work/app.log" | head -n 1 | cut -c1-100)\"; $(tr '\n' ' ' < "$work/check.txt")"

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
