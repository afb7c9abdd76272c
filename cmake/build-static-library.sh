#!/usr/bin/env bash
# A C library from Debian's own source, compiled static for a target that
# Debian packages it for no more (the Windows cross-builds, WebAssembly):
# its library's C files compiled one by one (their own builds are autotools
# or CMake projects, which a cross-build needs none of), installed where the
# presets look: build/deps/TARGET.
#
#   cmake/build-static-library.sh TARGET LIBRARY
#   TARGET: x86_64-w64-mingw32 | i686-w64-mingw32 | wasm32-emscripten
#   LIBRARY: lcms2 | zlib
set -euo pipefail
target=$1 library=$2
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/build/deps"
prefix="$deps/$target"
case "$library" in
  lcms2) package=lcms2/bookworm glob='lcms2-*' files='src/*.c' headers='include/lcms2.h include/lcms2_plugin.h' ;;
  # zlib's library files: all but its example programs.
  zlib) package=zlib/bookworm glob='zlib-*' files='adler32.c compress.c crc32.c deflate.c infback.c inffast.c
        inflate.c inftrees.c trees.c uncompr.c zutil.c' headers='zlib.h zconf.h' ;;
  *) echo "unknown library $library" >&2; exit 2 ;;
esac
archive="$prefix/lib/lib$library.a"
[ "$library" = zlib ] && archive="$prefix/lib/libz.a"
if [ -f "$archive" ]; then
  echo "$library for $target: already in $prefix"
  exit 0
fi
# A WebAssembly module is fetched before it runs: these libraries are built
# for size there, and optimised at the module's link with the rest of it.
case "$target" in
  *-mingw32) compiler="$target-gcc-posix" archiver="$target-ar" optimisation=-O2 ;;
  # Half floats, which no conversion of the project's takes, are left out
  # of LittleCMS there, with their tables and formatters.
  wasm32-emscripten) compiler=emcc archiver=emar optimisation="-Oz -flto -DCMS_NO_HALF_SUPPORT=1" ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac
. "$root/cmake/debian-source.sh"
source_dir=$(debian_source "$package" "$glob")
objects="$deps/build-$library-$target"
rm -rf "$objects"
mkdir -p "$objects" "$prefix/lib" "$prefix/include"
export compiler optimisation source_dir objects
(cd "$source_dir" && printf '%s\n' $files) | xargs -P "$(nproc)" -I{} sh -c \
  '"$compiler" $optimisation -DNDEBUG -I"$source_dir" -I"$source_dir/include" -c "$source_dir/$1" -o "$objects/$(basename "$1" .c).o"' sh {}
"$archiver" rcs "$objects/$(basename "$archive")" "$objects"/*.o
(cd "$source_dir" && cp $headers "$prefix/include/")
mv "$objects/$(basename "$archive")" "$prefix/lib/"
echo "$library for $target: built into $prefix"
