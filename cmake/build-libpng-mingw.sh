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

# apt-get source needs a deb-src entry for the archive this machine already
# uses. Debian 12 lists it in debian.sources with "Types: deb"; the same
# entry with "Types: deb-src", in a file of its own, is all it takes, and
# no other source list is changed.
sources=/etc/apt/sources.list.d/debian.sources
source_entry=/etc/apt/sources.list.d/debian-src.sources
has_deb_src() {
  grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}
ensure_deb_src() {
  has_deb_src && return 0
  if [ "$(id -u)" != 0 ] || [ ! -f "$sources" ]; then
    echo "apt-get source needs a deb-src entry for Debian's archive; as root:" >&2
    echo "  sed 's/^Types: deb\$/Types: deb-src/' $sources > $source_entry && apt-get update" >&2
    exit 1
  fi
  echo "adding $source_entry (deb-src for the archive in $sources) and updating apt's lists"
  sed 's/^Types: deb$/Types: deb-src/' "$sources" > "$source_entry"
  apt-get update >/dev/null
}

source_dir=$(ls -d "$deps"/src/libpng1.6-*/ 2>/dev/null | head -n1 || true)
if [ -z "$source_dir" ]; then
  ensure_deb_src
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
