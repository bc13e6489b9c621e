#!/usr/bin/env bash
# Builds Vandrel RX-12 on a Debian 12 machine, installs the plug-ins for the
# current user and renders a demo:
#   VST3 -> ~/.vst3, LV2 -> ~/.lv2, vandrel-rx12 (Standalone) and rx12-render -> ~/.local/bin,
#   a guitar recording through the five factory presets -> out/demo/*.wav
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

# shellcheck disable=SC2086
rx12_install_packages $RX12_BUILD_PACKAGES $RX12_DEMO_PACKAGES

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
cmake --install build

# Demo: a CC0 guitar recording from Debian's sonic-pi-samples, through every preset.
mkdir -p out/demo
flac --silent --force --decode -o out/demo/guitar.wav /usr/share/sonic-pi/samples/guit_em9.flac
for preset in Default Clean Crunch "Brit High" Lead; do
    file="out/demo/$(echo "$preset" | tr 'A-Z ' 'a-z-').wav"
    build/rx12-render --preset "$preset" out/demo/guitar.wav "$file"
    echo "$(pwd)/$file"
done
