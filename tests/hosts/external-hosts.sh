#!/usr/bin/env bash
# Checks the built plug-in in hosts we did not write, all from Debian's
# packages: the LV2 tools (Turtle validation, lv2ls/lv2info, presets), jalv on
# a dummy JACK server rendering a real guitar recording, Ardour's VST3 scanner,
# and the Standalone under a virtual display. Everything runs with a private
# HOME and is stopped afterwards.
#
#   tests/hosts/external-hosts.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
artefacts="$build/VandrelRX12_artefacts/Release"
uri="https://quillfen.com/plugins/vandrel-rx12"
python=/usr/bin/python3 # Debian's, with python3-numpy

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
mkdir -p "$HOME/.lv2" "$HOME/.vst3"
cp -r "$artefacts/LV2/Vandrel RX-12.lv2" "$HOME/.lv2/"
cp -r "$artefacts/VST3/Vandrel RX-12.vst3" "$HOME/.vst3/"
bundle="$HOME/.lv2/Vandrel RX-12.lv2"
# The system's LV2 bundles (LV2's own vocabularies, other plug-ins) but not an
# installed copy of this one, which lilv would otherwise find a second time.
mkdir -p "$work/system-lv2"
for system_bundle in /usr/lib/lv2/*.lv2; do
    [ "$(basename "$system_bundle")" = "Vandrel RX-12.lv2" ] || ln -s "$system_bundle" "$work/system-lv2/"
done
export LV2_PATH="$HOME/.lv2:$work/system-lv2"

checks=0
step="setting up"
ok() { echo "ok: $*"; checks=$((checks + 1)); }
fail() { echo "FAIL: $step: $*" >&2; exit 1; }
# A command that fails outside an explicit check still names the step it was in.
trap 'echo "FAIL: $step: \"$BASH_COMMAND\" exited with status $? (line $LINENO)" >&2' ERR

# Every tool the checks use, with the Debian package that brings it.
missing=""
while read -r tool package; do
    command -v "$tool" > /dev/null 2>&1 || missing="$missing $tool ($package)"
done <<'TOOLS'
lv2_validate lv2-dev
lv2ls lilv-utils
lv2info lilv-utils
sordi sordi
jalv jalv
jackd jackd2
jack_wait jackd2
jack_lsp jackd2
jack-record jack-tools
jack-play jack-tools
flac flac
ardour7-lua ardour
xvfb-run xvfb
xwininfo x11-utils
TOOLS
[ -x /usr/lib/ardour7/ardour-vst3-scanner ] || missing="$missing ardour-vst3-scanner (ardour)"
[ -f /usr/share/sonic-pi/samples/guit_e_fifths.flac ] || missing="$missing guit_e_fifths.flac (sonic-pi-samples)"
"$python" -c "import numpy" 2> /dev/null || missing="$missing numpy (python3-numpy)"
[ -z "$missing" ] || fail "missing:$missing"

# --- LV2: Turtle, discovery, ports, parameters, presets -----------------------
step="LV2 Turtle and discovery"
# lv2_validate exits 0 whatever it finds: its count of errors is what counts.
lv2_validate "$bundle"/*.ttl > "$work/validate.log" 2>&1 || { cat "$work/validate.log"; fail "lv2_validate"; }
grep "Found 0 errors" "$work/validate.log" > /dev/null || { cat "$work/validate.log"; fail "lv2_validate found errors"; }
ok "lv2_validate accepts the bundle's Turtle"

plugins=$(lv2ls)
for plugin in "$uri" "$uri-mono"; do
    grep -x "$plugin" > /dev/null <<< "$plugins" || fail "lv2ls does not list $plugin"
done
for variant in stereo mono; do
    plugin=$uri; audio=4; name="Vandrel RX-12"
    [ "$variant" = mono ] && { plugin=$uri-mono; audio=2; name="Vandrel RX-12 Mono"; }
    info=$(lv2info "$plugin")
    grep -q "Name: *$name\$" <<< "$info" || fail "$variant: the name is not $name"
    grep -q "Class: *Distortion Plugin" <<< "$info" || fail "$variant: not a distortion plug-in"
    grep -q "Has latency: *yes" <<< "$info" || fail "$variant: no latency port"
    [ "$(grep -c "lv2core#AudioPort" <<< "$info")" -eq "$audio" ] || fail "$variant: expected $audio audio ports"
    symbols=$(grep -A2 "lv2core#ControlPort" <<< "$info" | sed -nE 's/^[[:space:]]*Symbol:[[:space:]]*//p' | tr '\n' ' ')
    [ "$symbols" = "gain tone volume power output cabinet enabled freewheel latency " ] || fail "$variant: control ports $symbols"
    grep -q "ui#X11UI" <<< "$info" || fail "$variant: no X11 UI"
    for preset in Default Clean Crunch "Brit High" Lead; do
        grep -q "^[[:space:]]*$preset\$" <<< "$info" || fail "$variant: preset $preset missing"
    done
done
ok "lv2ls/lv2info: stereo and mono plug-ins with their names, class, latency, audio and control ports, X11 UI, the five presets"

triples=$(sordi "$bundle/stereo.ttl")
grep "<$uri> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#SimulatorPlugin>" > /dev/null <<< "$triples" \
    || fail "the plug-in is not an lv2:SimulatorPlugin"
grep -q "<$uri> <http://lv2plug.in/ns/lv2core#minorVersion> \"600\"" <<< "$triples" || fail "lv2:minorVersion is not 600 (release 3.0)"
grep -q "<$uri> <http://lv2plug.in/ns/lv2core#microVersion> \"0\"" <<< "$triples" || fail "lv2:microVersion is not 0"
grep -q "lv2core#Parameter\|patch#writable" <<< "$(cat "$bundle"/*.ttl)" && fail "patch parameters are declared beside the control ports"
ok "LV2 classes distortion and simulator, version 600.0 for release 3.0.0 (even minor: a release), no patch parameters"

# --- jalv on a dummy JACK server ---------------------------------------------
step="jalv on a dummy JACK server"
flac --silent --force --decode -o "$work/guitar.wav" /usr/share/sonic-pi/samples/guit_e_fifths.flac
"$build/rx12-render" --keep-latency "$work/guitar.wav" "$work/expected.wav"
"$build/rx12-render" --keep-latency --gain 0.86 "$work/guitar.wav" "$work/expected-gain.wav"


# A server of our own, so that nothing else on the machine is touched.
export JACK_DEFAULT_SERVER="rx12-hosts-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 512 > "$work/jackd.log" 2>&1 &
jackd_pid=$!; pids+=("$jackd_pid")
jack_wait -w -t 10 > /dev/null 2>&1 || fail "JACK did not start"
# jalv's console reads its commands from a pipe that stays open while it runs.
mkfifo "$work/jalv-input"
jalv -n rx12 "$uri" < "$work/jalv-input" > "$work/jalv.log" 2>&1 &
jalv_pid=$!; pids+=("$jalv_pid")
exec 7> "$work/jalv-input"
for _ in $(seq 1 50); do jack_lsp 2>/dev/null | grep "rx12:audio_out_2" > /dev/null && break; sleep 0.2; done
jack_lsp | grep "rx12:audio_in_1" > /dev/null || { cat "$work/jalv.log"; fail "jalv did not start the plug-in"; }

# Asks jalv's console for the control values; prints the last answer's gain.
jalv_gain() {
    echo controls >&7
    sleep 0.5
    grep -E "^(> )*gain = " "$work/jalv.log" | tail -n 1 | sed -E 's/^(> )*gain = //'
}
# Plays the guitar into jalv, records both outputs and compares them with EXPECTED.
jalv_plays() { # NAME EXPECTED
    jack-record -p "rx12:audio_out_%d" -n 2 -t 8 "$work/$1.wav" > /dev/null 2>&1 &
    local record_pid=$!; pids+=("$record_pid")
    sleep 0.5
    JACK_PLAY_CONNECT_TO="rx12:audio_in_%d" timeout 30 jack-play -c 3 "$work/guitar.wav" > /dev/null 2>&1 || fail "jack-play"
    wait "$record_pid" || true
    "$python" "$here/compare-recording.py" "$2" "$work/$1.wav" "jalv $1" || fail "jalv's output ($1) is not the amplified signal"
}

[ "$(jalv_gain)" = "5.000000" ] || { cat "$work/jalv.log"; fail "jalv's console does not read gain 5 at start"; }
jalv_plays recorded "$work/expected.wav"
ok "jalv on dummy JACK: its console reads gain 5, and the guitar sounds like rx12-render"

echo "set gain 8.6" >&7
[ "$(jalv_gain)" = "8.600000" ] || { cat "$work/jalv.log"; fail "jalv's console does not read back gain 8.6"; }
jalv_plays recorded-gain "$work/expected-gain.wav"
ok "jalv's console sets gain 8.6, reads it back, and the sound follows (rx12-render --gain 0.86)"

exec 7>&-
kill "$jalv_pid" "$jackd_pid" 2>/dev/null || true
wait "$jalv_pid" 2>/dev/null || true
wait "$jackd_pid" 2>/dev/null || true
pgrep -f "jalv -n rx12" > /dev/null && fail "jalv still running"
ok "JACK server and jalv stopped"

# --- Ardour: its VST3 scanner and its headless Lua host ------------------------
# Runs a script in ardour7-lua on a new session, keeping all it prints in OUT;
# a run that fails shows the end of it.
ardour_lua() { # SCRIPT SESSION OUT
    local status=0
    (cd "$work" && RX12_SESSION="$2" LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 180 ardour7-lua "$1") > "$3" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 30 "$3"
        fail "ardour7-lua $(basename "$1") exited with status $status (124: it did not finish within 180 s)"
    fi
}
step="Ardour's VST3 scanner"
# Ardour trusts a scan only when its cache is newer than the module.
find "$HOME/.vst3" -exec touch -d '-2 min' {} +
scan=$(LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Vandrel RX-12.vst3" 2>&1)
grep -q "Found Plugin: Vandrel RX-12" <<< "$scan" || { echo "$scan"; fail "Ardour's scanner did not find the plug-in"; }
cache=$(cat "$HOME"/.cache/ardour7/vst/*.v3i)
for field in 'name="Vandrel RX-12"' 'vendor="Quillfen"' 'category="Fx|Distortion"' 'version="3.0.0"' 'n_inputs="2"' 'n_outputs="2"' 'n_midi_inputs="0"'; do
    grep -qF "$field" <<< "$cache" || fail "Ardour's scan lacks $field"
done
ok "Ardour's VST3 scanner: name, vendor, category, version, 2 in, 2 out, no MIDI"

step="ardour7-lua with the VST3"
ardour_lua "$here/ardour-parameters.lua" "$work/ardour-session" "$work/ardour-vst3.txt"
listing=$(grep -E "^(plugin|param) " "$work/ardour-vst3.txt" || true)
expected="plugin Vandrel RX-12 Quillfen
param Power 0 1 1
param Output 0 1 0
param Cabinet 0 1 1
param Gain 0 1 0.5
param Tone 0 1 0.5
param Volume 0 1 0.5
param Bypass 0 1 0"
[ "$listing" = "$expected" ] || { echo "$listing"; fail "ardour7-lua did not list the six parameters"; }
grep -x "path $HOME/.vst3/Vandrel RX-12.vst3/.*" "$work/ardour-vst3.txt" > /dev/null \
    || { grep "^path " "$work/ardour-vst3.txt"; fail "ardour7-lua did not load the build's VST3"; }
ok "ardour7-lua loads the build's VST3 and lists Power, Output, Cabinet, Gain, Tone, Volume with ranges and defaults"

step="ardour7-lua with the LV2"
ardour_lua "$here/ardour-lv2.lua" "$work/ardour-lv2-session" "$work/ardour-lv2.txt"
lv2listing=$(grep -E "^prop " "$work/ardour-lv2.txt" || true)
descriptors=$(awk '$2 == "start" { print $3, $4, $5, $6 }' <<< "$lv2listing" | tr '\n' ',')
[ "$descriptors" = "Power 0 1 1,Output 0 1 0,Cabinet 0 1 1,Gain 0 1 0.5,Tone 0 1 0.5,Volume 0 1 0.5," ] \
    || { echo "$lv2listing"; fail "the LV2's property controls are not the six parameters with their ranges and defaults"; }
grep -qx "prop set Gain 0 1 0.5 0.7" <<< "$lv2listing" || { echo "$lv2listing"; fail "a value written to Gain did not read back"; }
# The plug-in's own state, as Ardour saved it with the session: the preset
# and the written value reached the plug-in.
"$python" - "$work"/ardour-lv2-session/plugins/*/state*/state.ttl <<'PY' || fail "the LV2 state Ardour saved lacks the preset or the written value"
import re, sys
text = open(sys.argv[1]).read()
size, data = re.search(r'StateString> "(\d+)\.([^"]*)"', text).groups()
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = 0  # JUCE's base-64: six bits a character, least significant first
for i, c in enumerate(data):
    bits |= alphabet.index(c) << (6 * i)
chunk = bits.to_bytes(int(size), "little").decode("utf-8", "replace")
values = dict(re.findall(r'id="(\w+)" value="([^"]*)"', chunk))
print("Ardour's saved LV2 state:", values)
sys.exit(0 if abs(float(values["Gain"]) - 0.7) < 1e-6 and abs(float(values["Tone"]) - 0.37) < 1e-6 else 1)
PY
ok "ardour7-lua loads the LV2: six property controls 0..1 with their defaults; the Crunch preset and a written Gain reach the plug-in and its saved state"
# Ardour 7.3 reads a property control only from its own cache (a value the
# host wrote); the values the plug-in reports on its output (patch:Set, see
# rx12_lv2_report_tests) go to Ardour's plug-in GUI, not to the control.
echo "note: Ardour 7.3's property controls read at start: $(awk '$2 == "start" { printf "%s=%s ", $3, $7 }' <<< "$lv2listing")"

# --- Standalone ----------------------------------------------------------------
step="Standalone under a virtual display"
xvfb-run -a bash -c '
    "$1" > /dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 50); do xwininfo -root -tree | grep "\"Vandrel RX-12\"" > /dev/null && break; sleep 0.2; done
    xwininfo -root -tree | grep "\"Vandrel RX-12\"" > /dev/null || { kill $pid; exit 1; }
    kill -INT $pid   # a quit request
    wait $pid
' _ "$artefacts/Standalone/Vandrel RX-12" || fail "the Standalone did not open its window and quit cleanly"
ok "Standalone opens its window under a virtual display and quits cleanly (exit 0)"

echo "$checks passed, 0 failed"
