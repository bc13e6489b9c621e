# Cross-compiling for 64-bit Windows on a Debian amd64 machine: Debian's
# MinGW-w64 (GCC with posix threads, which std::thread needs), zlib from
# libz-mingw-w64-dev, and libpng and libjpeg-turbo built from Debian's sources
# (tools/build/windows-image-libs.sh; RX12_WINDOWS_IMAGE_LIBS is that folder).
# JUCE is the amd64 package's CMake configuration, whose `juceaide` runs
# natively (tools/build/cross-build-windows.sh does all of this):
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
#         -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 -DRX12_WINDOWS_IMAGE_LIBS=...

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${RX12_WINDOWS_IMAGE_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and library links the C and C++ runtimes statically: nothing
# but Windows' own libraries to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# The programs the build runs (the valve-table generator, GoogleTest's test
# discovery) are Windows programs: they run under Wine, each with a time limit.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/build/emulate.sh")
