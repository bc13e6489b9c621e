#!/usr/bin/env bash
# The compiler launcher of pluginval's build (tests/hosts/pluginval.sh). Its
# build script fixes the build type at Release (-O3); pluginval is a test tool,
# so this runs each compiler command it is given with -O1 added after the
# build's own flags, and -O0 for the framework's window modules (the largest
# by far, and the validator only opens the plug-in's window with them), through
# the launcher the project's builds use (ccache) when there is one.
#
#   RX12_PLUGINVAL_LAUNCHER=ccache pluginval-compile.sh COMPILER ARGS...
set -euo pipefail
level=-O1
for arg in "$@"; do
    case $arg in
        */juce_gui_basics/juce_gui_basics.cpp | */juce_gui_extra/juce_gui_extra.cpp) level=-O0 ;;
    esac
done
if [ -n "${RX12_PLUGINVAL_LAUNCHER:-}" ]; then
    exec "$RX12_PLUGINVAL_LAUNCHER" "$@" "$level"
fi
exec "$@" "$level"
