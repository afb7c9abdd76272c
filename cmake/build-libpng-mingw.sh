#!/usr/bin/env bash
# libpng for the Windows cross-builds, which Debian packages only for Linux:
# Debian's own source of it (apt-get source, which needs a deb-src line for
# the archive), built static with the mingw-w64 toolchain against Debian's
# zlib for mingw-w64 (libz-mingw-w64-dev), installed where the Windows
# presets look: build/deps/TRIPLE.
#
#   cmake/build-libpng-mingw.sh x86_64-w64-mingw32 | i686-w64-mingw32
set -euo pipefail
triple=$1
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/build/deps"
prefix="$deps/$triple"
if [ -f "$prefix/lib/libpng.a" ]; then
  echo "libpng for $triple: already in $prefix"
  exit 0
fi
. "$root/cmake/debian-source.sh"
source_dir=$(debian_source libpng1.6/bookworm 'libpng1.6-*')
toolchain=$(toolchain_of "$triple")
cmake -S "$source_dir" -B "$deps/build-$triple" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF >/dev/null
cmake --build "$deps/build-$triple" >/dev/null
cmake --install "$deps/build-$triple" >/dev/null
echo "libpng for $triple: built into $prefix"
