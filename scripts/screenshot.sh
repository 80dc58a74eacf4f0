#!/usr/bin/env bash
# Opens a window of the program under a virtual display, with a profile of its
# own so the picture does not depend on the user's, and saves its picture.
#   scripts/screenshot.sh panel [FILE.png]   the main frame as the program starts
#                                            (docs/main-panel.png)
#   scripts/screenshot.sh setup [FILE.png]   the setup dialog with the start settings
#                                            (docs/setup-dialog.png)
#   scripts/screenshot.sh boxes [FOLDER]     each kind of box with its title bar, under a
#                                            window manager (docs/box-*.png)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  panel) demo=tunelark_panel_demo; default=main-panel.png ;;
  setup) demo=tunelark_setup_demo; default=setup-dialog.png ;;
  boxes) demo=tunelark_box_demo; default=. ;;
  *) echo "usage: scripts/screenshot.sh panel|setup|boxes [FILE.png|FOLDER]" >&2; exit 2 ;;
esac
out=${2:-$top/docs/$default}
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" "$top/build"
profile=$(mktemp "${TMPDIR:-/tmp}/tunelark-shot.XXXXXX")
trap 'rm -f "$profile"' EXIT
if [ "$1" = boxes ]; then
  mkdir -p "$out"
  # The boxes' title bars come from a window manager, started on the virtual display.
  TUNELARK_PROFILE="$profile" bash "$top/scripts/test-services.sh" bash -c '
    openbox --sm-disable & wm=$!
    for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done
    "$1" --screenshot-dir "$2"; status=$?
    kill "$wm"; wait "$wm" 2>/dev/null; exit "$status"' shots "$top/build/tests/ui/$demo" "$out"
else
  mkdir -p "$(dirname "$out")"
  TUNELARK_PROFILE="$profile" bash "$top/scripts/test-services.sh" \
    "$top/build/tests/ui/$demo" --screenshot "$out"
fi
echo "saved $out"
