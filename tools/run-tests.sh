#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole test
# suite. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

# shellcheck disable=SC2086
rx12_install_packages $RX12_BUILD_PACKAGES $RX12_TEST_PACKAGES

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
# A virtual display for the editor tests; nothing is shown on screen.
xvfb-run -a ctest --test-dir build --output-on-failure
