#!/usr/bin/env bash
# Peak memory and time of converting a long sound read with --any-format: one
# hour of 48 kHz stereo 16-bit FLAC (made with sox), measured with
# /usr/bin/time -v and set beside the size of its 8-bit mono samples; decoded
# on one thread (TUNELARK_THREADS=1) and in parts on every CPU given, in
# turns, best of RUNS (default 3); then from standard input on every CPU,
# through a pipe (cat |) and redirected (<), beside cat | cat > /dev/null for
# the pipe's own pace. Every MIDI file must be the same.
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

runs=${RUNS:-3}
# One conversion into long-LABEL.mid, with the settings given: its wall
# seconds and peak KiB.
measure() {
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" env "$@" "$convert" --any-format \
      "$work/long.flac" "$work/long-$label.mid" || exit 1
  cat "$work/time.txt"
}
best_one=9999 best_all=9999 peak_one=0 peak_all=0
for _ in $(seq "$runs"); do
  read -r wall peak < <(measure one TUNELARK_THREADS=1)
  best_one=$(awk -v a="$wall" -v b="$best_one" 'BEGIN {print (a < b) ? a : b}'); peak_one=$peak
  read -r wall peak < <(measure all)
  best_all=$(awk -v a="$wall" -v b="$best_all" 'BEGIN {print (a < b) ? a : b}'); peak_all=$peak
done
# Standard input: the same sound through a pipe and redirected from the file.
from_input() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" sh -c "$1" || exit 1
  cat "$work/time.txt"
}
best_pipe=9999 best_redirect=9999 best_cat=9999
for _ in $(seq "$runs"); do
  read -r wall _ < <(from_input \
      "cat '$work/long.flac' | '$convert' --any-format --force - '$work/long-pipe.mid'")
  best_pipe=$(awk -v a="$wall" -v b="$best_pipe" 'BEGIN {print (a < b) ? a : b}')
  read -r wall _ < <(from_input \
      "'$convert' --any-format --force - '$work/long-redirect.mid' < '$work/long.flac'")
  best_redirect=$(awk -v a="$wall" -v b="$best_redirect" 'BEGIN {print (a < b) ? a : b}')
  read -r wall _ < <(from_input "cat '$work/long.flac' | cat > /dev/null")
  best_cat=$(awk -v a="$wall" -v b="$best_cat" 'BEGIN {print (a < b) ? a : b}')
done
same=yes
for label in all pipe redirect; do
  cmp -s "$work/long-one.mid" "$work/long-$label.mid" || same=NO
done
mono_bytes=$((seconds * 48000))
awk -v one="$peak_one" -v all="$peak_all" -v mono="$mono_bytes" -v flac="$flac_bytes" \
    -v t1="$best_one" -v tn="$best_all" -v minutes="$minutes" -v cpus="$(nproc)" -v same="$same" \
    -v pipe="$best_pipe" -v redirect="$best_redirect" -v cat="$best_cat" 'BEGIN {
  printf "%d min, 48 kHz stereo FLAC of %.1f MB\n", minutes, flac / 1e6
  printf "8-bit mono samples:  %.1f MB\n", mono / 1e6
  printf "1 thread:            %.2f s, peak memory (RSS) %.1f MB = %.2f x the 8-bit mono size\n", t1, one * 1024 / 1e6, one * 1024 / mono
  printf "%d CPUs:             %.2f s, peak memory (RSS) %.1f MB = %.2f x the 8-bit mono size\n", cpus, tn, all * 1024 / 1e6, all * 1024 / mono
  printf "speed-up:            %.2f x\n", t1 / tn
  printf "standard input:      %.2f s through cat |, %.2f s redirected (cat | cat alone: %.2f s)\n", pipe, redirect, cat
  printf "the same MIDI file every time: %s\n", same
}'
[ "$same" = yes ]
