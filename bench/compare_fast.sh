#!/usr/bin/env bash
# Converts 30 s and 10 min of 44.1 kHz 8-bit mono sound with the straightforward
# measurement and with the fast one, checks that the MIDI files are identical,
# and prints the best of several runs of each, their ratio, and the peak memory;
# then the measuring kernel's own figures.
#   bench/compare_fast.sh [BUILD_DIR]     (default: build)
# Needs sox. Timings on a busy machine are noisy: the best of RUNS (default 5) counts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
convert="$build/cli/tunelark-convert"
kernel_bench="$build/bench/dft_kernel_bench"
runs=${RUNS:-5}
[ -x "$convert" ] || { echo "missing $convert: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A rising tone, a steady one and some noise.
make_sound() {
  sox -n -r 44100 -c 1 -b 8 -e unsigned-integer "$work/$1.wav" \
    synth "$2" sine 110/1760 sine 330 pinknoise remix 1-3 gain -n -3
}

now_ns() { date +%s%N; }

# best_ms MODE IN OUT: the best wall time in ms of `runs` conversions.
best_ms() {
  local best="" start end ms
  for _ in $(seq "$runs"); do
    start=$(now_ns)
    TUNELARK_MEASUREMENT=$1 "$convert" "$2" "$3" >/dev/null 2>"$work/stderr" || true
    end=$(now_ns)
    ms=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.2f", us / 1000 }'
}

peak_kb() {
  TUNELARK_MEASUREMENT=$1 /usr/bin/time -f "%M" "$convert" "$2" "$3" 2>&1 >/dev/null | tail -1
}

printf '%-8s %12s %12s %8s %14s %14s %10s\n' sound reference_ms fast_ms ratio ref_peak_KiB fast_peak_KiB identical
for spec in "30s 30" "10min 600"; do
  set -- $spec
  make_sound "$1" "$2"
  ref_ms=$(best_ms reference "$work/$1.wav" "$work/$1.ref.mid")
  fast_ms=$(best_ms fast "$work/$1.wav" "$work/$1.fast.mid")
  ref_peak=$(peak_kb reference "$work/$1.wav" "$work/$1.ref.mid")
  fast_peak=$(peak_kb fast "$work/$1.wav" "$work/$1.fast.mid")
  same=no
  cmp -s "$work/$1.ref.mid" "$work/$1.fast.mid" && same=yes
  ratio=$(awk -v r="$ref_ms" -v f="$fast_ms" 'BEGIN { printf "%.1f", r / f }')
  printf '%-8s %12s %12s %8s %14s %14s %10s\n' "$1" "$ref_ms" "$fast_ms" "$ratio" "$ref_peak" "$fast_peak" "$same"
  sound_kib=$(( $(stat -c %s "$work/$1.wav") / 1024 ))
  echo "         (sound file $sound_kib KiB)"
done

echo
echo "Published figures for aubionotes on this kind of machine: 30 s 270 ms, 10 min 4700 ms."
if [ -x "$kernel_bench" ]; then
  echo
  echo "The kernel alone (fma_limit: fraction of the threads' fused multiply-add limit at 2.7 GHz):"
  "$kernel_bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_filter='seconds:600' 2>/dev/null | grep -E '_min ' | tee "$work/kernel.txt" || true
  awk '/threads:1\/.*_min/ { one = $2 } /threads:15\/.*_min/ { all = $2 }
       END { if (one && all) printf "speed-up on 15 threads: %.1f (%.2f x the threads)\n", one / all, one / all / 15 }' \
    "$work/kernel.txt"
fi
