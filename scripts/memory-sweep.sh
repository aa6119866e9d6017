#!/usr/bin/env bash
# Launches the demo root once per script-pool size, each time on a fresh copy with no bake cache,
# and counts exit statuses: 0 ran, 1 logged its memory shortage, 134 would be an abort.
# usage: scripts/memory-sweep.sh BUILD_DIR [FROM TO STEP]   (after `make demo`)
set -uo pipefail
build=${1:?usage: scripts/memory-sweep.sh BUILD_DIR [FROM TO STEP]}
from=${2:-800000} to=${3:-1200000} step=${4:-2000}
cd "$(dirname "$0")/.."
[[ -d "$build/demo/mods" ]] || { echo "memory-sweep: run make demo first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A seen
bakes=0
for n in $(seq "$from" "$step" "$to"); do
  rm -rf "$work/mods" && cp -r "$build/demo/mods" "$work/mods" &&
    rm -rf "$work/mods/plugins_data/_sjson_cache"
  "$build/host/q2host" --mods "$work/mods" --content examples/content --memory-limit "$n" \
    > "$work/out" 2>&1
  rc=$?
  grep -q "bake in engine order" "$work/out" && bakes=$((bakes + 1))
  seen[$rc]=$((${seen[$rc]:-0} + 1))
done
for k in "${!seen[@]}"; do echo "exit $k: ${seen[$k]} launch(es)"; done
echo "launches that reached the bake: $bakes"
[[ -z "${seen[134]:-}" ]]
