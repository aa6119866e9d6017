# shellcheck shell=bash
# Shared by the companion demos (sourced): staging a mods root with the companion switched on,
# and picking the picture a step left on the second display.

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
  "$tool" stage --runtime "$repo/mods" --into "$mods" --plugin "${plugins[@]}" \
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
    [ "$(sed -n 's/^{"frame": \([0-9]*\).*/\1/p' "$json")" -lt "$before" ] && best="$json"
  done
  if [ -z "$best" ]; then
    echo "no picture for $name before frame $before" >&2
    return 1
  fi
  cp "${best%.json}.png" "$out/$name.png"
  echo "$name: $(basename "${best%.json}.png") -> $out/$name.png"
}
