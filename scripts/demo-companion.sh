#!/usr/bin/env bash
# Stages a mods root with the companion switched on under BUILD_DIR/demo-companion, launches it
# with the timeline examples/timelines/companion-views.txt, and copies the last picture of each
# of the four views into BUILD_DIR/demo-companion/views/ (traits.png, arcana.png, inventory.png,
# gifts.png). Every picture the second display showed stays in BUILD_DIR/demo-companion/frames/.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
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

plugins=()
guids=()
for plugin in "$repo"/examples/plugins/*/; do
  [ -d "$plugin" ] || continue
  case "$(basename "$plugin")" in Hostile-*) continue ;; esac
  plugins+=("${plugin%/}")
  guids+=("$(basename "$plugin")")
done
"$tool" stage --runtime "$repo/mods" --into "$mods" --plugin "${plugins[@]}" --enable "${guids[@]}" \
  >/dev/null
# The player's companion toggle, as the launcher writes it into the enabled set.
echo "Tallisk-DualScreen" >>"$mods/enabled-mods.txt"

status=0
"$tool" launch "$mods" --content "$repo/examples/content" --script "$timeline" \
  --companion "$frames" --log "$demo/q2host.log" >"$demo/summary.txt" || status=$?

# A view's picture is the last one written before the timeline moves on to the next view.
frame_of() { sed -n 's/^{"frame": \([0-9]*\).*/\1/p' "$1"; }
pick() { # MODE BEFORE_FRAME
  local best=""
  for json in "$frames"/[0-9][0-9][0-9][0-9].json; do
    [ -e "$json" ] || continue
    [ "$(frame_of "$json")" -lt "$2" ] && best="$json"
  done
  if [ -n "$best" ]; then
    cp "${best%.json}.png" "$views/$1.png"
    echo "demo-companion: $1: $(basename "${best%.json}.png") -> $views/$1.png"
  else
    echo "demo-companion: $1: no picture before frame $2" >&2
    status=1
  fi
}
pick traits 120
pick arcana 180
pick inventory 240
pick gifts 320

echo "demo-companion: the four views are in $views"
echo "demo-companion: every picture in $frames; log $demo/q2host.log"
grep '^dual screen refresh:' "$demo/q2host.log" | sed 's/ ms=.*//; s/^/  /' || true
exit "$status"
