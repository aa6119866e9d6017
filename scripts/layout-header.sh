#!/usr/bin/env bash
# The native layer's mods-root names are generated from mods/runtime/layout.lua and checked in.
#   scripts/layout-header.sh          fails when native/include/q2mods/layout.hpp is stale
#   scripts/layout-header.sh --write  regenerates it
set -euo pipefail
cd "$(dirname "$0")/.."
header=native/include/q2mods/layout.hpp
fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
lua5.2 native/gen/layout_header.lua mods/runtime/layout.lua "$fresh"
if [[ "${1:-}" == "--write" ]]; then
  cp "$fresh" "$header"
elif ! cmp -s "$fresh" "$header"; then
  echo "$header is stale: run scripts/layout-header.sh --write"
  diff -u "$header" "$fresh" || true
  exit 1
fi
