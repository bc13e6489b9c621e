#!/usr/bin/env bash
# Cross-builds everything for 64-bit ARM Linux (arm64) into build-arm64/: the
# VST3, LV2 and Standalone, rx12-render, rx12-snapshot and the test programs,
# with the same layout as build/, so `cmake --install build-arm64` works as it
# does for the native build. Installs what it needs first: the cross compiler,
# qemu (the build runs the valve-table generator and the LV2 Turtle writer
# under it, see tools/build/emulate.sh) and the target's libraries as multiarch
# :arm64 packages. The compiler's output goes to build-arm64/build.log; the
# terminal shows progress, and the errors when something fails.
#
#   tools/build/cross-build-arm64.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/build/packages.sh

rx12_add_arm64_architecture
# rx12_install_packages updates the package lists whenever something is missing,
# which the arm64 packages are right after the architecture was added.
# shellcheck disable=SC2086
rx12_install_packages cmake ninja-build pkg-config dpkg-dev juce-modules-source $RX12_ARM64_PACKAGES

. tools/build/cross-build-common.sh
rx12_cross_build arm64 arm64 build-arm64
