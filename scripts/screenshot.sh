#!/usr/bin/env bash
# Opens a window of the program under a virtual display, with a profile of its
# own so the picture does not depend on the user's, and saves its picture.
#   scripts/screenshot.sh panel [FILE.png]   the main frame as the program starts
#                                            (docs/main-panel.png)
#   scripts/screenshot.sh setup [FILE.png]   the setup dialog with the start settings
#                                            (docs/setup-dialog.png)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  panel) demo=tunelark_panel_demo; default=main-panel.png ;;
  setup) demo=tunelark_setup_demo; default=setup-dialog.png ;;
  *) echo "usage: scripts/screenshot.sh panel|setup [FILE.png]" >&2; exit 2 ;;
esac
out=${2:-$top/docs/$default}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" "$top/build"
mkdir -p "$(dirname "$out")"
profile=$(mktemp "${TMPDIR:-/tmp}/tunelark-shot.XXXXXX")
trap 'rm -f "$profile"' EXIT
TUNELARK_PROFILE="$profile" bash "$top/scripts/test-services.sh" \
  "$top/build/tests/ui/$demo" --screenshot "$out"
echo "saved $out"
