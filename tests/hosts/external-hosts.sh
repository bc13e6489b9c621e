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
# shellcheck source=jack-server.sh
. "$here/jack-server.sh"
artefacts="$build/VandrelRX12_artefacts/Release"
uri="https://quillfen.com/plugins/vandrel-rx12"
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
sox sox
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
    symbols=$(sed -nE 's/^[[:space:]]*Symbol:[[:space:]]*//p' <<< "$info" | grep -v "^audio_" | tr '\n' ' ')
    [ "$symbols" = "gain tone volume power output cabinet enabled freewheel latency notify " ] || fail "$variant: control and notify ports $symbols"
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
jack_wait -w -t 10 > /dev/null 2>&1 || fail "JACK did not start: $(rx12_jack_start_problem "$work/jackd.log")"
# jalv's console reads its commands from a pipe that stays open while it runs.
mkfifo "$work/jalv-input"
# Line-buffered, so that each answer is in the log as soon as it is printed.
stdbuf -oL jalv -n rx12 "$uri" < "$work/jalv-input" > "$work/jalv.log" 2>&1 &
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

step="stopping jalv, then the JACK server"
exec 7>&-
rx12_stop "$jalv_pid" "$jackd_pid" || { tail -n 20 "$work/jalv.log"; fail "jalv or the JACK server did not stop (above)"; }
pids=()
ok "jalv stopped, then the JACK server, each within 10 s"

# --- Ardour: its VST3 scanner and its headless Lua host ------------------------
# Runs a script in ardour7-lua on a new session, keeping all it prints in OUT;
# a run that fails shows the end of it.
# Ardour 7.3's headless Lua host now and then aborts in glibc's heap checks
# ("free(): invalid next size") during an export with the LV2: seen in 4 of 21
# runs of one export and once in a whole run of this script, while the same
# export passed 8 of 8 in a loop and this plug-in's own tests under the
# sanitizers are clean; on a fresh machine it once crashed twice in a row
# (at exit, after a complete export). A run that dies of a signal (status 134
# or 139) is reported and run again, from a clean export folder, up to three
# runs in all; a third crash, or any other failure, fails the step.
ardour_lua() { # SCRIPT SESSION OUT [VAR=VALUE...]
    local status script=$1 session=$2 out=$3 attempt setting
    shift 3
    for attempt in 1 2 3; do
        status=0
        (cd "$work" && env "$@" RX12_SESSION="$session" LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 180 ardour7-lua "$script") > "$out" 2>&1 || status=$?
        { [ "$status" -eq 134 ] || [ "$status" -eq 139 ]; } && [ "$attempt" -lt 3 ] || break
        echo "note: ardour7-lua $(basename "$script") crashed (status $status: $(tail -n 1 "$out")); running it once more"
        for setting in "$@"; do
            [[ "$setting" != RX12_EXPORT_DIR=* ]] || rm -rf "${setting#RX12_EXPORT_DIR=}"
        done
    done
    if [ "$status" -ne 0 ]; then
        tail -n 30 "$out"
        fail "ardour7-lua $(basename "$script") exited with status $status (124: it did not finish within 180 s)"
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

step="ardour7-lua with the LV2: controls and presets"
# The six controls' descriptors, and their values (the plug-in's port and
# Ardour's control alike) at start, after each preset and after a write.
ardour_lua "$here/ardour-lv2.lua" "$work/ardour-lv2-session" "$work/ardour-lv2.txt"
"$python" - "$work/ardour-lv2.txt" "$bundle/presets.ttl" "$uri" <<'PY' || fail "Ardour's controls do not read the plug-in's values"
import re, sys
out, presets, uri = open(sys.argv[1]).read(), open(sys.argv[2]).read(), sys.argv[3]
names = ["Gain", "Tone", "Volume", "Power", "Output", "Cabinet"]
desc = re.findall(r"^desc (.*)$", out, re.M)
assert desc == ["Gain 0 10 5", "Tone 0 10 5", "Volume 0 10 5", "Power 0 1 1 toggled",
                "Output 0 1 0 enumeration", "Cabinet 0 1 1 toggled"], desc
ctl = {}
for when, name, value, rest in re.findall(r"^ctl (\S+) (\S+) (\S+)(.*)$", out, re.M):
    assert not rest, "Ardour's control and the plug-in's port differ: " + when + " " + name + rest
    ctl[when, name] = float(value)
expected = {"start": dict(zip(names, [5, 5, 5, 1, 0, 1]))}
for block in presets.split("\n\n"):
    m = re.search(r'^<' + re.escape(uri) + r'#preset-\d+>.*?rdfs:label "([^"]+)"', block, re.S)
    if m:
        values = dict(re.findall(r'lv2:symbol "(\w+)" ;\s*pset:value ([-\d.e+]+)', block))
        expected["preset:" + m.group(1).replace(" ", "_")] = {n: float(values[n.lower()]) for n in names}
expected["set"] = dict(expected["preset:Lead"], Gain=7.3)
assert len(expected) == 7, sorted(expected)
for when, values in expected.items():
    for name, value in values.items():
        got = ctl.get((when, name))
        assert got is not None and abs(got - value) < 1e-4, (when, name, got, value)
print("Ardour's LV2 controls: %d values as expected" % sum(len(v) for v in expected.values()))
PY
ok "ardour7-lua loads the LV2: six controls with their ranges and defaults; Ardour reads the right values at start, after each of the five presets and after a written Gain"

# Exports of the guitar through the LV2: Ardour records a short take on a
# track of a new session, the take's files are replaced by the guitar's two
# channels, and the session is exported offline as 32-bit float.
session_with_guitar() { # DIR
    mkdir -p "$1"
    ardour_lua "$here/ardour-lv2-export.lua" "$1/session" "$1/record.txt" RX12_STEP=record
    local files=("$1"/session/interchange/*/audiofiles)
    sox "$work/guitar-float.wav" "$files"/*%L.wav remix 1
    sox "$work/guitar-float.wav" "$files"/*%R.wav remix 2
}
export_session() { # DIR VAR=VALUE...
    local dir=$1; shift
    ardour_lua "$here/ardour-lv2-export.lua" "$dir/session" "$dir/export.txt" RX12_STEP=export RX12_EXPORT_DIR="$dir/out" "$@"
}
sox "$work/guitar.wav" -e floating-point -b 32 "$work/guitar-float.wav"

step="ardour7-lua with the LV2: automation in an export"
# Gain 5, then 8.6 from sample 44100 on (a discrete step on the Gain lane).
"$build/rx12-render" --quiet --gain 0.5 "$work/guitar-float.wav" "$work/gain5.wav"
"$build/rx12-render" --quiet --gain 0.86 "$work/guitar-float.wav" "$work/gain86.wav"
session_with_guitar "$work/automation"
export_session "$work/automation" RX12_MODE=automation RX12_STEP_AT=44100
PYTHONPATH="$here" "$python" - "$work/automation/out/rx12-automation.wav" "$work/gain5.wav" "$work/gain86.wav" 44100 <<'PY' || fail "the Gain automation did not play back at its sample"
import sys, numpy as np
from wavfile import load as read
x, g5, g86 = (read(p) for p in sys.argv[1:4])
step = int(sys.argv[4])
assert x.shape == g5.shape, (x.shape, g5.shape)
d5, d86 = np.abs(x - g5).max(1), np.abs(x - g86).max(1)
# Until the step the export is the Gain-5 rendering (up to one float step: the
# engine's output of the silence in Ardour's pre-roll is not exactly 0). Ardour
# hands the plug-in the value of timeline sample T with its input sample
# T + 32 (compensating the latency) and the engine's output looks 32 samples
# ahead, so the export leaves that rendering within 32 samples after the
# step; once the 50 ms smoothing has settled it is the Gain-8.6 rendering.
before, first, after = d5[:step].max(), int(np.argmax(d5 > 1e-6)), d86[3 * step:].max()
print("Ardour's automated export: before the step %.3g from Gain 5; first sample off by > 1e-6: %d; from 3 s %.3g from Gain 8.6"
      % (before, first, after))
sys.exit(0 if before <= 1e-7 and step <= first < step + 32 and after <= 1e-6 else 1)
PY
ok "ardour7-lua exports a Gain step from 5 to 8.6 at sample 44100: the Gain-5 rendering up to the step, the Gain-8.6 one after"

step="ardour7-lua with the LV2: Ultra when rendering offline"
# A preset of the test's own sets "Ultra when rendering offline" through the
# plug-in's state; Ardour's export runs the plug-in in freewheel.
preset_bundle="$HOME/.lv2/rx12-ultra-offline.lv2"
mkdir -p "$preset_bundle"
cat > "$preset_bundle/manifest.ttl" <<TTL
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<urn:rx12-test:ultra-offline> a pset:Preset ; lv2:appliesTo <$uri> ; rdfs:seeAlso <preset.ttl> .
TTL
cat > "$preset_bundle/preset.ttl" <<TTL
@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .
@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .
<urn:rx12-test:ultra-offline> a pset:Preset ;
	lv2:appliesTo <$uri> ;
	rdfs:label "Ultra offline" ;
	lv2:port [ lv2:symbol "gain" ; pset:value 5.0 ] , [ lv2:symbol "tone" ; pset:value 5.0 ] ,
		[ lv2:symbol "volume" ; pset:value 5.0 ] , [ lv2:symbol "power" ; pset:value 1.0 ] ,
		[ lv2:symbol "output" ; pset:value 0.0 ] , [ lv2:symbol "cabinet" ; pset:value 1.0 ] ;
	state:state [ <$uri#oversampling> "0"^^xsd:int ; <$uri#ultraOffline> true ] .
TTL
# The Ultra rendering after a second of silence: the amplifier at rest at
# the Ultra rate, as after Ardour's pre-roll.
sox -n -r 44100 -c 2 -b 32 -e floating-point "$work/second.wav" trim 0 1
sox "$work/second.wav" "$work/guitar-float.wav" "$work/after-second.wav"
"$build/rx12-render" --quiet --oversampling ultra "$work/after-second.wav" "$work/ultra.wav"
session_with_guitar "$work/ultra"
export_session "$work/ultra" RX12_MODE=preset RX12_PRESET="Ultra offline"
grep -A3 "ultraOffline" "$work"/ultra/session/plugins/*/state*/state.ttl | grep "ultraOffline> true" > /dev/null \
    || fail "the plug-in's state in Ardour's session lacks Ultra when rendering offline"
PYTHONPATH="$here" "$python" - "$work/ultra/out/rx12-preset.wav" "$work/ultra.wav" 44100 <<'PY' || fail "the export is not the Ultra rendering from its first sample"
import sys, numpy as np
from wavfile import load as read
x, u = read(sys.argv[1]), read(sys.argv[2])[int(sys.argv[3]):]
assert x.shape == u.shape, (x.shape, u.shape)
d = np.abs(x - u).max(1)
rms = lambda a: np.sqrt((a ** 2).mean())
print("Ardour's export with Ultra offline: %.3g from the Ultra rendering (first 30 ms %.3g); level of the first 10 ms %.3f of it"
      % (d.max(), d[:1323].max(), rms(x[:441]) / rms(u[:441])))
sys.exit(0 if d.max() <= 1e-6 else 1)
PY
ok "ardour7-lua's export with Ultra when rendering offline is the Ultra rendering from its first sample (no fade, no silence)"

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
