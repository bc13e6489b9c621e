# Sourced by the test scripts that start a JACK server of their own.
#
# rx12_jack_start_problem LOG: why the server whose output is in LOG did not
# start, in one line. JACK keeps at most eight servers in its registry in
# /dev/shm; a server killed without its shutdown (SIGKILL, a machine or
# container stopped under it) stays listed, and once the process ids recorded
# there belong to other processes, as after a restart, the entries are never
# reclaimed.
rx12_jack_start_problem() {
    if grep "Too many servers already active" "$1" > /dev/null 2>&1; then
        if pgrep -x jackd > /dev/null 2>&1 || pgrep -x jackdbus > /dev/null 2>&1; then
            echo "JACK's registry of servers is full (jackd: \"Too many servers already active\"); stop some JACK servers"
        else
            echo "JACK's registry of servers is full of servers that no longer run (jackd: \"Too many servers already active\"); no JACK server runs now, so remove the stale registry: rm /dev/shm/jack-shm-registry"
        fi
    else
        echo "jackd: $(tail -n 1 "$1" 2> /dev/null)"
    fi
}

# rx12_stop PID...: stops each process in turn, in the order given: a JACK
# client before its server. A server stopped under its clients makes their
# close wait for it (5 s each here, for ever on a slow machine) and may leave
# its entry in the registry above. Each process gets SIGTERM and 10 s; one still
# running then is killed, named on standard error, and the function returns 1.
rx12_stop() {
    local pid status=0
    for pid in "$@"; do
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "process $pid ($(ps -o args= -p "$pid" 2>/dev/null)) did not stop within 10 s of SIGTERM; killed" >&2
            kill -KILL "$pid" 2>/dev/null || true
            status=1
        fi
        wait "$pid" 2>/dev/null || true
    done
    return $status
}

# rx12_stop_started PID...: rx12_stop in the reverse order of starting, for a
# script's exit, where the processes are listed as they were started.
rx12_stop_started() {
    local reversed=() i
    for ((i = $# ; i >= 1; i--)); do reversed+=("${!i}"); done
    rx12_stop "${reversed[@]}" || true
}
