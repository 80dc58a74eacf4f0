#!/usr/bin/env bash
# Runs a set of tests again and again with every processor busy, to show that
# they do not depend on an idle machine. Each run has fresh test services.
#   scripts/test-loaded.sh RUNS CTEST-ARGS...
# e.g. scripts/test-loaded.sh 10 --test-dir build -L audio
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:?how many runs}
shift

stress-ng --cpu 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT

passed=0
for i in $(seq "$runs"); do
  start=$(date +%s.%N)
  log=$(mktemp "${TMPDIR:-/tmp}/tunelark-loaded.XXXXXX")
  bash "$top/scripts/test-services.sh" ctest --output-on-failure "$@" >"$log" 2>&1
  status=$?
  end=$(date +%s.%N)
  load=$(cut -d' ' -f1 /proc/loadavg)
  summary=$(grep -E "tests passed|tests failed" "$log" | tail -n1)
  printf 'run %d: %s, %.1f s, load %s: %s\n' "$i" \
    "$([ $status -eq 0 ] && echo passed || echo FAILED)" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$load" "$summary"
  if [ $status -eq 0 ]; then passed=$((passed + 1)); else grep -A6 "Failure" "$log" | head -n 40; fi
  rm -f "$log"
done
echo "$passed of $runs runs passed with $(nproc) processors busy"
[ "$passed" -eq "$runs" ]
