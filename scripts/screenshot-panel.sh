#!/usr/bin/env bash
# Opens the main frame as the program starts, under a virtual display, and
# saves the panel's picture as docs/main-panel.png (or the file given).
#   scripts/screenshot-panel.sh [FILE.png]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/main-panel.png}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" "$top/build"
mkdir -p "$(dirname "$out")"
# A profile of its own, so that the picture shows the default player.
profile=$(mktemp "${TMPDIR:-/tmp}/tunelark-shot.XXXXXX")
trap 'rm -f "$profile"' EXIT
TUNELARK_PROFILE="$profile" bash "$top/scripts/test-services.sh" \
  "$top/build/tests/ui/tunelark_panel_demo" --screenshot "$out"
echo "saved $out"
