#!/usr/bin/env bash
# Sets up what is missing, builds and runs every test.
#   scripts/test.sh              the normal build
#   scripts/test.sh --sanitize   the build with AddressSanitizer + UndefinedBehaviorSanitizer
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"

dir="$top/build"
args=()
if [ "${1:-}" = "--sanitize" ]; then
  dir="$top/build-sanitize"
  args+=(-DTUNELARK_SANITIZE=ON -DTUNELARK_BUILD_BENCH=OFF)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
bash "$top/scripts/build.sh" "$dir" "${args[@]}"
jobs=$(nproc)
bash "$top/scripts/test-services.sh" ctest --test-dir "$dir" --output-on-failure -j "$jobs"
