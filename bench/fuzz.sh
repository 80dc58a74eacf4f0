#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given time, side
# by side, one job each and niced; then prints the executions and the findings.
#   bench/fuzz.sh SECONDS [TARGET...]
#     targets: wave_reader setup_file any_format conversion (default: all)
# The build, the corpus and the findings live in build-fuzz/. A finding is an
# input that crashed, hung, leaked or ran out of memory: fix it and keep the
# input under tests/fuzz/regressions/TARGET/, where the normal tests replay it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: bench/fuzz.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(wave_reader setup_file any_format conversion)

dir="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTUNELARK_FUZZ=ON -DTUNELARK_BUILD_UI=OFF -DTUNELARK_BUILD_AUDIO=OFF \
  -DTUNELARK_BUILD_BENCH=OFF -DTUNELARK_BUILD_TESTS=OFF >/dev/null
nice cmake --build "$dir" >/dev/null

python3 "$top/fuzz/make_corpus.py" "$dir/seeds"
# The entries write their inputs to a private folder; a memory file system
# keeps that fast.
scratch_parent=/dev/shm
[ -w "$scratch_parent" ] || scratch_parent=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$scratch_parent/tunelark-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

declare -A max_len=([wave_reader]=16384 [setup_file]=512 [any_format]=16384 [conversion]=24576)
# Conversions run slowly enough that libFuzzer would take hours to reach long
# inputs by its own growth of the length.
declare -A extra=([wave_reader]="" [setup_file]="" [any_format]="" [conversion]="-len_control=0")
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t" "$dir/logs/$t" "$scratch/$t"
  (cd "$dir/logs/$t" && TMPDIR="$scratch/$t" exec nice -n 10 "$dir/fuzz/fuzz_$t" -jobs=1 \
     -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" ${extra[$t]} \
     "$dir/corpus/$t" "$dir/seeds/$t" >"$dir/logs/$t/run.log" 2>&1) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

status=0
for t in "${targets[@]}"; do
  log="$dir/logs/$t/fuzz-0.log"
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" 2>/dev/null | tail -n1 |
    grep -o '[0-9]*$' || true)
  corpus=$(find "$dir/corpus/$t" -type f | wc -l)
  findings=$(find "$dir/findings/$t" -type f | wc -l)
  echo "$t: ${runs:-?} executions in $seconds s, corpus $corpus inputs, $findings findings"
  if [ "$findings" -gt 0 ]; then
    status=1
    find "$dir/findings/$t" -type f | sed 's/^/  /'
    grep -m3 -E 'ERROR|SUMMARY|expected' "$log" | sed 's/^/  /' || true
  fi
done
exit $status
