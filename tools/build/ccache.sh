# Sourced from the checkout's top folder by the test command and the release
# build: a compiler cache in the machine's own folder (ccache's). A run after
# the first in the same checkout, or in a fresh one at the same path,
# recompiles only what changed (paths below the checkout's parent are given to
# ccache as relative ones, which does not yet make a checkout elsewhere hit).
# Every CMake build configured after this takes it up, the cross builds and
# pluginval's too; the release build that tools/setup.sh makes takes it up
# the same way, so the test command after it finds that build as it is.
# Without ccache (or with RX12_CCACHE=0) everything is compiled as before.
if [ "${RX12_CCACHE:-1}" != 0 ] && command -v ccache > /dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    CCACHE_BASEDIR=$(dirname "$(pwd)")
    export CCACHE_BASEDIR CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
