#!/usr/bin/env bash
# Converts 30 s and 10 min of 44.1 kHz 8-bit mono sound with tunelark-convert,
# the straightforward way built at plain -O2 and the fast way, checks that the
# MIDI files are identical, and prints the best of several runs of each, their
# ratios, and the peak memory; then the measuring kernel's own figures.
#   bench/compare_fast.sh [BUILD_DIR [O2_BUILD_DIR]]   (default: build, build-o2)
# The fast way runs from BUILD_DIR (built first); the straightforward way from
# O2_BUILD_DIR, configured here as a Release build whose only flag is -O2 and run
# with TUNELARK_MEASUREMENT=reference. Needs sox. Timings on a shared machine
# are noisy: the best of RUNS (default 7) fast runs and REF_RUNS (default 3)
# straightforward ones counts.
set -euo pipefail
export LC_ALL=C  # a point in EPOCHREALTIME and in the figures
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
o2build=${2:-$top/build-o2}
runs=${RUNS:-7}
ref_runs=${REF_RUNS:-3}

cmake -S "$top" -B "$o2build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
  -DTUNELARK_BUILD_UI=OFF -DTUNELARK_BUILD_AUDIO=OFF -DTUNELARK_BUILD_BENCH=OFF \
  -DTUNELARK_BUILD_TESTS=OFF >/dev/null
cmake --build "$o2build" --target tunelark-convert >/dev/null
convert="$build/cli/tunelark-convert"
reference="$o2build/cli/tunelark-convert"
kernel_bench="$build/bench/dft_kernel_bench"
[ -x "$convert" ] || { echo "missing $convert: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The default settings: tempo 240 (windows of a quarter second) and the notes
# 36..80 of the default map; the tables hold a cosine and a sine per note and position.
window=11025
notes=45
tables_bytes=$((notes * window * 2 * 4))

# A rising tone, a steady one and some noise.
make_sound() {
  sox -n -r 44100 -c 1 -b 8 -e unsigned-integer "$work/$1.wav" \
    synth "$2" sine 110/1760 sine 330 pinknoise remix 1-3 gain -n -3
}

# best_ms PROGRAM MODE RUNS IN OUT: the best wall time in ms of RUNS conversions.
best_ms() {
  local best="" start end us
  for _ in $(seq "$3"); do
    # Microseconds, read without starting a process that the timing would count.
    start=${EPOCHREALTIME/./}
    TUNELARK_MEASUREMENT=$2 "$1" "$4" "$5" >/dev/null 2>"$work/stderr" ||
      { cat "$work/stderr" >&2; exit 1; }
    end=${EPOCHREALTIME/./}
    us=$((end - start))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
}

# peak_kib PROGRAM MODE IN OUT: the least peak resident memory of a few conversions.
peak_kib() {
  local best="" kib
  for _ in 1 2 3; do
    kib=$(TUNELARK_MEASUREMENT=$2 /usr/bin/time -f "%M" "$1" "$3" "$4" 2>&1 >/dev/null | tail -1)
    if [ -z "$best" ] || [ "$kib" -lt "$best" ]; then best=$kib; fi
  done
  echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

# The libraries' pages every run of the program has, even one that converts nothing.
base_kib=$(/usr/bin/time -f "%M" "$convert" --help 2>&1 >/dev/null | tail -1)

echo "aubionotes figures quoted for this kind of machine: 30 s 270 ms, 10 min 4700 ms"
printf '%-6s %13s %9s %9s %10s %8s\n' sound straight_O2 fast ratio vs_aubio identical
declare -A aubio=([30s]=270 [10min]=4700)
memory=""
for spec in "30s 30" "10min 600"; do
  set -- $spec
  make_sound "$1" "$2"
  ref_ms=$(best_ms "$reference" reference "$ref_runs" "$work/$1.wav" "$work/$1.ref.mid")
  fast_ms=$(best_ms "$convert" fast "$runs" "$work/$1.wav" "$work/$1.fast.mid")
  same=no
  cmp -s "$work/$1.ref.mid" "$work/$1.fast.mid" && same=yes
  printf '%-6s %10s ms %6s ms %8sx %9sx %8s\n' "$1" "$ref_ms" "$fast_ms" \
    "$(ratio "$ref_ms" "$fast_ms")" "$(ratio "${aubio[$1]}" "$fast_ms")" "$same"
  sound_kib=$(($(stat -c %s "$work/$1.wav") / 1024))
  peak=$(peak_kib "$convert" fast "$work/$1.wav" "$work/$1.fast.mid")
  limit=$(((sound_kib + tables_bytes / 1024) * 11 / 10))
  memory+=$(printf '%-6s %8s KiB %8s KiB %8s KiB %8s KiB %8s KiB' "$1" "$sound_kib" \
    "$((tables_bytes / 1024))" "$limit" "$peak" "$((peak - base_kib))")$'\n'
done

echo
echo "Peak memory of the fast conversion (least of 3), against (sound + tables) x 1.1;"
echo "the last column leaves out the ${base_kib} KiB of library pages that even --help has:"
printf '%-6s %12s %12s %12s %12s %12s\n' sound sound tables limit peak peak-libs
printf '%s' "$memory"

if [ -x "$kernel_bench" ]; then
  echo
  echo "The kernel alone on 10 min, best of $((runs * 2)) (fma_limit: fraction of the threads'"
  echo "fused multiply-add limit at 2.7 GHz; cpu_all_ms: CPU time of all threads together):"
  "$kernel_bench" --benchmark_repetitions=$((runs * 2)) --benchmark_report_aggregates_only=true \
    --benchmark_filter='seconds:600' 2>/dev/null | grep -E '_(min|max) ' >"$work/kernel.txt" || true
  awk '/_min / { split($1, p, "/"); sub("threads:", "", p[3]); t[p[3]] = $2 }
       /_max / { split($1, p, "/"); sub("threads:", "", p[3]); for (i = 1; i <= NF; i++)
                   if ($i ~ /^fma_limit=/) { v = $i; sub("fma_limit=", "", v); sub("/s", "", v); f[p[3]] = v } }
       END { printf "%8s %10s %10s %12s %12s\n", "threads", "best_ms", "fma_limit", "speed-up", "x threads";
             for (n in t) order[n + 0] = n
             for (n = 1; n <= 1024; n++) if (n in order) {
               k = order[n]; s = t["1"] / t[k]
               printf "%8s %10s %10.2f %12.2f %12.2f\n", k, t[k], f[k], s, s / k } }' "$work/kernel.txt"
fi
