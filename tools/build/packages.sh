# Debian packages the project needs, and a function that installs the missing
# ones (with sudo when not run as root). Sourced by setup.sh and run-tests.sh.

RX12_BUILD_PACKAGES="cmake ninja-build g++ ccache pkg-config juce-modules-source libxcursor-dev libxcomposite-dev
libxrender-dev libfontconfig1-dev libgtest-dev libgmock-dev libbenchmark-dev liblilv-dev lv2-dev libjack-jackd2-dev"
RX12_DEMO_PACKAGES="flac sonic-pi-samples"
# tools/package.sh builds the .deb with these; the package test also checks it, reads its manual page
# and runs the editor's lookup of the installed user manual under a virtual display.
RX12_PACKAGE_PACKAGES="dpkg-dev debhelper binutils"
RX12_PACKAGE_TEST_PACKAGES="lintian man-db xvfb xauth debootstrap"
# ladspa-sdk: pluginval's build (tests/hosts/pluginval.sh) needs its header; poppler-utils, python3-reportlab
# and python3-pil: the user manual's test typesets it again and reads it.
RX12_TEST_PACKAGES="ladspa-sdk xvfb xauth xdotool clang libclang-rt-14-dev flac sox sonic-pi-samples lv2-dev lilv-utils sordi jalv jackd2 jack-tools ardour python3-numpy x11-utils libmpfr-dev poppler-utils python3-reportlab python3-pil"
# The arm64 cross build and its tests under qemu (tools/build/cross-build-arm64.sh,
# tests/cross/arm64-tests.sh): the cross compiler, qemu, and the target's libraries as
# multiarch packages. Never juce-modules-source:arm64, which would replace the
# amd64 one whose juceaide the cross build runs.
RX12_ARM64_PACKAGES="g++-aarch64-linux-gnu qemu-user libstdc++6:arm64 libasound2-dev:arm64 libfreetype-dev:arm64
libfontconfig-dev:arm64 libx11-dev:arm64 libxext-dev:arm64 libxcursor-dev:arm64 libxcomposite-dev:arm64
libxrender-dev:arm64 libxinerama-dev:arm64 libxrandr-dev:arm64 libjpeg-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64
libgtest-dev:arm64 libjack-jackd2-dev:arm64"
# The Windows cross build, its tests under Wine and its installer
# (tools/build/cross-build-windows.sh, tests/cross/windows-tests.sh, tools/package.sh --windows).
RX12_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 nsis zip"

# apt-get "$@" as root (with sudo when not root), waiting while another apt
# holds its locks (an unattended upgrade just after boot, a second terminal)
# instead of failing: up to 10 minutes.
rx12_apt_get() {
    local sudo="" output status waited=0
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    output=$(mktemp)
    while :; do
        status=0
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" > "$output" 2>&1 || status=$?
        cat "$output"
        if [ "$status" -ne 0 ] && [ "$waited" -lt 600 ] && grep -E "Could not get lock|Unable to lock" "$output" > /dev/null; then
            echo "packages.sh: another apt is running; waiting for it"
            sleep 5
            waited=$((waited + 5))
            continue
        fi
        rm -f "$output"
        return "$status"
    done
}

# arm64 as a second package architecture (for the :arm64 packages), unless it
# is one already; the next rx12_install_packages reads its package lists.
rx12_add_arm64_architecture() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    if ! dpkg --print-foreign-architectures | grep -x arm64 > /dev/null; then
        echo "Adding arm64 as a second package architecture"
        $sudo dpkg --add-architecture arm64
    fi
}

rx12_install_packages() {
    local missing="" package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep "install ok installed" > /dev/null; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0

    # With RX12_APT_LOG set, apt's output goes to that file and the terminal
    # shows one line (and the log's tail if apt fails).
    # shellcheck disable=SC2086
    apt_steps() { rx12_apt_get update -q && rx12_apt_get install -y -q --no-install-recommends $missing; }
    if [ -z "${RX12_APT_LOG:-}" ]; then
        echo "Installing Debian packages:$missing"
        apt_steps
        return
    fi
    mkdir -p "$(dirname "$RX12_APT_LOG")"
    echo "Installing Debian packages:$missing (log: $RX12_APT_LOG)"
    if ! apt_steps >> "$RX12_APT_LOG" 2>&1; then
        tail -n 20 "$RX12_APT_LOG"
        echo "packages.sh: installing the Debian packages failed; the whole log is $RX12_APT_LOG" >&2
        return 1
    fi
}

# A private apt for Debian's source packages, in DIR/apt: its own lists, cache
# and source list (deb-src for bookworm main from the mirror this machine's apt
# already uses, checked against the archive's keyring like any package); the
# machine's own package lists are left alone. Reads the source index and sets
# the array rx12_apt_private to apt's options for it:
#
#   rx12_private_apt_sources DIR && apt-get "${rx12_apt_private[@]}" source ...
#
# Fails when apt's sources name no bookworm main or the index cannot be read.
rx12_private_apt_sources() {
    local dir=$1/apt policy mirror
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    policy=$(apt-cache policy 2> /dev/null || true)
    mirror=$(sed -nE '/^ *[0-9]+ (https?:\/\/[^ ]+) bookworm\/main .*$/{s//\1/p;q;}' <<< "$policy")
    [ -n "$mirror" ] || { echo "packages.sh: apt's sources name no Debian bookworm main"; return 1; }
    printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s bookworm main\n' "$mirror" > "$dir/sources.list"
    rx12_apt_private=(-o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
                      -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o "Debug::NoLocking=1")
    apt-get "${rx12_apt_private[@]}" update
}
