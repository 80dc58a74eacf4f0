#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" "$top/build"
if [ -x "$top/build/ui/tunelark" ]; then
  exec "$top/build/ui/tunelark" "$@"
fi
exec "$top/build/cli/tunelark-convert" --help
