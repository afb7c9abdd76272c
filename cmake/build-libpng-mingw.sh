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
mkdir -p "$deps/src"
source_dir=$(ls -d "$deps"/src/libpng1.6-*/ 2>/dev/null | head -n1 || true)
if [ -z "$source_dir" ]; then
  (cd "$deps/src" && apt-get source --download-only libpng1.6/bookworm >/dev/null 2>&1 || apt-get source libpng1.6/bookworm)
  (cd "$deps/src" && [ -d libpng1.6-* ] || dpkg-source -x libpng1.6_*.dsc)
  source_dir=$(ls -d "$deps"/src/libpng1.6-*/ | head -n1)
fi
case "$triple" in
  x86_64-*) toolchain="$root/cmake/mingw-w64-x86_64.cmake" ;;
  i686-*) toolchain="$root/cmake/mingw-w64-i686.cmake" ;;
  *) echo "unknown triple $triple" >&2; exit 2 ;;
esac
cmake -S "$source_dir" -B "$deps/build-$triple" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF >/dev/null
cmake --build "$deps/build-$triple" >/dev/null
cmake --install "$deps/build-$triple" >/dev/null
echo "libpng for $triple: built into $prefix"
