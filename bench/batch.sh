#!/usr/bin/env bash
# Wall time of one batch call (--out-dir) over FILES sounds of 30 s against
# converting them one by one in sequential calls; checks that both give the
# same MIDI files.
#   bench/batch.sh [BUILD_DIR]      (default: build)
# FILES (default 100), SECONDS_EACH (default 30), RATE (default 44100). The
# sounds are 8-bit mono WAV made with sox; ANY_FORMAT=1 makes them 16-bit
# stereo FLAC read with --any-format instead. Needs sox.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
convert="$build/cli/tunelark-convert"
files=${FILES:-100}
each=${SECONDS_EACH:-30}
rate=${RATE:-44100}
[ -x "$convert" ] || { echo "missing $convert: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/one" "$work/batch"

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
echo "$files files of $each s at $rate Hz ($ext${option:+, ${option[*]}}), $(nproc) threads" >&2

now_ns() { date +%s%N; }

start=$(now_ns)
for f in "$work"/in/*."$ext"; do
  name=$(basename "$f" ".$ext")
  "$convert" "${option[@]}" "$f" "$work/one/$name.mid" 2>/dev/null
done
one_ms=$((($(now_ns) - start) / 1000000))

start=$(now_ns)
"$convert" "${option[@]}" --out-dir "$work/batch" "$work"/in/*."$ext" 2>"$work/batch.err"
batch_ms=$((($(now_ns) - start) / 1000000))

diff -r "$work/one" "$work/batch" >/dev/null || { echo "the MIDI files differ" >&2; exit 1; }
tail -1 "$work/batch.err" >&2
awk -v one="$one_ms" -v batch="$batch_ms" -v n="$files" 'BEGIN {
  printf "one by one: %7.2f s (%.0f ms a file)\n", one / 1000, one / n
  printf "one batch:  %7.2f s (%.0f ms a file)\n", batch / 1000, batch / n
  printf "speed-up:   %7.2f x\n", one / batch
}'
