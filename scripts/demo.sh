#!/usr/bin/env bash
# Stages a mods root from this repository under BUILD_DIR/demo and launches it twice in the
# stand-in host over examples/content, then prints the key lines of the log.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: scripts/demo.sh BUILD_DIR}"
build="$(cd "$build" && pwd)"
host="$build/host/q2host"
[ -x "$host" ] || { echo "demo: $host not built (run make build)" >&2; exit 1; }
[ -f "$repo/mods/bootstrap.lua" ] || { echo "demo: mods/bootstrap.lua is missing" >&2; exit 1; }

demo="$build/demo"
mods="$demo/mods"
log="$demo/q2host.log"
rm -rf "$mods"
mkdir -p "$mods/plugins" "$mods/plugins_data" "$mods/config"
cp "$repo/mods/bootstrap.lua" "$mods/"
cp -R "$repo/mods/runtime" "$mods/runtime"
# Each example plugin directory is named by its GUID, as on a device.
staged=0
for plugin in "$repo"/examples/plugins/*/; do
  [ -d "$plugin" ] || continue
  cp -R "$plugin" "$mods/plugins/$(basename "$plugin")"
  staged=$((staged + 1))
done
rm -f "$log"

echo "demo: mods root $mods ($staged plugin(s) staged)"
status=0
"$host" --quiet --mods "$mods" --content "$repo/examples/content" --launches 2 --log "$log" ||
  status=$?

echo "demo: log $log"
grep -E "bootstrap alive|guest lua libs|plugins: [0-9]+ loaded|post-import hook: |STAGE FAILED|LATE PHASE FAILED|WARNING|bootstrap complete|q2host: process start: [0-9]+ content|q2host: text |compat: |q2host: launch [0-9]+ done" "$log" ||
  true
echo "demo: q2host exit status $status"
exit "$status"
