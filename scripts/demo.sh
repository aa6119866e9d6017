#!/usr/bin/env bash
# Stages a mods root from this repository under BUILD_DIR/demo with q2mods, checks it, and
# launches it twice in the stand-in host over examples/content; the second launch reuses the
# bake cache the first one wrote.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: scripts/demo.sh BUILD_DIR}"
build="$(cd "$build" && pwd)"
tool="$build/cli/q2mods"
[ -x "$tool" ] || { echo "demo: $tool not built (run make build)" >&2; exit 1; }
# shellcheck source=scripts/build-runner.sh
. "$repo/scripts/build-runner.sh"
build_runner "$build"

demo="$build/demo"
mods="$demo/mods"
log="$demo/q2host.log"
mkdir -p "$demo"
rm -rf "$mods" "$log"

# Each example plugin directory is named by its GUID, as on a device; all of them are enabled
# (a base GUID in the enabled-set file changes nothing).
plugins=()
guids=()
for plugin in "$repo"/examples/plugins/*/; do
  [ -d "$plugin" ] || continue
  # The hostile plugin exists for the isolation tests, not for the demo.
  case "$(basename "$plugin")" in Hostile-*) continue ;; esac
  plugins+=("${plugin%/}")
  guids+=("$(basename "$plugin")")
done
stage=("${run[@]}" "$tool" stage --runtime "$repo/mods" --into "$mods")
[ "${#plugins[@]}" -gt 0 ] && stage+=(--plugin "${plugins[@]}")
[ "${#guids[@]}" -gt 0 ] && stage+=(--enable "${guids[@]}")
"${stage[@]}"

echo
echo "demo: q2mods check"
check=0
"${run[@]}" "$tool" check "$mods" --content "$repo/examples/content" || check=$?

echo
echo "demo: q2mods launch (2 launches)"
status=0
"${run[@]}" "$tool" launch "$mods" --content "$repo/examples/content" --launches 2 --log "$log" || status=$?

echo
echo "demo: log $log"
echo "demo: second launch's bake line:"
awk '/^q2host: launch 2: new script state/ { second = 1 } second && /sjson: [0-9]+ hooked file\(s\), cache / { print "  " $0 }' "$log" || true
echo "demo: check exit status $check, launch exit status $status"
exit "$status"
