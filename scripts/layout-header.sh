#!/usr/bin/env bash
# The headers generated from the runtime's data files are checked in (a port builds native/ with
# no Lua interpreter): the mods-root layout, the second screen's geometry and published names, the
# stand-in host's script names and globals from the host profile, and the formats of the log lines
# the desktop tool reads.
#   scripts/layout-header.sh          fails when a generated header is stale
#   scripts/layout-header.sh --write  regenerates them
set -euo pipefail
cd "$(dirname "$0")/.."
# generator, data file, header
generated=(
  "native/gen/layout_header.lua mods/runtime/layout.lua native/include/q2mods/layout.hpp"
  "native/gen/second_screen_header.lua mods/runtime/second_screen.lua native/include/q2mods/second_screen.hpp"
  "host/gen/host_profile_header.lua mods/runtime/host_profile.lua host/include/q2host/host_profile.hpp"
  "native/gen/log_lines_header.lua mods/runtime/log_lines.lua native/include/q2mods/log_lines.hpp"
)
fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
status=0
for entry in "${generated[@]}"; do
  read -r generator data header <<<"$entry"
  rm -f "$fresh"
  lua5.2 "$generator" "$data" "$fresh"
  if [[ "${1:-}" == "--write" ]]; then
    cp "$fresh" "$header"
  elif ! cmp -s "$fresh" "$header"; then
    echo "$header is stale: run scripts/layout-header.sh --write"
    diff -u "$header" "$fresh" || true
    status=1
  fi
done
exit "$status"
