#!/usr/bin/env bash
# Stages a mods root with the companion switched on under BUILD_DIR/demo-companion-touch,
# launches it with the timeline examples/timelines/companion-touch.txt, and copies the picture
# after each step of the tap sequence into BUILD_DIR/demo-companion-touch/steps/ (NN-step.png).
# Every picture the second display showed stays in BUILD_DIR/demo-companion-touch/frames/.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/companion-demo-lib.sh
. "$repo/scripts/companion-demo-lib.sh"
build="${1:?usage: scripts/demo-companion-touch.sh BUILD_DIR}"
build="$(cd "$build" && pwd)"
tool="$build/cli/q2mods"
[ -x "$tool" ] || { echo "demo-companion-touch: $tool not built (run make build)" >&2; exit 1; }

demo="$build/demo-companion-touch"
mods="$demo/mods"
frames="$demo/frames"
steps="$demo/steps"
timeline="$repo/examples/timelines/companion-touch.txt"
rm -rf "$mods" "$frames" "$steps"
mkdir -p "$demo" "$steps"

companion_demo_stage "$repo" "$tool" "$mods"

status=0
"$tool" launch "$mods" --content "$repo/examples/content" --script "$timeline" \
  --companion "$frames" --log "$demo/q2host.log" >"$demo/summary.txt" || status=$?

# A step's picture is the last one written before the timeline's next step.
pick() { companion_demo_pick "$frames" "$steps" "$1" "$2" | sed 's/^/demo-companion-touch: /' || status=1; }
pick 1-boons 60
pick 2-arcana-tab 100
pick 3-inventory-tab 140
pick 4-gifts-tab 180
pick 5-boons-tab 220
pick 6-more-boons 250
pick 7-drag-into-tab-bar 320
pick 8-pinned 350
pick 9-unpinned 380
pick 10-overlapping-icons 420

echo "demo-companion-touch: the steps are in $steps; every picture in $frames; log $demo/q2host.log"
exit "$status"
