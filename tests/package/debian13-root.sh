# shellcheck shell=bash
# A minimal Debian 13 ("trixie") to install and use our releases in, for the
# tests that source this file (debian13-test.sh, portable-test.sh). Debian 13
# is the newest system the releases are for that this machine can make:
# debootstrap makes it from the Debian mirror this machine's apt uses.
# The Debian 13 root is made once (debootstrap --variant=minbase, about
# 45 MB to download) into a cache folder, RX12_DEBIAN13_ROOT, by default
# /var/cache/vandrel-rx12-tests/trixie-<arch>, and is never changed after:
# every run installs into a copy of it that is removed at the end, so each run
# starts from a clean Debian 13. Needs root (debootstrap, mount, chroot) and
# the network (debootstrap, apt-get update and installs in the copy).
#
# Sourcing it sets the traps that stop what runs in the copy, unmount and
# remove it on exit. prepare_debian13 then makes the working folder ($work),
# the guitar recording ($work/in.wav, also /tmp/in.wav in the copy), the
# cached root if need be, and the copy ($copy) with /proc and /dev/pts mounted.
# in_copy runs a command in the copy; check_standalone starts the standalone
# program there on a virtual display.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
arch=$(dpkg --print-architecture)
# Resolved: the working copy's processes are found by the path of their root.
root=$(realpath -m "${RX12_DEBIAN13_ROOT:-/var/cache/vandrel-rx12-tests/trixie-$arch}")
# Written into the root only once debootstrap has finished; debootstrap works
# in $root.partial and the finished root is renamed into place.
marker=.vandrel-rx12-debian13-root

work=""
copy=""
mounts=()

ok() { echo "ok: $*"; }
# One line naming the step; the details (a log's tail) after it.
fail() {
    echo "FAIL: $1"
    [ $# -ge 2 ] && [ -s "$2" ] && tail -n 30 "$2" | sed 's/^/    /'
    exit 1
}

# The processes running in the working copy (their root is the copy).
copy_pids() {
    local proc
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" != "$copy" ] || echo "${proc#/proc/}"
    done
}

# Stops every process in the working copy: SIGTERM, up to 10 s, then SIGKILL.
# Prints the names of those that had to be killed.
stop_copy_processes() {
    local pids pid
    pids=$(copy_pids)
    [ -n "$pids" ] || return 0
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 1 100); do
        pids=$(copy_pids)
        [ -n "$pids" ] || return 0
        sleep 0.1
    done
    for pid in $pids; do
        cat "/proc/$pid/comm" 2>/dev/null || true
        kill -KILL "$pid" 2>/dev/null || true
    done
    sleep 0.5
}

# Unmounts whatever is mounted under a folder, deepest first.
unmount_under() {
    local target
    while read -r _ target _; do
        target=$(printf '%b' "$target") # the mount table writes a space as \040
        case $target in "$1"/*) echo "$target" ;; esac
    done < /proc/self/mounts | sort -r | while IFS= read -r target; do umount "$target"; done
}

cleanup() {
    local i
    if [ -n "$copy" ]; then
        stop_copy_processes > /dev/null
        for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
            umount "${mounts[i]}" || echo "FAIL: could not unmount ${mounts[i]}"
        done
    fi
    # --one-file-system: never into a file system still mounted in the copy.
    if [ -n "$work" ]; then
        rm -rf --one-file-system "$work" || echo "FAIL: could not remove $work (is something still mounted in it?)"
    fi
    copy=""
    mounts=()
    work=""
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Runs a command in the working copy, with a clean environment: nothing of this
# shell's (DISPLAY, LD_LIBRARY_PATH, XDG_*) leaks into the Debian 13 system.
#   in_copy SECONDS COMMAND...
in_copy() {
    local seconds=$1
    shift
    timeout "$seconds" chroot "$copy" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        HOME=/root DEBIAN_FRONTEND=noninteractive "$@"
}

[ "$(id -u)" -eq 0 ] || { echo "FAIL: run as root: debootstrap, mount and chroot need it" >&2; exit 1; }

# The cached Debian 13 root ($root), made with debootstrap unless it is there
# already; debootstrap's log goes into $work.
make_debian13_root() {
    local mirror start
    if [ -f "$root/$marker" ]; then
        ok "Debian 13 root in $root (made $(cat "$root/$marker"))"
        return 0
    fi
    # The Debian archive (not the security one) this machine's apt uses, in
    # whichever format its sources are written.
    # shellcheck disable=SC2016 # apt's fields, not the shell's
    mirror=$(apt-get indextargets --format '$(REPO_URI) $(ORIGIN) $(LABEL)' \
        | awk '$2 == "Debian" && $3 == "Debian" && !seen++ { sub("/$", "", $1); print $1 }')
    [ -n "$mirror" ] || fail "this machine's apt sources name no Debian archive to make Debian 13 from"

    [ ! -e "$root" ] || fail "$root is not a Debian 13 root made by this script ($marker is missing); remove it"
    if [ -e "$root.partial" ]; then
        echo "note: removing $root.partial, left by an interrupted debootstrap"
        # Killed in its second stage, debootstrap leaves /proc (or more) mounted there.
        unmount_under "$root.partial" || fail "could not unmount what is mounted in $root.partial"
        rm -rf --one-file-system "$root.partial" || fail "could not remove $root.partial"
    fi
    start=$SECONDS
    timeout 3600 debootstrap --variant=minbase --arch="$arch" trixie "$root.partial" "$mirror" > "$work/debootstrap.log" 2>&1 \
        || fail "debootstrap of Debian 13 from this machine's Debian mirror failed or took over 1 h" "$work/debootstrap.log"
    date -u '+%Y-%m-%d %H:%M UTC' > "$root.partial/$marker"
    mv -T "$root.partial" "$root"
    ok "made a Debian 13 root in $root from this machine's Debian mirror in $((SECONDS - start)) s ($(du -sm "$root" | cut -f1) MB)"
}

# The working folder, the tools and input on this machine, the cached Debian 13
# root, and a working copy of it ($copy) with /proc and /dev/pts mounted.
prepare_debian13() {
    mkdir -p "$(dirname "$root")"
    # Next to the cached root: the same file system (no tmpfs that is too small,
    # and cp can share blocks where the file system can).
    work=$(mktemp -d "$(dirname "$root")/run.XXXXXX")

    # --- Tools and input on this machine -------------------------------------------
    # shellcheck disable=SC2016 # expanded by that shell
    timeout 900 bash -c '. "$1"; shift; RX12_APT_LOG="$1"; shift; rx12_install_packages "$@"' _ \
        "$repo/tools/build/packages.sh" "$work/host-packages.log" debootstrap flac sonic-pi-samples \
        > /dev/null 2>&1 || fail "installing debootstrap, flac and sonic-pi-samples here failed or took over 15 min" "$work/host-packages.log"
    flac --silent --force --decode -o "$work/in.wav" /usr/share/sonic-pi/samples/guit_em9.flac \
        || fail "flac could not decode /usr/share/sonic-pi/samples/guit_em9.flac"

    make_debian13_root

    # --- A working copy of it ---------------------------------------------------------
    copy="$work/root"
    timeout 900 cp -a --reflink=auto "$root" "$copy" || fail "copying $root failed or took over 15 min"
    # The copy's own resolv.conf may be a link to a path that, written through
    # from here, would be this machine's file: replace it, never write through it.
    rm -f "$copy/etc/resolv.conf"
    cp -L /etc/resolv.conf "$copy/etc/resolv.conf"
    mount -t proc proc "$copy/proc"
    mounts+=("$copy/proc")
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$copy/dev/pts"
    mounts+=("$copy/dev/pts")
    # Readable for the copy's unprivileged users too.
    install -m 0644 "$work/in.wav" "$copy/tmp/in.wav"
}

# Starts the standalone program PROGRAM (its path in the copy) under xvfb-run
# in the working copy, checks that it still runs 5 s later, then stops it and
# everything else running in the copy. LAUNCHER is put between the clean
# environment and xvfb-run: HOME=/tmp/home for a private HOME as root, or
# runuser -u USER -- to run it as that user with the user's own HOME.
#   check_standalone PROGRAM LAUNCHER...
check_standalone() {
    local program=$1 display=99 group pid running="" killed
    shift
    # X servers also listen on abstract sockets, which the chroot shares with this
    # machine, and xvfb-run -a only sees the copy's /tmp: start its search above
    # every display this machine has in use.
    while [ -e "/tmp/.X$display-lock" ] || grep -F "@/tmp/.X11-unix/X$display" /proc/net/unix > /dev/null; do
        display=$((display + 1))
    done
    # Its own session and process group, so the group's kill reaches xvfb-run,
    # Xvfb and the program; the outer timeout is a backstop.
    setsid timeout -k 10 120 chroot "$copy" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        "$@" xvfb-run -a -n "$display" "$program" > "$work/standalone.log" 2>&1 &
    group=$!
    sleep 5
    for pid in $(copy_pids); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != "$(basename "$program")" ] || running=yes
    done
    kill -TERM -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
    [ -n "$running" ] || fail "the standalone program is not running 5 s after its start in Debian 13" "$work/standalone.log"
    killed=$(stop_copy_processes | tr '\n' ' ')
    [ -z "$(copy_pids)" ] || fail "processes still run in the Debian 13 copy after SIGKILL: $(copy_pids | tr '\n' ' ')"
    ok "$program runs under xvfb-run in Debian 13 after 5 s; stopped, nothing left running${killed:+ (killed after SIGTERM: $killed)}"
}

# Run as a program rather than sourced, it only makes the cached root: the
# test command does that in the background while the release build compiles,
# so that the package stage finds it made.
#   bash tests/package/debian13-root.sh
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    mkdir -p "$(dirname "$root")"
    work=$(mktemp -d "$(dirname "$root")/run.XXXXXX")
    make_debian13_root
fi
