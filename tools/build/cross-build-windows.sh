#!/usr/bin/env bash
# Cross-builds for 64-bit Windows into build-windows/ with Debian's MinGW-w64:
# the VST3, the Standalone, rx12-render.exe, rx12-snapshot.exe and the test
# programs, every one linked statically (no runtime DLLs to ship). Installs
# what it needs first (the compiler, MinGW's zlib, Wine: the build runs the
# valve-table generator under it, see tools/build/emulate.sh) and builds
# libpng and libjpeg-turbo from Debian's sources once into
# build-windows-libs/ (tools/build/windows-image-libs.sh). The compiler's output goes
# to build-windows/build.log; the terminal shows progress, and the errors when
# something fails.
#
#   tools/build/cross-build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/build/packages.sh
# shellcheck disable=SC2086
rx12_install_packages cmake ninja-build juce-modules-source libgtest-dev dpkg-dev $RX12_WINDOWS_PACKAGES

# Fixed dates from here on, for the image libraries too (libjpeg-turbo writes
# its build date into its version string) - tools/build/build-env.sh.
. tools/build/build-env.sh
# The tests' Wine folder, also where the build runs the valve-table generator.
export RX12_WINEPREFIX=$PWD/build-windows/wine
libs=$PWD/build-windows-libs
tools/build/windows-image-libs.sh "$libs"

. tools/build/cross-build-common.sh
# The windows configuration takes the image libraries from build-windows-libs.
rx12_cross_build Windows windows build-windows
