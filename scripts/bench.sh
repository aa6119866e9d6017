#!/usr/bin/env bash
# Builds the benchmarks in BUILD_DIR, runs them and prints one table: figure, baseline, ratio.
# Every baseline is measured in the same run as its figure. Benchmarks are not tests.
# Usage: scripts/bench.sh BUILD_DIR [ITEMS]   (ITEMS: comma list of redirect,text,hook,load,launch,plugins,list,harness,companion,soak,companion-launch,preview)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: scripts/bench.sh BUILD_DIR [ITEMS]}"
items="${2:-redirect,text,hook,load,launch,plugins,list,harness,companion,soak,companion-launch,preview}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The whole-launch figures run the desktop tool.
cmake --build "$build" --target bench q2mods -j "$(nproc)" >/dev/null
build="$(cd "$build" && pwd)"
work="$build/bench-work"
mkdir -p "$work"

json=""
case ",$items," in
  *,redirect,*)
    json="$work/redirect.json"
    "$build/bench/q2bench_redirect" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
      --benchmark_min_time=0.3 --benchmark_out="$json" --benchmark_out_format=json \
      >"$work/redirect.log" 2>&1
    ;;
esac

rows="$work/rows.txt"
(cd "$repo" && "$build/bench/q2bench_lua" bench/run.lua "$repo" "$work" "$json" "$items" "$build") >"$rows" 2>"$work/lua.log"
case ",$items," in
  *,preview,*)
    # Two cores, as the smallest machine has: the preview, its page in Chromium and the driver
    # share them.
    taskset -c 0,1 node "$repo/bench/preview_bench.js" --q2mods "$build/cli/q2mods" \
      --repo "$repo" --work "$work" >>"$rows" 2>"$work/preview.log"
    ;;
esac

echo "bench: $(nproc) cores, $(date -u +%Y-%m-%dT%H:%MZ), medians of interleaved rounds"
grep '^ROW|' "$rows" | cut -d'|' -f2- |
  awk -F'|' '
    BEGIN { printf "%-60s %12s  %-40s %12s %9s  %-34s %s\n", "figure", "value", "baseline", "value", "ratio", "target", "result" }
    { printf "%-60s %12s  %-40s %12s %9s  %-34s %s\n", $1, $2, $3, $4, $5, $6, $7 }'
