#!/usr/bin/env bash
# Stages a mods root with the companion switched on under BUILD_DIR/demo-companion, launches it
# with the timeline examples/timelines/companion-views.txt, and copies the last picture of each
# of the four views into BUILD_DIR/demo-companion/views/ (traits.png, arcana.png, inventory.png,
# gifts.png). Every picture the second display showed stays in BUILD_DIR/demo-companion/frames/.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/companion-demo-lib.sh
. "$repo/scripts/companion-demo-lib.sh"
build="${1:?usage: scripts/demo-companion.sh BUILD_DIR}"
build="$(cd "$build" && pwd)"
tool="$build/cli/q2mods"
[ -x "$tool" ] || { echo "demo-companion: $tool not built (run make build)" >&2; exit 1; }

demo="$build/demo-companion"
mods="$demo/mods"
frames="$demo/frames"
views="$demo/views"
timeline="$repo/examples/timelines/companion-views.txt"
rm -rf "$mods" "$frames" "$views"
mkdir -p "$demo" "$views"

companion_demo_stage "$repo" "$tool" "$mods"

status=0
"$tool" launch "$mods" --content "$repo/examples/content" --script "$timeline" \
  --companion "$frames" --log "$demo/q2host.log" >"$demo/summary.txt" || status=$?

# A view's picture is the last one written before the timeline moves on to the next view.
pick() { companion_demo_pick "$frames" "$views" "$1" "$2" | sed 's/^/demo-companion: /' || status=1; }
pick traits 120
pick arcana 180
pick inventory 240
pick gifts 320

echo "demo-companion: the four views are in $views"
echo "demo-companion: every picture in $frames; log $demo/q2host.log"
grep '^dual screen refresh:' "$demo/q2host.log" | sed 's/ ms=.*//; s/^/  /' || true
exit "$status"
