#!/usr/bin/env bash
# LittleCMS 2 for the Windows cross-builds, as libpng is: Debian's own
# source of it, its library's C files compiled static with the mingw-w64
# toolchain (their own build is autotools, which a cross-build needs none
# of), installed where the Windows presets look: build/deps/TRIPLE.
#
#   cmake/build-lcms2-mingw.sh x86_64-w64-mingw32 | i686-w64-mingw32
set -euo pipefail
triple=$1
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/build/deps"
prefix="$deps/$triple"
if [ -f "$prefix/lib/liblcms2.a" ]; then
  echo "LittleCMS 2 for $triple: already in $prefix"
  exit 0
fi
. "$root/cmake/debian-source.sh"
source_dir=$(debian_source lcms2/bookworm 'lcms2-*')
toolchain_of "$triple" >/dev/null
objects="$deps/build-lcms2-$triple"
rm -rf "$objects"
mkdir -p "$objects" "$prefix/lib" "$prefix/include"
export triple source_dir objects
printf '%s\n' "$source_dir"/src/*.c | xargs -P "$(nproc)" -I{} sh -c \
  '"$triple-gcc-posix" -O2 -DNDEBUG -I"$source_dir/include" -c "$1" -o "$objects/$(basename "$1" .c).o"' sh {}
"$triple-ar" rcs "$objects/liblcms2.a" "$objects"/*.o
cp "$source_dir"/include/lcms2.h "$source_dir"/include/lcms2_plugin.h "$prefix/include/"
mv "$objects/liblcms2.a" "$prefix/lib/"
echo "LittleCMS 2 for $triple: built into $prefix"
