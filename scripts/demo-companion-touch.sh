#!/usr/bin/env bash
# Stages a mods root with the companion switched on under BUILD_DIR/demo-companion-touch,
# launches it with the timeline examples/timelines/companion-touch.txt, and copies the picture
# after each step of the tap sequence into BUILD_DIR/demo-companion-touch/steps/ (NN-step.png).
# Every picture the second display showed stays in BUILD_DIR/demo-companion-touch/frames/.
set -euo pipefail
# shellcheck source=scripts/companion-demo-lib.sh
. "$(dirname "$0")/companion-demo-lib.sh"
companion_demo_launch demo-companion-touch \
  "${1:?usage: scripts/demo-companion-touch.sh BUILD_DIR}" companion-touch.txt steps

# A step's picture is the last one written before the timeline's next step.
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

echo "demo-companion-touch: the steps are in $out; every picture in $frames; log $demo/q2host.log"
exit "$status"
