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
