# shellcheck shell=bash
# The skeleton the cross tests share (arm64-tests.sh under qemu,
# windows-tests.sh under Wine): emulated steps with a time limit, byte-for-byte
# comparisons with this machine's own build, and the summary at the end. A
# failure is reported and counted and the script goes on; `cross_summary`
# exits non-zero if anything failed.
#
#   . tests/cross/steps.sh
#   cross_begin LABEL EMULATOR NATIVE   e.g. cross_begin arm64 qemu x86-64; makes $work
#   step NAME SECONDS COMMAND...  COMMAND runs tools/build/emulate.sh
#   same NAME NATIVE_FILE CROSS_FILE
#   cross_failed NAME             a failure found by the script itself
#   side_by_side FUNCTION...      runs each function (a run of steps) at the same time
#   cross_summary [NOTE]
#
# step_output_filter (read standard input, write what a failed step shows) may
# be redefined after sourcing; by default it shows the last 40 lines.

# shellcheck disable=SC2034 # used by the scripts that source this file
emulate=tools/build/emulate.sh
step_output_filter() { tail -n 40; }

cross_begin() {
    cross_label=$1
    cross_emulator=$2
    cross_native=$3
    cross_start=$SECONDS
    work=$(mktemp -d)
    : > "$work/failures" # one line per failure, also from steps run side by side
    # shellcheck disable=SC2064 # the folder's name now
    trap "rm -rf '$work'" EXIT
}

# step NAME SECONDS COMMAND...: runs an emulated step with a time limit and
# prints its outcome and time on one line (the step's own output before it
# only when it failed).
step() {
    local name=$1 limit=$2 began=$SECONDS status
    shift 2
    RX12_EMULATED_STEP=$name RX12_EMULATED_SECONDS=$limit "$@" > "$work/output.$BASHPID" 2>&1
    status=$?
    if [ "$status" -eq 0 ]; then
        echo "$cross_label: passed  $name ($((SECONDS - began)) s)"
    else
        step_output_filter < "$work/output.$BASHPID"
        echo "$cross_label: FAILED  $name ($((SECONDS - began)) s, exit status $status)"
        echo "$name" >> "$work/failures"
    fi
}

# side_by_side FUNCTION...: runs the functions, each a run of steps, at the
# same time (an emulated program keeps one core busy; give it no more
# functions than cores), then prints each one's lines in turn.
side_by_side() {
    local function pids=() i
    for function in "$@"; do
        "$function" > "$work/lane.$function" 2>&1 &
        pids+=("$!")
    done
    for i in "${pids[@]}"; do wait "$i" || true; done
    for function in "$@"; do cat "$work/lane.$function"; done
}

cross_passed() { echo "$cross_label: passed  $*"; }
cross_failed() {
    echo "$cross_label: FAILED  $*"
    echo "$*" >> "$work/failures"
}

# same NAME NATIVE_FILE CROSS_FILE: the two builds' files must be the same
# bytes. For audio the message says how far apart they are: how many samples
# differ and by how much at most.
same() {
    local name=$1 native=$2 cross=$3
    [ -f "$cross" ] || return 0 # its step failed already
    if cmp -s "$native" "$cross"; then
        cross_passed "$name is byte-identical to $cross_native"
        return 0
    fi
    case $native in *.wav)
        echo "$cross_label:         $(tests/cross/samples-differ.py "$native" "$cross")"
    esac
    cross_failed "$name differs from $cross_native"
}

cross_summary() {
    echo "$cross_label tests: $((SECONDS - cross_start)) s under $cross_emulator"
    if [ -s "$work/failures" ]; then
        echo "$cross_label tests: $(wc -l < "$work/failures") failed: $(paste -sd, "$work/failures" | sed 's/,/, /g')"
        exit 1
    fi
    echo "$cross_label tests: all passed${1:+ $1}"
    exit 0
}
