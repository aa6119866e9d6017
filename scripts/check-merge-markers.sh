#!/usr/bin/env bash
# Fails when a tracked file still holds a merge's conflict markers (a resolution left half done).
set -uo pipefail
cd "$(dirname "$0")/.."
pattern='^(<<<<<<<|>>>>>>>)( |$)'
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  found=$(git grep -n -I -E "$pattern" -- . ':!scripts/check-merge-markers.sh')
else
  found=$(grep -rn -I -E "$pattern" --exclude-dir='build*' --exclude-dir=node_modules \
    --exclude=check-merge-markers.sh .)
fi
if [[ -n "$found" ]]; then
  echo "conflict markers left by a merge:"
  echo "$found"
  exit 1
fi
