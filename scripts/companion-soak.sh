#!/usr/bin/env bash
# The long random-timeline run of the companion: N seeds (default 1000) of FRAMES frames each
# (default 1800), split over JOBS processes (default 4). Failing seeds are kept as timelines in
# DIR (default build/soak-failures) for tests/reliability/timelines/.
#
#   scripts/companion-soak.sh [N] [FRAMES] [JOBS] [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-1000}
frames=${2:-1800}
jobs=${3:-4}
keep=${4:-build/soak-failures}
soak=build/tests/reliability/q2soak
cmake --build build -j "$jobs" --target q2soak >/dev/null
per=$(((n + jobs - 1) / jobs))
pids=()
for ((j = 0; j < jobs; j++)); do
  first=$((1 + j * per))
  count=$((n - j * per < per ? n - j * per : per))
  ((count > 0)) || continue
  "$soak" --seeds "$count" --first "$first" --frames "$frames" --keep "$keep" >"build/soak-$j.txt" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
cat build/soak-*.txt | grep -v '^timelines=' || true
# The figures of every part, added up.
cat build/soak-*.txt | grep '^timelines=' | tr ' ' '\n' | awk -F= '
  # Counts add up; the heap left after the final close is the most any part saw.
  $1 == "heap_after_close_kb" { if (!($1 in sum) || $2 > sum[$1]) sum[$1] = $2; if (!seen[$1]++) order[++k] = $1; next }
  {sum[$1] += $2; if (!seen[$1]++) order[++k] = $1}
  END {for (i = 1; i <= k; i++) printf "%s=%s%s", order[i], sum[order[i]], i < k ? " " : "\n"}'
exit $status
