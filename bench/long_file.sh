#!/usr/bin/env bash
# Peak memory of converting a long sound read with --any-format: one hour of
# 48 kHz stereo 16-bit FLAC (made with sox), measured with /usr/bin/time -v and
# set beside the size of its 8-bit mono samples.
#   bench/long_file.sh [BUILD_DIR]      (default: build)
# Needs sox and GNU time. MINUTES (default 60) sets the length.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
convert="$build/cli/tunelark-convert"
minutes=${MINUTES:-60}
[ -x "$convert" ] || { echo "missing $convert: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds=$((minutes * 60))
echo "making $minutes min of 48 kHz stereo FLAC..." >&2
sox -n -r 48000 -c 2 -b 16 "$work/long.flac" \
  synth "$seconds" sine 110/1760 sine 330 remix 1 2 gain -n -3
flac_bytes=$(stat -c %s "$work/long.flac")

/usr/bin/time -v "$convert" --any-format "$work/long.flac" "$work/long.mid" 2>"$work/time.txt" || {
  cat "$work/time.txt" >&2
  exit 1
}
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
mono_bytes=$((seconds * 48000))
awk -v peak="$peak_kb" -v mono="$mono_bytes" -v flac="$flac_bytes" -v wall="$wall" \
    -v minutes="$minutes" 'BEGIN {
  printf "%d min, 48 kHz stereo FLAC of %.1f MB\n", minutes, flac / 1e6
  printf "8-bit mono samples:  %.1f MB\n", mono / 1e6
  printf "peak memory (RSS):   %.1f MB = %.2f x the 8-bit mono size\n", peak * 1024 / 1e6, peak * 1024 / mono
  printf "wall time:           %s\n", wall
}'
