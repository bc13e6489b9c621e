#!/usr/bin/env bash
# Installs the Debian package in a minimal Debian 13 ("trixie") and uses it
# there. The one amd64 package is meant to install on Debian 12 and 13 and on
# Ubuntu 22.04 and 24.04; package-test.sh installs it on this machine
# (Debian 12), and Debian 13 is the newer of those systems reachable from
# here: debootstrap makes it from the Debian mirror this machine's apt uses.
# Debian 13 renamed libraries in the 64-bit time_t transition (libasound2t64,
# libpng16-16t64) and moved on to newer versions of the rest, so a Depends only
# Debian 12 satisfies, or a binary that needs a library Debian 13 lacks, shows
# up here.
# Checks, in a chroot:
#   - apt-get installs the package (recommends included, as for a user);
#   - the package's rx12-render renders each factory preset byte for byte
#     as the release build's rx12-render does on this machine: the same code on
#     Debian 13's libraries gives the same samples;
#   - lv2ls finds the stereo and the mono LV2 plug-in in /usr/lib/lv2;
#   - the standalone program starts on a virtual display, with a private HOME
#     and no audio device, and keeps running.
# The Debian 13 root is made once (debootstrap --variant=minbase, about
# 45 MB to download) into a cache folder, RX12_DEBIAN13_ROOT, by default
# /var/cache/vandrel-rx12-tests/trixie-<arch>, and is never changed after:
# every run installs into a copy of it that is removed at the end, so each run
# starts from a clean Debian 13. Needs root (debootstrap, mount, chroot) and
# the network (debootstrap, apt-get update and installs in the copy).
#
#   tests/package/debian13-test.sh DEB BUILD_DIR
#     DEB: the package, dist/vandrel-rx12_*.deb; BUILD_DIR: the release build, build/
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ne 2 ] || [ ! -f "$1" ] || [ ! -d "$2" ]; then echo "usage: $0 DEB BUILD_DIR" >&2; exit 2; fi
deb=$(realpath "$1")
build=$(cd "$2" && pwd)
arch=$(dpkg --print-architecture)
# Resolved: the working copy's processes are found by the path of their root.
root=$(realpath -m "${RX12_DEBIAN13_ROOT:-/var/cache/vandrel-rx12-tests/trixie-$arch}")
# Written into the root only once debootstrap has finished; debootstrap works
# in $root.partial and the finished root is renamed into place.
marker=.vandrel-rx12-debian13-root
uri="https://quillfen.com/plugins/vandrel-rx12"
presets=(Default Clean Crunch "Brit High" Lead)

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
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb is not for this machine's architecture ($arch)"
[ -x "$build/rx12-render" ] || fail "no $build/rx12-render: BUILD_DIR must be the release build"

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

# The Debian archive (not the security one) this machine's apt uses, in
# whichever format its sources are written.
# shellcheck disable=SC2016 # apt's fields, not the shell's
mirror=$(apt-get indextargets --format '$(REPO_URI) $(ORIGIN) $(LABEL)' \
    | awk '$2 == "Debian" && $3 == "Debian" && !seen++ { sub("/$", "", $1); print $1 }')
[ -n "$mirror" ] || fail "this machine's apt sources name no Debian archive to make Debian 13 from"

# --- The cached Debian 13 root ---------------------------------------------------
if [ -f "$root/$marker" ]; then
    ok "Debian 13 root in $root (made $(cat "$root/$marker"))"
else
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
fi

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
# Readable for apt's unprivileged download user.
install -m 0644 "$deb" "$copy/tmp/package.deb"
cp "$work/in.wav" "$copy/tmp/in.wav"

# --- a) apt installs the package ----------------------------------------------------
in_copy 600 apt-get update -q > "$work/apt-update.log" 2>&1 \
    || fail "apt-get update in Debian 13 failed or took over 10 min" "$work/apt-update.log"
# shellcheck disable=SC2016 # dpkg-query's field
in_copy 60 dpkg-query -W -f='${Package}\n' | sort > "$work/packages-before.txt"
start=$SECONDS
in_copy 900 apt-get install -y -q ./tmp/package.deb > "$work/apt-install.log" 2>&1 \
    || fail "apt-get install of $(basename "$deb") in Debian 13 failed or took over 15 min" "$work/apt-install.log"
seconds=$((SECONDS - start))
# What apt brought in, and which of it Debian 13 renamed (the t64 libraries).
# shellcheck disable=SC2016
in_copy 60 dpkg-query -W -f='${Package}\n' | sort > "$work/packages-after.txt"
added=$(comm -13 "$work/packages-before.txt" "$work/packages-after.txt")
renamed=$({ grep 't64$' <<< "$added" || true; } | paste -sd ' ')
ok "apt-get install in Debian 13: $seconds s, $(wc -l <<< "$added") packages installed${renamed:+, renamed libraries among them: $renamed}"

in_copy 900 apt-get install -y -q --no-install-recommends lilv-utils xvfb xauth > "$work/apt-tools.log" 2>&1 \
    || fail "apt-get install of lilv-utils, xvfb and xauth in Debian 13 failed or took over 15 min" "$work/apt-tools.log"

# --- b) rx12-render gives the build's samples ---------------------------------------
for i in "${!presets[@]}"; do
    preset=${presets[i]}
    timeout 300 "$build/rx12-render" --preset "$preset" "$work/in.wav" "$work/build-$i.wav" > "$work/render.log" 2>&1 \
        || fail "$build/rx12-render --preset \"$preset\" failed or took over 5 min" "$work/render.log"
    in_copy 300 rx12-render --preset "$preset" /tmp/in.wav "/tmp/out-$i.wav" > "$work/render.log" 2>&1 \
        || fail "rx12-render --preset \"$preset\" in Debian 13 failed or took over 5 min" "$work/render.log"
    cmp "$work/build-$i.wav" "$copy/tmp/out-$i.wav" > "$work/cmp.log" 2>&1 \
        || fail "preset \"$preset\": Debian 13's render differs from $build/rx12-render's" "$work/cmp.log"
done
ok "rx12-render in Debian 13 renders ${presets[*]} byte for byte as $build/rx12-render here"

# --- c) lv2ls finds both plug-ins ----------------------------------------------------
in_copy 120 lv2ls > "$work/lv2ls.log" 2>&1 || fail "lv2ls in Debian 13 failed or took over 2 min" "$work/lv2ls.log"
for plugin in "$uri" "$uri-mono"; do
    grep -Fx "$plugin" "$work/lv2ls.log" > /dev/null || fail "lv2ls in Debian 13 does not list $plugin" "$work/lv2ls.log"
done
ok "lv2ls in Debian 13 lists $uri and $uri-mono"

# --- d) the standalone program starts -----------------------------------------------
# X servers also listen on abstract sockets, which the chroot shares with this
# machine, and xvfb-run -a only sees the copy's /tmp: start its search above
# every display this machine has in use.
display=99
while [ -e "/tmp/.X$display-lock" ] || grep -F "@/tmp/.X11-unix/X$display" /proc/net/unix > /dev/null; do
    display=$((display + 1))
done
mkdir -m 0700 "$copy/tmp/home"
# Its own session and process group, so the group's kill reaches xvfb-run,
# Xvfb and the program; the outer timeout is a backstop.
setsid timeout -k 10 120 chroot "$copy" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    HOME=/tmp/home xvfb-run -a -n "$display" /usr/bin/vandrel-rx12 > "$work/standalone.log" 2>&1 &
group=$!
sleep 5
running=""
for pid in $(copy_pids); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != vandrel-rx12 ] || running=yes
done
kill -TERM -- "-$group" 2>/dev/null || true
wait "$group" 2>/dev/null || true
[ -n "$running" ] || fail "the standalone program is not running 5 s after its start in Debian 13" "$work/standalone.log"
killed=$(stop_copy_processes | tr '\n' ' ')
[ -z "$(copy_pids)" ] || fail "processes still run in the Debian 13 copy after SIGKILL: $(copy_pids | tr '\n' ' ')"
ok "/usr/bin/vandrel-rx12 runs under xvfb-run in Debian 13 after 5 s; stopped, nothing left running${killed:+ (killed after SIGTERM: $killed)}"

# The copy goes before the total is taken: removing it is part of every run.
cleanup
echo "total: $SECONDS s"
