#!/usr/bin/env bash
# Builds Vandrel RX-12 on a Debian 12 machine as a Debian package, installs
# it with apt and renders a demo:
#   VST3 -> /usr/lib/vst3, LV2 -> /usr/lib/lv2,
#   vandrel-rx12 (Standalone), rx12-render, rx12-snapshot -> /usr/bin (with manual pages),
#   a guitar recording through the five factory presets -> out/demo/*.wav
# Uninstall with `apt-get remove vandrel-rx12`. For one user without root,
# tools/install-user.sh instead.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/build/packages.sh

# apt's output goes to a log beside the build's; the terminal shows a line per step.
export RX12_APT_LOG=build/apt.log
# shellcheck disable=SC2086
rx12_install_packages $RX12_BUILD_PACKAGES $RX12_PACKAGE_PACKAGES $RX12_DEMO_PACKAGES

tools/package.sh
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
deb="dist/vandrel-rx12_${version}_${arch}.deb"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing $deb with apt (log: build/apt-install.log)"
# --reinstall: a rebuilt package of the same version replaces the installed one.
if ! rx12_apt_get install -y -q --reinstall "./$deb" > build/apt-install.log 2>&1; then
    tail -n 20 build/apt-install.log
    echo "setup.sh: apt-get install ./$deb failed; the whole log is build/apt-install.log" >&2
    exit 1
fi

# Demo: a CC0 guitar recording from Debian's sonic-pi-samples, through every
# preset, by the installed renderer.
echo "Rendering the demo"
mkdir -p out/demo
flac --silent --force --decode -o out/demo/guitar.wav /usr/share/sonic-pi/samples/guit_em9.flac
demo=()
for preset in Default Clean Crunch "Brit High" Lead; do
    file="out/demo/$(echo "$preset" | tr 'A-Z ' 'a-z-').wav"
    /usr/bin/rx12-render --preset "$preset" out/demo/guitar.wav "$file"
    demo+=("$(pwd)/$file")
done

cat <<EOF

Installed Vandrel RX-12 $version (Debian package vandrel-rx12, from $deb):
  VST3 plug-in   /usr/lib/vst3/Vandrel RX-12.vst3
  LV2 plug-ins   /usr/lib/lv2/Vandrel RX-12.lv2 (stereo https://quillfen.com/plugins/vandrel-rx12,
                 mono https://quillfen.com/plugins/vandrel-rx12-mono)
  Standalone     /usr/bin/vandrel-rx12, and "Vandrel RX-12" in the desktop's applications menu
  Programs       /usr/bin/rx12-render, /usr/bin/rx12-snapshot
  Manual pages   man vandrel-rx12, man rx12-render, man rx12-snapshot
Demo renders (guitar.wav through each preset):
$(printf '  %s\n' "${demo[@]}")

Start the Standalone with:  vandrel-rx12
Re-amp a recording with:    rx12-render --preset Lead in.wav out.wav   (see man rx12-render)
Uninstall with:             ${sudo:+sudo }apt-get remove vandrel-rx12
EOF
# A per-user install from an earlier set-up would be found by hosts as a second copy.
for old in "$HOME/.vst3/Vandrel RX-12.vst3" "$HOME/.lv2/Vandrel RX-12.lv2" "$HOME/.local/bin/rx12-render"; do
    if [ -e "$old" ]; then
        echo "Note: an older per-user install is still there ($old); remove it with tools/install-user.sh --uninstall"
        break
    fi
done
