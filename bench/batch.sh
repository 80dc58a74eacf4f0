#!/usr/bin/env bash
# Wall time of one batch call (--out-dir) over FILES different sounds of 30 s
# against the same files converted by separate processes side by side
# (xargs -P over the same CPUs); checks that both give the same MIDI files.
# Then, under taskset -c 0, -c 0,1 and on every CPU: the most threads a
# batch and a single 10-minute conversion run, and the batch's peak memory.
#   bench/batch.sh [BUILD_DIR]      (default: build)
# FILES (default 100), SECONDS_EACH (default 30), RATE (default 44100), RUNS
# (default 3, best of, in turns). The sounds are 8-bit mono WAV made with sox;
# ANY_FORMAT=1 makes them 16-bit stereo FLAC read with --any-format instead.
# Needs sox, GNU time and taskset.
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
convert="$build/cli/tunelark-convert"
files=${FILES:-100}
each=${SECONDS_EACH:-30}
rate=${RATE:-44100}
runs=${RUNS:-3}
[ -x "$convert" ] || { echo "missing $convert: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/one" "$work/batch"
load() { cut -d' ' -f1-3 /proc/loadavg; }
cpus=$(nproc)

option=()
if [ "${ANY_FORMAT:-0}" = 1 ]; then
  option=(--any-format)
  sox -n -r "$rate" -c 2 -b 16 "$work/base.flac" synth "$each" sine 110/1760 sine 330 pinknoise \
    remix 1,3 2,3 gain -n -3
  ext=flac
else
  sox -n -r "$rate" -c 1 -b 8 -e unsigned-integer "$work/base.wav" \
    synth "$each" sine 110/1760 sine 330 pinknoise remix 1-3 gain -n -3
  ext=wav
fi
# Every file its own sound: the same one started at another place.
for i in $(seq -w 1 "$files"); do
  sox "$work/base.$ext" "$work/in/s$i.$ext" trim "0.$i" 0 "0.$i"
done
sox -n -r 44100 -c 1 -b 8 -e unsigned-integer "$work/long.wav" \
  synth 600 sine 110/1760 sine 330 pinknoise remix 1-3 gain -n -3
echo "processor: $(lscpu | sed -n 's/^Model name: *//p'), $cpus CPUs given;" \
  "$files files of $each s at $rate Hz ($ext${option:+, ${option[*]}})"

# Input and output of every file, two words a line, for xargs.
for f in "$work"/in/*."$ext"; do
  echo "$f $work/one/$(basename "$f" ".$ext").mid"
done >"$work/pairs"

now_us() { echo "${EPOCHREALTIME/./}"; }
best_separate="" best_batch=""
load_before=$(load)
for _ in $(seq "$runs"); do
  rm -f "$work"/one/* "$work"/batch/*
  start=$(now_us)
  xargs -P "$cpus" -n 2 "$convert" "${option[@]}" <"$work/pairs" 2>/dev/null
  us=$(($(now_us) - start))
  if [ -z "$best_separate" ] || [ "$us" -lt "$best_separate" ]; then best_separate=$us; fi
  start=$(now_us)
  "$convert" "${option[@]}" --out-dir "$work/batch" "$work"/in/*."$ext" 2>"$work/batch.err"
  us=$(($(now_us) - start))
  if [ -z "$best_batch" ] || [ "$us" -lt "$best_batch" ]; then best_batch=$us; fi
  diff -r "$work/one" "$work/batch" >/dev/null || { echo "the MIDI files differ" >&2; exit 1; }
done
tail -1 "$work/batch.err"
echo "best of $runs in turns (load average $load_before before, $(load) after); MIDI files identical:"
awk -v one="$best_separate" -v batch="$best_batch" -v n="$files" -v p="$cpus" 'BEGIN {
  printf "separate processes (xargs -P %d): %7.3f s (%.1f ms a file)\n", p, one / 1e6, one / 1e3 / n
  printf "one batch call:                  %7.3f s (%.1f ms a file)\n", batch / 1e6, batch / 1e3 / n
  printf "speed-up:                        %7.2f x\n", one / batch
}'

# most_threads COMMAND...: the most threads the process ran at once, polled.
most_threads() {
  local pid most=0 n
  "$@" >/dev/null 2>&1 &
  pid=$!
  while [ -d "/proc/$pid/task" ]; do
    n=$(find "/proc/$pid/task" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    [ "$n" -gt "$most" ] && most=$n
    [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" = Z ] && break
  done
  wait "$pid" || true
  echo "$most"
}
echo
echo "Under taskset (load average $(load)): the most threads at once (the main thread"
echo "included; polled), and the batch's peak memory (GNU time, least of $runs):"
printf '%-10s %16s %16s %16s\n' cpus batch_threads 10min_threads batch_peak
for set in 0 0,1 "$(taskset -pc $$ | sed 's/.*: //')"; do
  rm -rf "$work/batch" && mkdir "$work/batch"
  batch_threads=$(most_threads taskset -c "$set" "$convert" "${option[@]}" --out-dir "$work/batch" \
    "$work"/in/*."$ext")
  long_threads=$(most_threads taskset -c "$set" "$convert" "$work/long.wav" "$work/long.mid")
  least=""
  for _ in $(seq "$runs"); do
    kib=$(/usr/bin/time -f "%M" taskset -c "$set" "$convert" "${option[@]}" --out-dir "$work/batch" \
      "$work"/in/*."$ext" 2>&1 >/dev/null | tail -1)
    if [ -z "$least" ] || [ "$kib" -lt "$least" ]; then least=$kib; fi
  done
  printf '%-10s %16s %16s %12s KiB\n' "$set" "$batch_threads" "$long_threads" "$least"
done
