#!/usr/bin/env bash
# Installs Vandrel RX-12 for the current user only, without root: the release
# build's VST3 bundle into ~/.vst3, the LV2 bundle into ~/.lv2 (the per-user
# folders hosts scan), vandrel-rx12, rx12-render and rx12-snapshot into
# ~/.local/bin, the desktop entry, icon, manual pages and the user manual into
# ~/.local/share.
# The files are the ones `cmake --install` installs, taken from a staged copy.
#
#   tools/install-user.sh              build (if needed) and install
#   tools/install-user.sh --uninstall  remove exactly those files again
set -euo pipefail
cd "$(dirname "$0")/.."

data="$HOME/.local/share"
# What a per-user install puts where, as a staged install's paths map to it.
targets=(
    "$HOME/.vst3/Vandrel RX-12.vst3"
    "$HOME/.lv2/Vandrel RX-12.lv2"
    "$HOME/.local/bin/vandrel-rx12" "$HOME/.local/bin/rx12-render" "$HOME/.local/bin/rx12-snapshot"
    "$data/applications/vandrel-rx12.desktop"
    "$data/icons/hicolor/128x128/apps/vandrel-rx12.png"
    "$data/man/man1/vandrel-rx12.1" "$data/man/man1/rx12-render.1" "$data/man/man1/rx12-snapshot.1"
    "$data/doc/vandrel-rx12/Vandrel RX-12.pdf"
)

if [ "${1:-}" = --uninstall ]; then
    for target in "${targets[@]}"; do
        if [ -e "$target" ]; then
            rm -rf -- "$target"
            echo "removed $target"
        fi
    done
    exit 0
elif [ $# -gt 0 ]; then
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    [ "$1" = --help ] || [ "$1" = -h ]
    exit
fi

tools/build/build-release.sh build
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install build --prefix "$stage" > "$stage.log" 2>&1 || { cat "$stage.log"; rm -f "$stage.log"; exit 1; }
rm -f "$stage.log"

# A bundle is replaced whole, so no file of an older version stays inside it.
install_copy() {
    mkdir -p "$(dirname "$2")"
    rm -rf -- "$2"
    cp -R -- "$1" "$2"
}
install_copy "$stage/lib/vst3/Vandrel RX-12.vst3" "${targets[0]}"
install_copy "$stage/lib/lv2/Vandrel RX-12.lv2" "${targets[1]}"
for program in vandrel-rx12 rx12-render rx12-snapshot; do
    install_copy "$stage/bin/$program" "$HOME/.local/bin/$program"
done
install_copy "$stage/share/applications/vandrel-rx12.desktop" "$data/applications/vandrel-rx12.desktop"
install_copy "$stage/share/icons/hicolor/128x128/apps/vandrel-rx12.png" "$data/icons/hicolor/128x128/apps/vandrel-rx12.png"
for page in vandrel-rx12 rx12-render rx12-snapshot; do
    install_copy "$stage/share/man/man1/$page.1" "$data/man/man1/$page.1"
done
install_copy "$stage/share/doc/vandrel-rx12/Vandrel RX-12.pdf" "$data/doc/vandrel-rx12/Vandrel RX-12.pdf"

echo "Installed for $(id -un):"
printf '  %s\n' "${targets[@]}"
case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "Note: ~/.local/bin is not on your PATH; add it to run vandrel-rx12, rx12-render and rx12-snapshot by name." ;;
esac
echo "Uninstall with: tools/install-user.sh --uninstall"
