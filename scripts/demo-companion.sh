#!/usr/bin/env bash
# Stages a mods root with the companion switched on under BUILD_DIR/demo-companion, launches it
# with the timeline examples/timelines/companion-views.txt, and copies the last picture of each
# of the four views into BUILD_DIR/demo-companion/views/ (traits.png, arcana.png, inventory.png,
# gifts.png). Every picture the second display showed stays in BUILD_DIR/demo-companion/frames/.
set -euo pipefail
# shellcheck source=scripts/companion-demo-lib.sh
. "$(dirname "$0")/companion-demo-lib.sh"
companion_demo_launch demo-companion "${1:?usage: scripts/demo-companion.sh BUILD_DIR}" \
  companion-views.txt views

# A view's picture is the last one written before the timeline moves on to the next view.
pick traits 120
pick arcana 180
pick inventory 240
pick gifts 320

echo "demo-companion: the four views are in $out"
echo "demo-companion: every picture in $frames; log $demo/q2host.log"
grep '^dual screen refresh:' "$demo/q2host.log" | sed 's/ ms=.*//; s/^/  /' || true
exit "$status"
