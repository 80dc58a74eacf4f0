#!/usr/bin/env bash
# Opens the setup dialog with the start settings under a virtual display and
# saves its picture as docs/setup-dialog.png (or the file given).
#   scripts/screenshot-setup.sh [FILE.png]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/setup-dialog.png}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" "$top/build"
mkdir -p "$(dirname "$out")"
# A profile of its own, so that the picture does not depend on the user's.
profile=$(mktemp "${TMPDIR:-/tmp}/tunelark-shot.XXXXXX")
trap 'rm -f "$profile"' EXIT
TUNELARK_PROFILE="$profile" bash "$top/scripts/test-services.sh" \
  "$top/build/tests/ui/tunelark_setup_demo" --screenshot "$out"
echo "saved $out"
