#!/usr/bin/env bash
# A short fuzzing campaign for every target, side by side: SECONDS each
# (default 60), starting from the seed corpus and the kept crashers. A crash
# fails the run and leaves its input in the work folder; keep it under
# fuzz/crashers/TARGET so that the replay tests hold it for good.
set -uo pipefail
build=${1:-build/fuzz}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/psdflt-fuzz-XXXXXX)
status=0
for target in load packbits save simd png_reader netpbm_reader document_header colour_profile layer_section pixbuf_loader; do
  mkdir -p "$work/$target"
  cp "$here"/corpus/$target/* "$work/$target/" 2>/dev/null || true
  cp "$here"/crashers/$target/* "$work/$target/" 2>/dev/null || true
  # Input files go to the work folder too: kept with a crash, gone with the rest.
  mkdir -p "$work/$target.tmp"
  TMPDIR="$work/$target.tmp" "$build/bin/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$target-" "$work/$target" >"$work/$target.log" 2>&1 &
done
for job in $(jobs -p); do wait "$job" || status=1; done
for target in load packbits save simd png_reader netpbm_reader document_header colour_profile layer_section pixbuf_loader; do
  runs=$(grep -Eo 'Done [0-9]+ runs' "$work/$target.log" | grep -Eo '[0-9]+' || echo "?")
  echo "fuzz $target: $runs executions in ${seconds}s"
done
if [ "$status" != 0 ] || ls "$work"/*-crash-* "$work"/*-leak-* "$work"/*-timeout-* >/dev/null 2>&1; then
  echo "fuzzing found a problem; inputs and logs are in $work"
  tail -n 40 "$work"/*.log
  exit 1
fi
rm -rf "$work"
