#!/usr/bin/env bash
# Builds libpng and libjpeg-turbo as static MinGW-w64 libraries for the
# Windows cross build, from Debian's own source packages at pinned versions.
# Debian's JUCE leaves its bundled copies out and uses the system's, and
# Debian ships neither for MinGW (zlib it does: libz-mingw-w64-dev).
#
#   tools/build/windows-image-libs.sh PREFIX
#
# Installs headers and libraries into PREFIX (include/, lib/). Does nothing
# when PREFIX already holds this exact set (PREFIX/versions), so a cache
# folder is built once. The sources come through apt with a private
# configuration (deb-src for Debian's archive, checked against the archive's
# signed index like any package); the machine's own package lists are not
# touched. Output goes to PREFIX/image-libs.log; errors are shown.
set -euo pipefail
. "$(dirname "$0")/packages.sh"

# The versions in Debian 12 (bookworm) in its main archive.
png_version=1.6.39-2+deb12u5
jpeg_version=1:2.1.5-2
versions="libpng1.6=$png_version libjpeg-turbo=$jpeg_version"
# Raised whenever the way they are built here changes.
recipe=2
# libjpeg-turbo writes its build date into its version string: the date of
# SOURCE_DATE_EPOCH when set (tools/build/build-env.sh), and a new one rebuilds.
recipe="$recipe, dated ${SOURCE_DATE_EPOCH:-at build time}"

prefix=$(mkdir -p "$1" && cd "$1" && pwd)
log="$prefix/image-libs.log"
if [ "$(cat "$prefix/versions" 2>/dev/null)" = "$versions, recipe $recipe" ]; then
    exit 0
fi
fail() {
    echo "Windows image libraries: $1 failed; the end of $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
}
for tool in x86_64-w64-mingw32-gcc-posix cmake dpkg-source; do
    command -v "$tool" > /dev/null || { echo "Windows image libraries: needs $tool (tools/build/cross-build-windows.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$log"

echo "Windows image libraries: fetching Debian's sources ($versions)"
rx12_private_apt_sources "$work" >> "$log" 2>&1 || fail "reading Debian's source index (a private apt, tools/build/packages.sh)"
(cd "$work" && apt-get "${rx12_apt_private[@]}" source --only-source "libpng1.6=$png_version" "libjpeg-turbo=$jpeg_version") >> "$log" 2>&1 \
    || fail "fetching the source packages (the versions pinned here must be in the archive: apt-cache showsrc shows what it holds)"

# Both through CMake, static only, with the MinGW compiler; zlib from
# libz-mingw-w64-dev.
toolchain="$work/mingw.cmake"
cat > "$toolchain" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix"
        -DCMAKE_C_FLAGS="-ffp-contract=off")

echo "Windows image libraries: building libjpeg-turbo and libpng into $prefix"
jpeg_source=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)
png_source=$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
[ -n "$jpeg_source" ] && [ -n "$png_source" ] || fail "unpacking the source packages"

cmake -S "$jpeg_source" -B "$work/jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=OFF >> "$log" 2>&1 || fail "configuring libjpeg-turbo"
cmake --build "$work/jpeg" >> "$log" 2>&1 || fail "building libjpeg-turbo"
cmake --install "$work/jpeg" >> "$log" 2>&1 || fail "installing libjpeg-turbo"

cmake -S "$png_source" -B "$work/png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF >> "$log" 2>&1 || fail "configuring libpng"
cmake --build "$work/png" >> "$log" 2>&1 || fail "building libpng"
cmake --install "$work/png" >> "$log" 2>&1 || fail "installing libpng"

# JUCE's JPEG reader includes jpeglib.h inside a namespace of its own, with
# JPEG_INTERNALS (so jpegint.h too), and names that namespace's `boolean`: so
# jconfig.h declares it always (it leaves it out when Windows' own rpcndr.h,
# which declares the same type globally, came first).
cp "$jpeg_source/jpegint.h" "$prefix/include/"
sed -i '/#ifndef __RPCNDR_H__/,/#endif/{/#ifndef __RPCNDR_H__/d;/#endif/d}' "$prefix/include/jconfig.h"
grep -x "typedef unsigned char boolean;" "$prefix/include/jconfig.h" > /dev/null || fail "declaring boolean in jconfig.h"
echo "$versions, recipe $recipe" > "$prefix/versions"
echo "Windows image libraries: done"
