# Sourced from the checkout's top folder by every build script (the release
# build, the cross builds) and by the test command, before CMake configures.
#
# Fixed dates: JUCE writes the compiler's __DATE__ and __TIME__ into every
# binary (Time::getCompilationDate), which GCC takes from SOURCE_DATE_EPOCH
# when it is set: the date of debian/changelog's last entry, as
# dpkg-buildpackage sets it. So a build of the same sources gives the same
# bytes whenever and wherever it is made, and so does every file of the
# release folder (tools/release.sh).
#
# A compiler cache in the machine's own folder (ccache's). A run after the
# first in the same checkout, or in a fresh one at the same path, recompiles
# only what changed (paths below the checkout's parent are given to ccache as
# relative ones, which does not yet make a checkout elsewhere hit). Every
# CMake build configured after this takes it up, the cross builds and
# pluginval's too; the release build that tools/setup.sh makes takes it up the
# same way, so the test command after it finds that build as it is. Without
# ccache (or with RX12_CCACHE=0) everything is compiled as before.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
    export SOURCE_DATE_EPOCH
fi
if [ "${RX12_CCACHE:-1}" != 0 ] && command -v ccache > /dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    CCACHE_BASEDIR=$(dirname "$(pwd)")
    export CCACHE_BASEDIR CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
