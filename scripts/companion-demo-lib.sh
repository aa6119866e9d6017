# shellcheck shell=bash
# Shared by the companion demos (sourced): staging a mods root with the companion switched on,
# launching it with a timeline, and picking the picture a step left on the second display.

# shellcheck source=scripts/build-runner.sh
. "$(dirname "${BASH_SOURCE[0]}")/build-runner.sh"

# companion_demo_stage REPO TOOL MODS: stages the runtime and the example plugins into MODS, all
# enabled, with the player's companion toggle.
companion_demo_stage() {
  local repo="$1" tool="$2" mods="$3" plugin
  local plugins=() guids=()
  for plugin in "$repo"/examples/plugins/*/; do
    [ -d "$plugin" ] || continue
    case "$(basename "$plugin")" in Hostile-*) continue ;; esac
    plugins+=("${plugin%/}")
    guids+=("$(basename "$plugin")")
  done
  "${run[@]}" "$tool" stage --runtime "$repo/mods" --into "$mods" --plugin "${plugins[@]}" \
    --enable "${guids[@]}" >/dev/null
  # The player's companion toggle, as the launcher writes it into the enabled set.
  echo "Tallisk-DualScreen" >>"$mods/enabled-mods.txt"
}

# companion_demo_pick FRAMES OUT NAME BEFORE_FRAME: copies the last picture written before that
# frame to OUT/NAME.png; returns 1 when there is none.
companion_demo_pick() {
  local frames="$1" out="$2" name="$3" before="$4" best="" json
  for json in "$frames"/[0-9][0-9][0-9][0-9].json; do
    [ -e "$json" ] || continue
    [ "$(sed -n 's/^{"frame": *\([0-9]*\).*/\1/p' "$json")" -lt "$before" ] && best="$json"
  done
  if [ -z "$best" ]; then
    echo "no picture for $name before frame $before" >&2
    return 1
  fi
  cp "${best%.json}.png" "$out/$name.png"
  echo "$name: $(basename "${best%.json}.png") -> $out/$name.png"
}

# companion_demo_launch NAME BUILD_DIR TIMELINE OUT: stages BUILD_DIR/NAME/mods, launches it with
# the timeline (examples/timelines/TIMELINE), every picture into BUILD_DIR/NAME/frames, and sets
# demo, frames, out (BUILD_DIR/NAME/OUT, emptied) and status (the launch's exit status) for the
# caller's picks.
companion_demo_launch() {
  local name="$1" build="$2" timeline="$3" tool
  repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  build="$(cd "$build" && pwd)"
  tool="$build/cli/q2mods"
  [ -x "$tool" ] || { echo "$name: $tool not built (run make build)" >&2; exit 1; }
  build_runner "$build"
  demo="$build/$name"
  frames="$demo/frames"
  out="$demo/$4"
  rm -rf "$demo/mods" "$frames" "$out"
  mkdir -p "$demo" "$out"
  companion_demo_stage "$repo" "$tool" "$demo/mods"
  status=0
  "${run[@]}" "$tool" launch "$demo/mods" --content "$repo/examples/content" \
    --script "$repo/examples/timelines/$timeline" --companion "$frames" --log "$demo/q2host.log" \
    >"$demo/summary.txt" || status=$?
}

# pick NAME BEFORE_FRAME, after companion_demo_launch: one picture into the output directory.
pick() {
  companion_demo_pick "$frames" "$out" "$1" "$2" | sed "s/^/$(basename "$demo"): /" || status=1
}
