# Debian packages the project needs, and a function that installs the missing
# ones (with sudo when not run as root). Sourced by setup.sh and run-tests.sh.

RX12_BUILD_PACKAGES="cmake ninja-build g++ pkg-config juce-modules-source libxcursor-dev libxcomposite-dev
libxrender-dev libfontconfig1-dev libgtest-dev libgmock-dev libbenchmark-dev liblilv-dev lv2-dev"
RX12_DEMO_PACKAGES="flac sonic-pi-samples"
RX12_TEST_PACKAGES="xvfb xauth clang libclang-rt-14-dev flac sonic-pi-samples lv2-dev lilv-utils sordi jalv jackd2 jack-tools ardour python3-numpy x11-utils libmpfr-dev"

rx12_install_packages() {
    local missing=""
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $package"
        fi
    done
    [ -z "$missing" ] && return 0

    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    echo "Installing Debian packages:$missing"
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
}
