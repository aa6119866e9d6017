#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang++ and runs one (or all) for a while.
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer flags...]   long run; TARGET is a name or "all"
#   scripts/fuzz.sh --build                               configure and build only
#   scripts/fuzz.sh --smoke TARGET SECONDS                the CTest form: no build, fresh corpus
#
# Targets: redirect_list toml enabled_set text_fix sjson dual_screen dual_screen_host. A long run
# keeps what it finds in $BUILD/corpus/TARGET (grows across runs) and any crash in
# $BUILD/artifacts/TARGET/; the seeds in fuzz/corpus/TARGET are read, never written. Copy a crash
# there once its fix is in, as a regression seed. Environment: Q2FUZZ_BUILD (default build-fuzz),
# JOBS (build parallelism), Q2FUZZ_NO_BUILD=1 (skip the build, e.g. for several long runs side by
# side after --build).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${Q2FUZZ_BUILD:-$repo/build-fuzz}"
jobs="${JOBS:-$(nproc)}"
targets=(redirect_list toml enabled_set text_fix sjson dual_screen dual_screen_host)

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

build_fuzzers() {
  local cxx cc
  cxx="$(command -v clang++-14 || command -v clang++ || true)"
  cc="$(command -v clang-14 || command -v clang || true)"
  if [ -z "$cxx" ] || [ -z "$cc" ]; then
    echo "fuzz: clang++ is needed (apt-get install clang)" >&2
    exit 1
  fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo/fuzz" -B "$build" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j "$jobs"
}

# Per-target flags. The Lua targets keep one state for the whole run, whose heap never returns to
# zero between inputs, so the per-input leak check would only rescan that heap every time.
flags_for() {
  case "$1" in
    redirect_list) echo "-max_len=16384" ;;
    *) echo "-detect_leaks=0 -max_len=16384" ;;
  esac
}

# False when the project file a target fuzzes is missing: the run then fails, never skips.
present() {
  case "$1" in
    sjson) [ -f "$repo/examples/plugins/Brennic-SJSON/main.lua" ] ;;
    *) return 0 ;;
  esac
}

run_one() {
  local target="$1" seconds="$2" work="$3" artifacts="$4"
  shift 4
  local bin="$build/fuzz_$target" seeds="$repo/fuzz/corpus/$target"
  [ -x "$bin" ] || { echo "fuzz: $bin is not built (scripts/fuzz.sh --build)" >&2; exit 1; }
  mkdir -p "$work" "$artifacts" "$seeds"
  echo "fuzz: $target for ${seconds}s (corpus $work, seeds $seeds)"
  local status=0
  # shellcheck disable=SC2046
  "$bin" $(flags_for "$target") -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$work" "$seeds" 2>"$artifacts/last.log" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    local pattern='q2fuzz== FINDING|ERROR: (AddressSanitizer|UndefinedBehavior|libFuzzer)|runtime error'
    if grep -qE "$pattern" "$artifacts/last.log"; then
      grep -E -A12 "$pattern" "$artifacts/last.log" | head -60 >&2
    else
      # Ended from outside (a kill, the machine out of memory): no input is to blame, but say so.
      echo "fuzz: $target: the fuzzer ended with status $status and reported nothing; its last lines:" >&2
      tail -n 20 "$artifacts/last.log" >&2
    fi
    echo "fuzz: $target FAILED; the input is in $artifacts/ (full log: $artifacts/last.log)" >&2
    return 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+ +DONE' "$artifacts/last.log" |
    sed "s/^/fuzz: $target: /"
}

case "${1:-}" in
  --build)
    build_fuzzers
    ;;
  --smoke)
    [ $# -eq 3 ] || usage
    present "$2" || { echo "fuzz: $2: its subject is missing from the tree" >&2; exit 1; }
    work="$(mktemp -d "${TMPDIR:-/tmp}/q2fuzz-smoke.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    # A directory of its own: another smoke run of the same target in this build tree (a second
    # ctest, a run by hand) must not delete the log and the input this one is writing.
    mkdir -p "$build/artifacts"
    artifacts="$(mktemp -d "$build/artifacts/smoke-$2.XXXXXX")"
    run_one "$2" "$3" "$work/corpus" "$artifacts"
    rm -rf "$artifacts"  # kept only when it holds a finding
    ;;
  "" | -h | --help)
    usage
    ;;
  *)
    [ $# -ge 2 ] || usage
    target="$1" seconds="$2"
    shift 2
    [ "${Q2FUZZ_NO_BUILD:-}" = 1 ] || build_fuzzers
    if [ "$target" = all ]; then
      status=0
      for t in "${targets[@]}"; do
        if present "$t"; then
          run_one "$t" "$seconds" "$build/corpus/$t" "$build/artifacts/$t" "$@" || status=1
        else
          echo "fuzz: $t: its subject is missing from the tree" >&2
          status=1
        fi
      done
      exit $status
    fi
    present "$target" || { echo "fuzz: $target: its subject is missing from the tree" >&2; exit 1; }
    run_one "$target" "$seconds" "$build/corpus/$target" "$build/artifacts/$target" "$@"
    ;;
esac
