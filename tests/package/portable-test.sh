#!/usr/bin/env bash
# Installs the portable archive in a minimal Debian 13 as a user of a
# distribution without our package would, and uses it there. Debian 13 stands
# in for such a distribution: it has glibc, GCC's run-time libraries and zlib,
# and nothing else the archive's binaries need until we install it.
# Checks, in a chroot (debian13-root.sh), as a normal user "player":
#   - before ALSA, FreeType, libpng and the X11 client libraries are there,
#     ./install.sh exits non-zero, names each of them, and installs nothing;
#   - with those libraries only, ./install.sh installs the archive's files
#     unchanged into the user's folders; the installed rx12-render renders
#     each factory preset byte for byte as the release build's rx12-render
#     does here; lv2ls finds both LV2 plug-ins; the standalone program starts
#     on a virtual display and keeps running; ./install.sh --uninstall leaves
#     the home as it was;
#   - ./install.sh --system (as root) does the same into /usr/local, for the
#     user too, and ./install.sh --uninstall --system leaves /usr/local as it was.
#
#   tests/package/portable-test.sh ARCHIVE BUILD_DIR
#     ARCHIVE: dist/vandrel-rx12-*-linux-x86_64.tar.xz; BUILD_DIR: the release build, build/
set -euo pipefail

if [ $# -ne 2 ] || [ ! -f "$1" ] || [ ! -d "$2" ]; then echo "usage: $0 ARCHIVE BUILD_DIR" >&2; exit 2; fi
archive=$(realpath "$1")
build=$(cd "$2" && pwd)
# shellcheck source=debian13-root.sh
. "$(dirname "$0")/debian13-root.sh"
uri="https://quillfen.com/plugins/vandrel-rx12"
presets=(Default Clean Crunch "Brit High" Lead)
user=player
home=/home/$user
# What the binaries link (ldd finds them) and the X11 client libraries the
# window opens at run time (install.sh asks ldconfig for those): all that the
# minimal Debian 13 lacks of what the archive needs.
missing_libraries=(libasound.so.2 libfreetype.so.6 libpng16.so.16
    libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrandr.so.2 libXrender.so.1)
# Debian 13's packages of every library the archive needs (libc6 is there).
library_packages=(libasound2t64 libfreetype6 libpng16-16t64 zlib1g libstdc++6 libgcc-s1
    libx11-6 libxext6 libxcursor1 libxinerama1 libxrandr2 libxrender1)

[ -x "$build/rx12-render" ] || fail "no $build/rx12-render: BUILD_DIR must be the release build"
# The one folder the archive unpacks to.
top=$(timeout 120 tar -tJf "$archive" | sed -n '1s,/.*,,p') || fail "tar cannot read $archive, or took over 2 min"
unpacked=$home/$top

# Runs a command in the working copy as the user, in the user's HOME.
#   as_user SECONDS COMMAND...
as_user() {
    local seconds=$1
    shift
    in_copy "$seconds" runuser -u "$user" -- "$@"
}

# A folder's contents in the copy (type, mode, path), one a line, sorted.
listing() {
    find "$copy$1" -mindepth 1 -printf '%y %m %P\n' | LC_ALL=C sort
}

# Every file of the archive's vst3/, lv2/, bin/ and share/ is at its place under
# VST3, LV2, BIN and DATA, byte for byte. Prints how many there are.
#   check_installed VST3 LV2 BIN DATA
check_installed() {
    # shellcheck disable=SC2016 # expanded by the copy's shell
    in_copy 120 bash -c 'set -o pipefail; cd "$1" && find vst3 lv2 bin share -type f -print0 | {
        n=0
        while IFS= read -r -d "" file; do
            case $file in
                vst3/*) target=$2/${file#vst3/} ;;
                lv2/*) target=$3/${file#lv2/} ;;
                bin/*) target=$4/${file#bin/} ;;
                *) target=$5/${file#share/} ;;
            esac
            cmp -- "$file" "$target" || exit 1
            n=$((n + 1))
        done
        echo "$n"
    }' _ "$unpacked" "$@" > "$work/installed.log" 2>&1 \
        || fail "the installed files differ from the archive's, or some are missing" "$work/installed.log"
    cat "$work/installed.log"
}

# The installed rx12-render, run as the user, renders every preset as the
# release build's does here.
#   check_renders PROGRAM    (its path in the copy)
check_renders() {
    local i
    for i in "${!presets[@]}"; do
        as_user 300 "$1" --preset "${presets[i]}" /tmp/in.wav /tmp/out.wav > "$work/render.log" 2>&1 \
            || fail "$1 --preset \"${presets[i]}\" as $user failed or took over 5 min" "$work/render.log"
        cmp "$work/build-$i.wav" "$copy/tmp/out.wav" > "$work/cmp.log" 2>&1 \
            || fail "preset \"${presets[i]}\": $1's render differs from $build/rx12-render's" "$work/cmp.log"
    done
    ok "$1 as $user renders ${presets[*]} byte for byte as $build/rx12-render here"
}

# lv2ls, run as the user, lists both plug-ins.
#   check_lv2ls WHERE    (for the message)
check_lv2ls() {
    as_user 120 lv2ls > "$work/lv2ls.log" 2>&1 || fail "lv2ls as $user failed or took over 2 min" "$work/lv2ls.log"
    for plugin in "$uri" "$uri-mono"; do
        grep -Fx "$plugin" "$work/lv2ls.log" > /dev/null || fail "lv2ls as $user does not list $plugin" "$work/lv2ls.log"
    done
    ok "lv2ls as $user lists $uri and $uri-mono from $1"
}

# Runs ./install.sh in the unpacked archive's folder, as root or as the user.
#   install_sh root|user ARGUMENTS...
install_sh() {
    local run=as_user
    [ "$1" = user ] || run=in_copy
    shift
    "$run" 120 env -C "$unpacked" ./install.sh "$@" > "$work/install.log" 2>&1
}

prepare_debian13
install -m 0644 "$archive" "$copy/tmp/archive.tar.xz"

for i in "${!presets[@]}"; do
    timeout 300 "$build/rx12-render" --preset "${presets[i]}" "$work/in.wav" "$work/build-$i.wav" > "$work/render.log" 2>&1 \
        || fail "$build/rx12-render --preset \"${presets[i]}\" failed or took over 5 min" "$work/render.log"
done

# --- The user and the unpacked archive ---------------------------------------------
in_copy 600 apt-get update -q > "$work/apt.log" 2>&1 \
    || fail "apt-get update in Debian 13 failed or took over 10 min" "$work/apt.log"
# xz: any desktop system has it; the minimal one lacks it.
in_copy 600 apt-get install -y -q --no-install-recommends xz-utils > "$work/apt.log" 2>&1 \
    || fail "apt-get install of xz-utils in Debian 13 failed or took over 10 min" "$work/apt.log"
in_copy 60 useradd -m "$user" > "$work/useradd.log" 2>&1 || fail "useradd -m $user in Debian 13 failed" "$work/useradd.log"
as_user 300 tar -xJf /tmp/archive.tar.xz -C "$home" > "$work/tar.log" 2>&1 \
    || fail "$user could not unpack $(basename "$archive") in Debian 13" "$work/tar.log"
[ -f "$copy$unpacked/install.sh" ] || fail "$(basename "$archive") holds no $top/install.sh"

# --- 1) Without the libraries, install.sh refuses -------------------------------------
listing "$home" > "$work/home-before.txt"
status=0
install_sh user || status=$?
[ "$status" -ne 0 ] || fail "./install.sh succeeded in a Debian 13 without the libraries the archive needs" "$work/install.log"
for library in "${missing_libraries[@]}"; do
    grep -F "$library" "$work/install.log" > /dev/null \
        || fail "./install.sh exits $status without naming the missing $library" "$work/install.log"
done
listing "$home" | diff "$work/home-before.txt" - > "$work/home.diff" \
    || fail "./install.sh changed $home although it refused to install" "$work/home.diff"
ok "./install.sh as $user without the libraries exits $status, names ${missing_libraries[*]}, installs nothing"

# --- 2) For the user ------------------------------------------------------------------
# The libraries alone first: installing and rendering need no more.
in_copy 900 apt-get install -y -q --no-install-recommends "${library_packages[@]}" > "$work/apt.log" 2>&1 \
    || fail "apt-get install of ${library_packages[*]} in Debian 13 failed or took over 15 min" "$work/apt.log"
install_sh user || fail "./install.sh as $user failed or took over 2 min" "$work/install.log"
listing "$home" > "$work/home-installed.txt"
files=$(check_installed "$home/.vst3" "$home/.lv2" "$home/.local/bin" "$home/.local/share")
ok "./install.sh as $user with only ${library_packages[*]} installs the archive's $files files unchanged into ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share"
check_renders "$home/.local/bin/rx12-render"

in_copy 900 apt-get install -y -q --no-install-recommends lilv-utils xvfb xauth > "$work/apt.log" 2>&1 \
    || fail "apt-get install of lilv-utils, xvfb and xauth in Debian 13 failed or took over 15 min" "$work/apt.log"
check_lv2ls "$home/.lv2"
check_standalone "$home/.local/bin/vandrel-rx12" runuser -u "$user" --

listing "$home" > "$work/home-checked.txt"
install_sh user --uninstall || fail "./install.sh --uninstall as $user failed or took over 2 min" "$work/install.log"
# What the checks' programs may write into the home between the install and
# the uninstall (settings, caches) is the user's own, as after a real session,
# and the uninstall must keep it: it is allowed to stay, and named. Everything
# else must be as before the install: every installed file and every folder
# the install made gone, nothing that was there before removed.
LC_ALL=C comm -13 "$work/home-installed.txt" "$work/home-checked.txt" > "$work/home-programs.txt"
LC_ALL=C sort "$work/home-before.txt" "$work/home-programs.txt" > "$work/home-expected.txt"
listing "$home" | diff "$work/home-expected.txt" - > "$work/home.diff" \
    || fail "after ./install.sh --uninstall, $home is not as before the install (< missing, > left over)" "$work/home.diff"
kept=$(sed 's/^[^ ]* [^ ]* //' "$work/home-programs.txt" | paste -sd ' ')
ok "./install.sh --uninstall as $user leaves $home as before the install${kept:+ (with what the programs wrote: $kept)}"

# --- 3) For every user -----------------------------------------------------------------
listing /usr/local > "$work/local-before.txt"
install_sh root --system || fail "./install.sh --system failed or took over 2 min" "$work/install.log"
files=$(check_installed /usr/local/lib/vst3 /usr/local/lib/lv2 /usr/local/bin /usr/local/share)
ok "./install.sh --system installs the archive's $files files unchanged into /usr/local"
check_renders /usr/local/bin/rx12-render
check_lv2ls /usr/local/lib/lv2
install_sh root --uninstall --system || fail "./install.sh --uninstall --system failed or took over 2 min" "$work/install.log"
listing /usr/local | diff "$work/local-before.txt" - > "$work/local.diff" \
    || fail "after ./install.sh --uninstall --system, /usr/local is not as before the install (< missing, > left over)" "$work/local.diff"
ok "./install.sh --uninstall --system leaves /usr/local as before the install"

# The copy goes before the total is taken: removing it is part of every run.
cleanup
echo "total: $SECONDS s"
