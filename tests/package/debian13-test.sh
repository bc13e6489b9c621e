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
# The Debian 13 root and its working copy: debian13-root.sh. Needs root and
# the network.
#
#   tests/package/debian13-test.sh DEB BUILD_DIR
#     DEB: the package, dist/vandrel-rx12_*.deb; BUILD_DIR: the release build, build/
set -euo pipefail

if [ $# -ne 2 ] || [ ! -f "$1" ] || [ ! -d "$2" ]; then echo "usage: $0 DEB BUILD_DIR" >&2; exit 2; fi
deb=$(realpath "$1")
build=$(cd "$2" && pwd)
# shellcheck source=debian13-root.sh
. "$(dirname "$0")/debian13-root.sh"
uri="https://quillfen.com/plugins/vandrel-rx12"
presets=(Default Clean Crunch "Brit High" Lead)

[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb is not for this machine's architecture ($arch)"
[ -x "$build/rx12-render" ] || fail "no $build/rx12-render: BUILD_DIR must be the release build"

prepare_debian13
# Readable for apt's unprivileged download user.
install -m 0644 "$deb" "$copy/tmp/package.deb"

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
mkdir -m 0700 "$copy/tmp/home"
check_standalone /usr/bin/vandrel-rx12 HOME=/tmp/home

# The copy goes before the total is taken: removing it is part of every run.
cleanup
echo "total: $SECONDS s"
