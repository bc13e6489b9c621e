#!/usr/bin/env bash
# Checks the Debian package as a user meets it: builds it with tools/package.sh,
# runs lintian, installs it with apt, then uses it from the system folders
# only, with a private HOME: lv2ls/lv2info find the LV2 in /usr/lib/lv2 with
# its presets, jalv runs it on a dummy JACK server, Ardour's VST3 scanner loads
# it from /usr/lib/vst3, rx12-render and rx12-snapshot run from PATH, the
# manual page shows, and the settings menu finds the installed user manual. Finally apt-get remove and purge must leave /usr and /etc
# as they were before the install. The package is meant for Debian 12 and 13 and Ubuntu 22.04
# and 24.04: its binaries and Depends are checked against what all four have, and it is
# installed and used in a Debian 13 root too (debian13-test.sh). Installs and removes system packages: run
# as root (CI) or with sudo.
#
#   tests/package/package-test.sh BUILD_DIR     BUILD_DIR: the release build, build/
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../hosts/jack-server.sh
. "$repo/tests/hosts/jack-server.sh"
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
deb_package=vandrel-rx12
uri="https://quillfen.com/plugins/vandrel-rx12"
presets=(Default Clean Crunch "Brit High" Lead)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

work=$(mktemp -d)
chmod 0755 "$work" # apt reads the package as its own unprivileged user
pids=()
installed_by_us=""
dpkg_include=""
preinstalled=""
deb=""
checks=0

ok() { echo "ok: $*"; checks=$((checks + 1)); }
# One line naming the step; the details (a log's tail) after it.
fail() {
    echo "FAIL: $1"
    [ $# -ge 2 ] && [ -s "$2" ] && tail -n 30 "$2" | sed 's/^/    /'
    exit 1
}

cleanup() {
    [ "${#pids[@]}" -eq 0 ] || rx12_stop_started "${pids[@]}"
    # A failed run still takes away what it installed.
    if [ -n "$installed_by_us" ] && dpkg-query -W "$deb_package" > /dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive timeout 600 $sudo apt-get -o DPkg::Lock::Timeout=300 purge -y -q "$deb_package" > /dev/null 2>&1 || true
    fi
    [ -n "$dpkg_include" ] && $sudo rm -f "$dpkg_include"
    if [ -n "$preinstalled" ] && [ -n "$deb" ]; then
        echo "note: $deb_package was installed before the test; reinstalling it from $deb"
        DEBIAN_FRONTEND=noninteractive timeout 600 $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q "$deb" > /dev/null 2>&1 || echo "FAIL: reinstalling $deb_package"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# --- Tools ---------------------------------------------------------------------
[ "$build" = "$repo/build" ] || fail "BUILD_DIR must be the release build tools/package.sh packages ($repo/build), not $build"
[ -z "$sudo" ] || command -v sudo > /dev/null || fail "not root and no sudo: the package test installs system packages"
. "$repo/tools/build/packages.sh"
# shellcheck disable=SC2086
rx12_install_packages $RX12_PACKAGE_PACKAGES $RX12_PACKAGE_TEST_PACKAGES > "$work/packages.log" 2>&1 \
    || fail "installing the test's Debian packages" "$work/packages.log"
missing=0
for tool in dpkg-deb lintian apt-get man lv2ls lv2info jalv jackd jack_wait jack_lsp flac timeout cmp xvfb-run; do
    command -v "$tool" > /dev/null || { echo "FAIL: missing tool: $tool"; missing=1; }
done
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "FAIL: missing tool: $scanner (Debian package ardour)"; missing=1; }
[ -f /usr/share/sonic-pi/samples/guit_e_fifths.flac ] || { echo "FAIL: missing test input: sonic-pi-samples"; missing=1; }
[ $missing -eq 0 ] || exit 1
ok "tools present"

# --- Build and lint --------------------------------------------------------------
timeout 3600 "$repo/tools/package.sh" > "$work/package.log" 2>&1 || fail "tools/package.sh" "$work/package.log"
deb=$(sed -n 's/^Package: \(.*\.deb\) (.*/\1/p' "$work/package.log")
[ -f "$deb" ] || fail "tools/package.sh did not name its package" "$work/package.log"
# Installed from a folder apt's unprivileged user can read.
cp "$deb" "$work/"
deb="$work/$(basename "$deb")"
chmod 0644 "$deb"
size_kib=$(du -k "$deb" | cut -f1)
installed_kib=$(dpkg-deb -f "$deb" Installed-Size)
ok "tools/package.sh built $(basename "$deb"): $size_kib KiB, $installed_kib KiB installed"

[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "package architecture"
contents=$(dpkg-deb -c "$deb")
for path in "./usr/lib/vst3/Vandrel RX-12.vst3/" "./usr/lib/lv2/Vandrel RX-12.lv2/manifest.ttl" ./usr/bin/vandrel-rx12 \
    ./usr/bin/rx12-render ./usr/bin/rx12-snapshot ./usr/share/man/man1/rx12-render.1.gz ./usr/share/applications/vandrel-rx12.desktop \
    ./usr/share/icons/hicolor/128x128/apps/vandrel-rx12.png ./usr/share/doc/vandrel-rx12/copyright ./usr/share/doc/vandrel-rx12/changelog.Debian.gz \
    "./usr/share/doc/vandrel-rx12/Vandrel RX-12.pdf"; do
    grep -qF " $path" <<< "$contents" || fail "package contents: $path is missing"
done
ok "package contents: bundles, programs, manual pages, user manual, desktop entry, icon, copyright, changelog"

# One package for Debian 12 and 13 and Ubuntu 22.04 and 24.04: every binary
# links only libraries of the same SONAME on all four, at symbol versions the
# oldest has, and the dependencies name only packages all four have (under
# one of two names where the 64-bit time_t transition renamed them).
"$repo/tests/package/portable-binaries.sh" "$deb" > "$work/portable.log" 2>&1 \
    || fail "the binaries or the Depends are not the same on every distribution" "$work/portable.log"
depends=$(dpkg-deb -f "$deb" Depends)
ok "every binary needs only libraries every distribution has, at glibc 2.35 and GCC 12's libstdc++ at most; Depends: $depends"

timeout 900 lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1 || fail "lintian reports errors" "$work/lintian.log"
warnings=$(grep -c '^W: ' "$work/lintian.log" || true)
ok "lintian: no errors, $warnings warnings"
grep '^W: ' "$work/lintian.log" | sed 's/^/    /' || true

# --- Install ---------------------------------------------------------------------
# Minimal Debian images tell dpkg to leave out manual pages (path-exclude in
# /etc/dpkg/dpkg.cfg.d/); let this package's pages in for the test.
if grep -qsE '^path-exclude=?[[:space:]]*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    dpkg_include=/etc/dpkg/dpkg.cfg.d/zz-vandrel-rx12-package-test
    printf 'path-include=/usr/share/man/man1/%s.1.gz\n' vandrel-rx12 rx12-render rx12-snapshot | $sudo tee "$dpkg_include" > /dev/null
    echo "note: dpkg excludes /usr/share/man on this machine; included this package's pages for the test"
fi

if dpkg-query -W -f='${Status}' "$deb_package" 2>/dev/null | grep "install ok installed" > /dev/null; then
    preinstalled=yes
    DEBIAN_FRONTEND=noninteractive timeout 600 $sudo apt-get -o DPkg::Lock::Timeout=300 remove -y -q "$deb_package" > "$work/apt.log" 2>&1 \
        || fail "removing the $deb_package that was installed before the test" "$work/apt.log"
fi

# What is there before: files under /usr and /etc, and the installed packages.
snapshot() { $sudo find /usr /etc -xdev \( -path /etc/dpkg/dpkg.cfg.d -prune \) -o -print | LC_ALL=C sort; }
snapshot > "$work/before.txt"
dpkg-query -W -f='${Package}:${Architecture}\n' | sort > "$work/packages-before.txt"

start=$(date +%s%N)
DEBIAN_FRONTEND=noninteractive timeout 900 $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q "$deb" > "$work/apt.log" 2>&1 \
    || fail "apt-get install $deb" "$work/apt.log"
installed_by_us=yes
seconds=$(awk -v s="$start" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e9 }')
dpkg-query -W -f='${Status}' "$deb_package" | grep "install ok installed" > /dev/null || fail "dpkg does not show $deb_package installed"
dpkg -L "$deb_package" | grep -vx "/\." | LC_ALL=C sort > "$work/package-files.txt"
ok "apt-get install: $seconds s, $(wc -l < "$work/package-files.txt") paths"

# --- Use it from the system folders, with a private HOME -------------------------
export HOME="$work/home"
mkdir -p "$HOME"
unset LV2_PATH VST3_PATH
export JACK_DEFAULT_SERVER="rx12-package-test-$$" # not the default server another test may run
export JACK_NO_AUDIO_RESERVATION=1

timeout 60 lv2ls > "$work/lv2ls.txt" 2>&1 || fail "lv2ls" "$work/lv2ls.txt"
for plugin in "$uri" "$uri-mono"; do
    grep -qx "$plugin" "$work/lv2ls.txt" || fail "lv2ls does not list $plugin" "$work/lv2ls.txt"
done
timeout 60 lv2info "$uri" > "$work/lv2info.txt" 2>&1 || fail "lv2info" "$work/lv2info.txt"
grep -q "Bundle: *file:///usr/lib/lv2/Vandrel%20RX-12.lv2/" "$work/lv2info.txt" || fail "lv2info: the bundle is not the one in /usr/lib/lv2" "$work/lv2info.txt"
for preset in "${presets[@]}"; do
    grep -q "^[[:space:]]*$preset\$" "$work/lv2info.txt" || fail "lv2info: preset $preset missing" "$work/lv2info.txt"
done
ok "lv2ls lists the stereo and the mono plug-in from /usr/lib/lv2; lv2info shows the five presets"

timeout 120 jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
pids+=("$!")
timeout 15 jack_wait -w -t 10 > /dev/null 2>&1 \
    || fail "jackd (dummy driver) did not start: $(rx12_jack_start_problem "$work/jackd.log")" "$work/jackd.log"
mkfifo "$work/jalv-input"
timeout 120 sleep 120 > "$work/jalv-input" & # holds jalv's console input open
pids+=("$!")
timeout 120 jalv -n rx12 "$uri" < "$work/jalv-input" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")
for _ in $(seq 1 100); do
    timeout 5 jack_lsp 2>/dev/null | grep "^rx12:audio_out_2$" > /dev/null && break
    sleep 0.2
done
ports=$(timeout 5 jack_lsp 2>/dev/null | grep -c "^rx12:audio_\(in\|out\)_[12]$" || true)
[ "$ports" -eq 4 ] || fail "jalv did not load the plug-in on JACK (found $ports of 4 audio ports)" "$work/jalv.log"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited" "$work/jalv.log"
ok "jalv runs the plug-in on a dummy JACK server: 2 audio inputs, 2 audio outputs"
rx12_stop_started "${pids[@]}"
pids=()

# Ardour scans each bundle of a VST3 folder with this program.
timeout 120 env LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" /usr/lib/vst3/*.vst3 > "$work/scan.log" 2>&1 || true
grep -q "Found Plugin: Vandrel RX-12" "$work/scan.log" || fail "Ardour's VST3 scanner does not find the plug-in in /usr/lib/vst3" "$work/scan.log"
cat "$HOME"/.cache/ardour7/vst/*.v3i > "$work/scan-cache.txt" 2>/dev/null || true
for field in 'name="Vandrel RX-12"' 'vendor="Quillfen"' 'version="3.0.0"' 'n_inputs="2"' 'n_outputs="2"'; do
    grep -qF "$field" "$work/scan-cache.txt" || fail "Ardour's VST3 scan lacks $field" "$work/scan-cache.txt"
done
ok "Ardour's VST3 scanner finds Vandrel RX-12 (Quillfen, 3.0.0, 2 in, 2 out) in /usr/lib/vst3"

# The installed (stripped) renderer gives exactly what the build's renderer gives.
[ "$(command -v rx12-render)" = /usr/bin/rx12-render ] || fail "rx12-render on PATH is $(command -v rx12-render), not /usr/bin/rx12-render"
flac --silent --force --decode -o "$work/guitar.wav" /usr/share/sonic-pi/samples/guit_e_fifths.flac
(cd "$work" && timeout 120 rx12-render --preset Crunch guitar.wav crunch.wav) > "$work/render.log" 2>&1 || fail "rx12-render from PATH" "$work/render.log"
timeout 120 "$build/rx12-render" --preset Crunch "$work/guitar.wav" "$work/crunch-build.wav" > "$work/render.log" 2>&1 || fail "rx12-render in $build" "$work/render.log"
cmp -s "$work/crunch.wav" "$work/crunch-build.wav" || fail "the installed rx12-render's output differs from the build's"
(cd "$work" && timeout 120 rx12-snapshot panel.png --gain 0.8) > "$work/snapshot.log" 2>&1 || fail "rx12-snapshot from PATH" "$work/snapshot.log"
[ "$(head -c 8 "$work/panel.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "rx12-snapshot did not write a PNG"
ok "rx12-render and rx12-snapshot run from PATH; the render equals the build's, byte for byte"

for page in rx12-render rx12-snapshot vandrel-rx12; do
    [ "$(timeout 60 man -w "$page" 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: not /usr/share/man/man1/$page.1.gz"
done
# Unjustified and unhyphenated, so the lines read as written.
timeout 60 env MANWIDTH=200 man --nj --nh -P cat rx12-render > "$work/man.txt" 2> "$work/man.log" || fail "man rx12-render" "$work/man.log"
if ! grep -q "re-amp an audio file through the Vandrel RX-12" "$work/man.txt" || ! grep -q -- "--keep-latency" "$work/man.txt"; then
    fail "man rx12-render does not show the page" "$work/man.txt"
fi
ok "man rx12-render shows the page; man finds all three pages"

# The user manual, and "Open Manual..." opening it from the system folder (the
# editor's own test of the lookup, run against the installed package).
cmp -s "$repo/docs/manual/Vandrel RX-12.pdf" "/usr/share/doc/$deb_package/Vandrel RX-12.pdf" \
    || fail "/usr/share/doc/$deb_package/Vandrel RX-12.pdf is not the repository's manual"
RX12_SYSTEM_MANUAL=1 timeout 300 xvfb-run -a "$build/tests/rx12_editor_tests" \
    --gtest_filter=Menu.OpenManualOpensTheInstalledDocumentElseTheOnlineOne > "$work/manual.log" 2>&1 \
    || fail "\"Open Manual...\" does not open /usr/share/doc/$deb_package/Vandrel RX-12.pdf" "$work/manual.log"
ok "the manual is in /usr/share/doc/$deb_package, and \"Open Manual...\" opens it from there"

# --- Remove ---------------------------------------------------------------------------
DEBIAN_FRONTEND=noninteractive timeout 600 $sudo apt-get -o DPkg::Lock::Timeout=300 remove -y -q "$deb_package" > "$work/apt.log" 2>&1 \
    || fail "apt-get remove $deb_package" "$work/apt.log"
# Its paths that were not there before the install must be gone.
left=$({ grep -vxFf "$work/before.txt" "$work/package-files.txt" || true; } | while IFS= read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done)
[ -z "$left" ] || { echo "$left" > "$work/left.txt"; fail "apt-get remove left files of $deb_package behind" "$work/left.txt"; }
# Purge when dpkg kept anything (configuration files); without any, dpkg has
# forgotten the package already and apt no longer knows its name.
if dpkg-query -W -f='${Status}\n' "$deb_package" 2>/dev/null | grep "config-files" > /dev/null; then
    DEBIAN_FRONTEND=noninteractive timeout 600 $sudo apt-get -o DPkg::Lock::Timeout=300 purge -y -q "$deb_package" > "$work/apt.log" 2>&1 \
        || fail "apt-get purge $deb_package" "$work/apt.log"
fi
installed_by_us=""
if dpkg-query -W -f='${Status}\n' "$deb_package" 2>/dev/null | grep -v "not-installed" > /dev/null; then fail "dpkg still knows $deb_package after purge"; fi

# Packages apt brought in for it go too, and then /usr and /etc must be as before.
dpkg-query -W -f='${Package}:${Architecture}\n' | sort > "$work/packages-after.txt"
added=$(comm -13 "$work/packages-before.txt" "$work/packages-after.txt" | tr '\n' ' ')
if [ -n "$added" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive timeout 600 $sudo apt-get -o DPkg::Lock::Timeout=300 purge -y -q $added > "$work/apt.log" 2>&1 \
        || fail "purging the packages the install brought in: $added" "$work/apt.log"
fi
snapshot > "$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" > "$work/diff.txt"; then
    fail "/usr and /etc differ from before the install (< before, > after)" "$work/diff.txt"
fi
ok "apt-get remove (and purge) leave none of its files; dpkg forgets it; /usr and /etc as before${added:+ (also purged: $added)}"

# --- The same package on Debian 13 ------------------------------------------------
"$repo/tests/package/debian13-test.sh" "$deb" "$build" > "$work/debian13.log" 2>&1 \
    || fail "the package on Debian 13 (tests/package/debian13-test.sh)" "$work/debian13.log"
sed -n 's/^ok: /    /p' "$work/debian13.log"
ok "installed with apt in a Debian 13 root, the package renders the five presets byte for byte, lv2ls lists both plug-ins and the Standalone starts"

# --- The portable archive, on Debian 13 with only its run-time libraries ----------
timeout 1800 "$repo/tools/package.sh" --portable > "$work/portable.log" 2>&1 || fail "tools/package.sh --portable" "$work/portable.log"
archive=$(sed -n 's/^Archive: \(.*\.tar\.xz\) (.*/\1/p' "$work/portable.log")
[ -f "$archive" ] || fail "tools/package.sh --portable did not name its archive" "$work/portable.log"
"$repo/tests/package/portable-test.sh" "$archive" "$build" > "$work/portable-test.log" 2>&1 \
    || fail "the portable archive on Debian 13 (tests/package/portable-test.sh)" "$work/portable-test.log"
sed -n 's/^ok: /    /p' "$work/portable-test.log"
ok "the portable archive $(basename "$archive") ($(du -k "$archive" | cut -f1) KiB): install.sh names missing libraries, installs per user and system-wide, renders byte for byte, lists the LV2 plug-ins, and uninstalls to nothing"

echo "package: $size_kib KiB, $installed_kib KiB installed, apt-get install took $seconds s"
echo "$checks passed, 0 failed"
