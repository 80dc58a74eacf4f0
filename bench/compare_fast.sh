#!/usr/bin/env bash
# Converts 30 s and 10 min of 44.1 kHz 8-bit mono sound with tunelark-convert
# (the fast way), with the straightforward way built at plain -O2, and with
# aubio's aubionotes; checks that both ways give identical MIDI files; prints
# the best of several runs of each, taken in turns so that all see the same
# load, with the load average beside every figure; then the start-up of
# `tunelark-convert --help`, the peak memory, and the measuring kernels alone
# against the processor's own FMA limit (dft_kernel_bench). The start-up and
# both conversions are also timed on the first CPU and on the first two (as
# taskset -c 0 and -c 0,1 would run them), the kernels run there too, and the
# two goal ratios are printed for 1, 2 and all CPUs: a 30 s conversion against
# the start-up plus the kernel, a 10 min one against the kernel alone.
#   bench/compare_fast.sh [BUILD_DIR [O2_BUILD_DIR]]   (default: build, build-o2)
# The fast way runs from BUILD_DIR (built first); the straightforward way from
# O2_BUILD_DIR, configured here as a Release build whose only flag is -O2 and run
# with TUNELARK_MEASUREMENT=reference. Needs sox and GNU time; aubionotes
# (Debian's aubio-tools) is installed through scripts/install-deps.sh when
# missing, and left out when it cannot be. RUNS (default 7) fast runs,
# REF_RUNS (default 3) straightforward ones, AUBIO_RUNS (default 3).
# BEFORE=PROGRAM also runs an earlier tunelark-convert in the same turns, side
# by side with this one (its MIDI files must be identical). HOUR=1 adds a
# one-hour sound converted on 8 CPUs (taskset -c 0-7). Where /dev/shm is a
# file system in memory, the fast conversion is also timed writing its MIDI
# file there: the difference is what syncing the file and its folder to the
# disk costs (it is kept: it is what keeps a user's file safe).
set -euo pipefail
export LC_ALL=C  # a point in EPOCHREALTIME and in the figures
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
o2build=${2:-$top/build-o2}
runs=${RUNS:-7}
ref_runs=${REF_RUNS:-3}
aubio_runs=${AUBIO_RUNS:-3}

cmake -S "$top" -B "$o2build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
  -DTUNELARK_BUILD_UI=OFF -DTUNELARK_BUILD_AUDIO=OFF -DTUNELARK_BUILD_BENCH=OFF \
  -DTUNELARK_BUILD_TESTS=OFF >/dev/null
cmake --build "$o2build" --target tunelark-convert >/dev/null
convert="$build/cli/tunelark-convert"
reference="$o2build/cli/tunelark-convert"
kernel_bench="$build/bench/dft_kernel_bench"
[ -x "$convert" ] || { echo "missing $convert: build first" >&2; exit 1; }
if ! command -v aubionotes >/dev/null; then
  bash "$top/scripts/install-deps.sh" --bench >&2 || true
fi
aubio=$(command -v aubionotes || true)
before=${BEFORE:-}
[ -z "$before" ] || [ -x "$before" ] || { echo "BEFORE=$before is not a program" >&2; exit 1; }

work=$(mktemp -d)
memory_dir=""
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then memory_dir=$(mktemp -d /dev/shm/tunelark-bench.XXXXXX); fi
trap 'rm -rf "$work" ${memory_dir:+"$memory_dir"}' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "processor: $(lscpu | sed -n 's/^Model name: *//p'), family $(lscpu | sed -n 's/^CPU family: *//p')," \
  "$(nproc) CPUs given to this process; load average $(load)"

# The default settings: tempo 240 (windows of a quarter second) and the notes
# 36..80 of the default map; the tables hold a cosine and a sine per note and position.
window=11025
notes=45
tables_bytes=$((notes * (window + 1) * 2 * 4))

# A rising tone, a steady one and some noise.
make_sound() {
  sox -n -r 44100 -c 1 -b 8 -e unsigned-integer "$work/$1.wav" \
    synth "$2" sine 110/1760 sine 330 pinknoise remix 1-3 gain -n -3
}

# run_us COMMAND...: the wall time in microseconds of one run, read without
# starting a process that the timing would count.
run_us() {
  local start end
  start=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}

declare -A best
keep_best() {  # keep_best NAME MICROSECONDS
  if [ -z "${best[$1]:-}" ] || [ "$2" -lt "${best[$1]}" ]; then best[$1]=$2; fi
}
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# peak_kib PROGRAM IN OUT: the least peak resident memory of a few conversions.
peak_kib() {
  local least="" kib
  for _ in 1 2 3; do
    kib=$(/usr/bin/time -f "%M" "$1" "$2" "$3" 2>&1 >/dev/null | tail -1)
    if [ -z "$least" ] || [ "$kib" -lt "$least" ]; then least=$kib; fi
  done
  echo "$least"
}

make_sound 30s 30
make_sound 10min 600
sounds="30s 10min"
if [ "${HOUR:-0}" = 1 ]; then
  make_sound 1h 3600
  sounds="30s 10min 1h"
fi
# pinned_us CPUS COMMAND...: run_us with this shell's subshell pinned to CPUS
# (taskset -c's list), so that the command inherits them and the timing counts
# no taskset of its own.
pinned_us() {
  local cpus=$1
  shift
  (taskset -p -c "$cpus" "$BASHPID" >/dev/null && run_us "$@")
}
# The CPU sets the goals are shown on: the first CPU this process may run on,
# the first two, and all.
all_cpus=$(nproc)
given=$(taskset -pc $$ | sed 's/.*: *//' | awk -F, '{
  for (i = 1; i <= NF; i++) { n = split($i, r, "-"); for (c = r[1]; c <= r[n]; c++) printf "%s ", c } }')
read -r cpu_a cpu_b _ <<<"$given"
pinned_sets="$cpu_a"
[ -z "${cpu_b:-}" ] || [ "$all_cpus" -lt 2 ] || pinned_sets="$cpu_a $cpu_a,$cpu_b"
cpu_count() { awk -v set="$1" 'BEGIN { print split(set, parts, ",") }'; }
# In turns: each round runs every program once.
load_before=$(load)
for round in $(seq "$runs"); do
  # Each start-up timed right after an untimed one: the first program after
  # the long runs of the last round starts slower.
  "$convert" --help >/dev/null
  keep_best help "$(run_us "$convert" --help)"
  if [ -n "$before" ]; then
    "$before" --help >/dev/null
    keep_best before.help "$(run_us "$before" --help)"
  fi
  for s in 30s 10min; do
    keep_best "fast.$s" "$(run_us "$convert" "$work/$s.wav" "$work/$s.fast.mid")"
    if [ -n "$before" ]; then
      keep_best "before.$s" "$(run_us "$before" "$work/$s.wav" "$work/$s.before.mid")"
    fi
    if [ -n "$memory_dir" ]; then
      keep_best "memory.$s" "$(run_us "$convert" "$work/$s.wav" "$memory_dir/$s.mid")"
      if [ -n "$before" ]; then
        keep_best "before.memory.$s" "$(run_us "$before" "$work/$s.wav" "$memory_dir/$s.b.mid")"
      fi
    fi
    if [ "$round" -le "$ref_runs" ]; then
      keep_best "ref.$s" "$(run_us env TUNELARK_MEASUREMENT=reference "$reference" \
        "$work/$s.wav" "$work/$s.ref.mid")"
    fi
    if [ -n "$aubio" ] && [ "$round" -le "$aubio_runs" ]; then
      keep_best "aubio.$s" "$(run_us "$aubio" -i "$work/$s.wav")"
    fi
  done
  # The same conversions on the first CPU and on the first two.
  for set in $pinned_sets; do
    n=$(cpu_count "$set")
    pinned_us "$set" "$convert" --help >/dev/null
    keep_best "help.$n" "$(pinned_us "$set" "$convert" --help)"
    for s in 30s 10min; do
      keep_best "fast.$s.$n" "$(pinned_us "$set" "$convert" "$work/$s.wav" "$work/$s.pinned.mid")"
      cmp -s "$work/$s.pinned.mid" "$work/$s.fast.mid" ||
        { echo "$s on CPUs $set: a MIDI file unlike the one on all CPUs" >&2; exit 1; }
    done
  done
done
echo
echo "Whole conversions, best of $runs fast / $ref_runs straightforward / $aubio_runs aubionotes" \
  "runs in turns (load average $load_before before, $(load) after):"
printf '%-6s %14s %10s %9s %13s %9s %10s\n' sound straight_O2 fast ratio aubionotes vs_aubio identical
for s in 30s 10min; do
  same=no
  cmp -s "$work/$s.ref.mid" "$work/$s.fast.mid" && same=yes
  aubio_ms=-; vs=-
  if [ -n "${best[aubio.$s]:-}" ]; then
    aubio_ms="$(ms "${best[aubio.$s]}") ms"; vs="$(ratio "${best[aubio.$s]}" "${best[fast.$s]}")x"
  fi
  printf '%-6s %11s ms %7s ms %8sx %13s %9s %10s\n' "$s" "$(ms "${best[ref.$s]}")" \
    "$(ms "${best[fast.$s]}")" "$(ratio "${best[ref.$s]}" "${best[fast.$s]}")" "$aubio_ms" "$vs" "$same"
done
echo "start-up alone (tunelark-convert --help): $(ms "${best[help]}") ms"

if [ -n "$before" ] || [ -n "$memory_dir" ] || [ "${HOUR:-0}" = 1 ]; then
  echo
  echo "Side by side in the same turns (best of $runs); 'in memory': the MIDI file written into"
  echo "a folder in memory, where syncing it costs nothing; 'sync': what the sync to the disk costs:"
  printf '%-6s %10s %10s %9s %12s %12s %10s %10s\n' sound before now speed-up before_in_mem \
    now_in_mem sync identical
  for s in $sounds; do
    if [ "$s" = 1h ]; then
      # The hour on 8 CPUs, in turns too.
      for round in $(seq "$runs"); do
        keep_best "fast8.$s" "$(run_us taskset -c 0-7 "$convert" "$work/$s.wav" "$work/$s.fast.mid")"
        [ -z "$before" ] || keep_best "before8.$s" \
          "$(run_us taskset -c 0-7 "$before" "$work/$s.wav" "$work/$s.before.mid")"
      done
      best[fast.$s]=${best[fast8.$s]}
      [ -z "$before" ] || best[before.$s]=${best[before8.$s]}
    fi
    b=-; up=-; bm=-; nm=-; sync=-; same=-
    if [ -n "$before" ]; then
      b="$(ms "${best[before.$s]}")"; up="$(ratio "${best[before.$s]}" "${best[fast.$s]}")x"
      same=no; cmp -s "$work/$s.before.mid" "$work/$s.fast.mid" && same=yes
      [ -z "${best[before.memory.$s]:-}" ] || bm="$(ms "${best[before.memory.$s]}")"
    fi
    if [ -n "${best[memory.$s]:-}" ]; then
      nm="$(ms "${best[memory.$s]}")"; sync="$(ms $((best[fast.$s] - best[memory.$s])))"
    fi
    printf '%-6s %7s ms %7s ms %9s %9s ms %9s ms %7s ms %10s\n' "$s" "$b" "$(ms "${best[fast.$s]}")" \
      "$up" "$bm" "$nm" "$sync" "$same"
  done
  [ -z "$before" ] || echo "start-up alone, before: $(ms "${best[before.help]}") ms"
  echo "(1h: taskset -c 0-7; load average $(load))"
fi

echo
base_kib=$(/usr/bin/time -f "%M" "$convert" --help 2>&1 >/dev/null | tail -1)
echo "Peak memory of the fast conversion (least of 3; load average $(load)), against"
echo "(sound + tables) x 1.1; the last column leaves out the ${base_kib} KiB that even --help has:"
printf '%-6s %12s %12s %12s %12s %12s %12s\n' sound sound tables limit peak peak-libs before
for s in $sounds; do
  sound_kib=$(($(stat -c %s "$work/$s.wav") / 1024))
  peak=$(peak_kib "$convert" "$work/$s.wav" "$work/$s.fast.mid")
  earlier=-
  [ -z "$before" ] || earlier="$(peak_kib "$before" "$work/$s.wav" "$work/$s.before.mid") KiB"
  limit=$(((sound_kib + tables_bytes / 1024) * 11 / 10))
  printf '%-6s %8s KiB %8s KiB %8s KiB %8s KiB %8s KiB %12s\n' "$s" "$sound_kib" \
    "$((tables_bytes / 1024))" "$limit" "$peak" "$((peak - base_kib))" "$earlier"
done

[ -x "$kernel_bench" ] || exit 0
echo
reps=$((runs * 2))
# kernel_runs FILE [CPUS]: dft_kernel_bench's report, on the CPUs of the list
# when one is given (the bench then runs no more threads than those).
kernel_runs() {
  local file=$1 cpus=${2:-}
  ( [ -z "$cpus" ] || taskset -p -c "$cpus" "$BASHPID" >/dev/null
    "$kernel_bench" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
      --benchmark_min_time=0.1 >"$file" 2>"$file.err" ) || { cat "$file.err" >&2; exit 1; }
}
# one_core_peak REPORT: the widest registers' limit on one core, G lanes/s.
one_core_peak() {
  sed -n 's/^fma_peak_..._glanes_per_s: //p' "$1" "$1.err" | sort -g | tail -1
}
# kernel_table REPORT ONE_CORE_PEAK: best time, fraction of the limit and speed-up of every
# kernel, sound and thread count of the report.
kernel_table() {
  # plain: a figure the bench wrote with a suffix (1.2k) as a plain number.
  awk -v one="$2" 'function plain(v) { return v ~ /k$/ ? v * 1e3 : v ~ /M$/ ? v * 1e6 : v + 0 }
     /_min / || /_max / {
       split($1, p, "/"); s = p[2]; sub("seconds:", "", s); t = p[3]; sub("threads:", "", t)
       k = p[4]; sub("kernel:", "", k); key = k " " s " " t; keys[key] = 1
       if ($0 ~ /_min /) {
         ms[key] = $2
         for (i = 1; i <= NF; i++) if ($i ~ /^cpu_all_ms=/) { v = $i; sub("cpu_all_ms=", "", v); cpu[key] = v }
       } else for (i = 1; i <= NF; i++) {
         if ($i ~ /^of_peak=/) { v = $i; sub("of_peak=", "", v); sub("/s", "", v); peak[key] = v }
         if ($i ~ /^of_width=/) { v = $i; sub("of_width=", "", v); sub("/s", "", v); width[key] = v }
         if ($i ~ /^together_glanes=/) { v = $i; sub("together_glanes=", "", v); together[key] = plain(v) }
       } }
     END {
       printf "%-8s %6s %8s %10s %8s %9s %10s %12s %12s\n", "kernel", "sound", "threads", "best_ms", "of_peak",
              "of_width", "speed-up", "of_peak_cpu", "of_together"
       split("2 1", kernels, " "); name[2] = "avx512"; name[1] = "avx2"
       for (ki = 1; ki <= 2; ki++) for (si = 0; si < 2; si++) for (t = 1; t <= 1024; t++) {
         k = kernels[ki]; s = si ? 600 : 30; key = k " " s " " t
         if (!(key in keys)) continue
         printf "%-8s %5ss %8d %10s %8.2f %9.2f %10.2f %12.2f %12.2f\n", name[k], s, t, ms[key], peak[key],
                width[key], ms[k " " s " 1"] / ms[key], peak[key] * t * ms[key] / cpu[key],
                (together[key] > 0 ? peak[key] * t * one / together[key] : 0)
       } }' "$1"
}
kernel_runs "$work/kernel.txt"
peaks=$(sed -n 's/^fma_peak_\(...\)_glanes_per_s: \(.*\)/\1 \2/p' "$work/kernel.txt" "$work/kernel.txt.err" |
  awk '{ printf "%s%s %.1f", sep, $1, $2; sep = ", " }')
echo "The kernels alone, best of $reps (load average $(load) after); the processor's own FMA"
echo "limit measured before them, per core: $peaks G float lanes/s. of_peak: fraction of"
echo "the widest registers' limit on every thread used; of_width: of the kernel's own width;"
echo "of_peak_cpu: of_peak counted in the CPU time the threads got rather than the wall time;"
echo "of_together: of the widest registers' limit with as many threads running at once, the best"
echo "measured between the repetitions:"
kernel_table "$work/kernel.txt" "$(one_core_peak "$work/kernel.txt")" | tee "$work/kernels.$all_cpus.txt"
for set in $pinned_sets; do
  kernel_runs "$work/kernel.$set.txt" "$set"
  kernel_table "$work/kernel.$set.txt" "$(one_core_peak "$work/kernel.$set.txt")" >"$work/kernels.$(cpu_count "$set").txt"
done

# kernel_best CPUS SECONDS: the fastest kernel time over every thread count of
# the bench run on that many CPUs.
kernel_best() {
  awk -v s="$2" '$1 == "avx512" || $1 == "avx2" { if ($2 == s "s" && (b == "" || $4 < b)) b = $4 }
                 END { print b }' "$work/kernels.$1.txt"
}
# kernel_of CPUS THREADS [COLUMN]: the 10 min kernel's fraction of the limit
# (of_peak, or the column named) on that many threads of the bench run on that
# many CPUs (the widest kernel).
kernel_of() {
  awk -v t="$2" -v c="${3:-5}" '($1 == "avx512" || $1 == "avx2") && $2 == "600s" && $3 == t && !found {
                   print $c; found = 1 }' "$work/kernels.$1.txt"
}
# The goals: a 30 s conversion within 1.5x of the start-up (--help) plus the
# kernel, a 10 min one within 2x of the kernel; on one CPU, on two and on all.
echo
echo "Whole conversions against their parts on 1, 2 and all CPUs (taskset -c ${pinned_sets// /, }, none):"
echo "best of $runs in turns; the kernels alone best of $reps on the same CPUs (load average $(load)):"
printf '%-5s %8s %10s %10s %8s %11s %10s %8s %9s %9s %9s\n' cpus start-up kernel_30s conv_30s goal_30s \
  kernel_10min conv_10min goal_10m of_peak_1 of_peak_N together_N
for n in $(printf '%s\n' 1 2 "$all_cpus" | awk '!seen[$0]++'); do
  suffix=".$n"
  [ "$n" != "$all_cpus" ] || suffix=""
  [ -n "${best[fast.30s$suffix]:-}" ] || continue
  k30=$(kernel_best "$n" 30)
  k600=$(kernel_best "$n" 600)
  awk -v n="$n" -v help="$(ms "${best[help$suffix]}")" -v c30="$(ms "${best[fast.30s$suffix]}")" \
      -v c600="$(ms "${best[fast.10min$suffix]}")" -v k30="$k30" -v k600="$k600" \
      -v f1="$(kernel_of "$n" 1)" -v fn="$(kernel_of "$n" "$n")" -v tn="$(kernel_of "$n" "$n" 9)" 'BEGIN {
    printf "%-5s %5.1f ms %7.2f ms %7.1f ms %7.2fx %8.2f ms %7.1f ms %7.2fx %9.2f %9.2f %9.2f\n", n, help, k30,
           c30, c30 / (help + k30), k600, c600, c600 / k600, f1, fn, tn }'
done
echo "goal_30s: conv_30s / (start-up + kernel_30s), at most 1.5; goal_10m: conv_10min / kernel_10min,"
echo "at most 2; of_peak_1, of_peak_N: the 10 min kernel's fraction of the FMA limit on one thread"
echo "and on as many threads as CPUs, at least 0.80 and (all CPUs) 0.70; together_N: the same on as"
echo "many threads as CPUs, of the limit measured with that many threads running at once."
