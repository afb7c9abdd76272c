#!/usr/bin/env bash
# Line coverage of the filter's reading and writing code by the replayed
# fuzz corpora (seeds, kept crashers and, where given, the real-world
# documents): a coverage build of the replayers in a folder of its own.
#
#   fuzz/replay_coverage.sh [CORPUS_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-$root/../shared/corpus}
build=$(mktemp -d /tmp/psdflt-coverage-XXXXXX)
trap 'rm -rf "$build"' EXIT
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DPSD_BUILD_HOST=OFF >/dev/null
ninja -C "$build" load_replay simd_replay packbits_replay save_replay >/dev/null
extra=()
[ -d "$corpus/pillow" ] && extra=("$corpus/pillow" "$corpus/psd-tools")
"$build/bin/load_replay" "$root/fuzz/corpus/load" "$root/fuzz/crashers/load" "${extra[@]}" >/dev/null 2>&1
for t in simd packbits save; do "$build/bin/${t}_replay" "$root/fuzz/corpus/$t" "$root/fuzz/crashers/$t" >/dev/null 2>&1; done
objects="$build/filter/CMakeFiles/psdflt_core.dir/__/psd"
for part in read write; do
  (cd "$objects/$part" && gcov -n -o . ./*.gcda 2>/dev/null) |
    awk -v part="psd/$part" '/^File .*\.cpp/ { file = $2 } /^Lines executed/ && file != "" {
        split($2, a, "%"); sub(/.*:/, "", a[1]); n = $4; hit += a[1] * n / 100; all += n; file = "" }
      END { printf "%s: %.1f%% of %d lines\n", part, 100 * hit / all, all }'
done
