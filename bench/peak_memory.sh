#!/usr/bin/env bash
# Peak memory of one conversion of a long sound by tunelark-convert, against the
# size of the sound: bench/peak_memory.sh [MINUTES [RATE]] (default 10 minutes
# at 44100 Hz, 8-bit mono, a tone sweeping 110 to 1760 Hz and back).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
rate=${2:-44100}
bash "$top/scripts/build.sh" "$top/build" >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/tunelark-peak.XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds=$((minutes * 60))
sox -n -r "$rate" -c 1 -b 8 -e unsigned-integer "$work/long.wav" \
  synth "$seconds" sine 110-1760 repeat 0 vol 0.8 2>/dev/null ||
  sox -n -r "$rate" -c 1 -b 8 -e unsigned-integer "$work/long.wav" synth "$seconds" sine 440
sound=$(stat -c %s "$work/long.wav")

set +e
/usr/bin/time -v "$top/build/cli/tunelark-convert" "$work/long.wav" "$work/long.mid" \
  2>"$work/time.txt" >/dev/null
status=$?
set -e
peak=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt")
elapsed=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
grep -v '^\s' "$work/time.txt" | grep -v '^Command' || true
echo "sound: $minutes min at $rate Hz, $((sound / 1024)) KiB file"
ratio=$(awk -v p="$peak" -v s="$sound" 'BEGIN { printf "%.2f", p * 1024 / s }')
echo "peak resident memory: $peak KiB ($ratio x the sound), exit status $status, $elapsed"
