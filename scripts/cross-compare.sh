#!/usr/bin/env bash
# Runs one demo in a reference build (the build machine's) and in a cross build, and fails when
# what they leave differs.
#   demo:  the two launches of scripts/demo.sh; their logs must be equal but for heap figures.
#   views: the companion views of scripts/demo-companion.sh; every frame description, the
#          bridge's call log (but for clock readings) and the launch log must be equal, and every
#          picture equal to within one colour step per channel (the two targets' cairo builds
#          round anti-aliased edges differently; picture_diff reports every such pixel).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:?usage: scripts/cross-compare.sh demo|views REFERENCE_BUILD CROSS_BUILD}"
ref="$(cd "${2:?reference build}" && pwd)"
cross="$(cd "${3:?cross build}" && pwd)"

# normalise BUILD FILE: the build directory taken out, and the figures that differ between two
# runs on one machine: heap, timing, and the companion's table-copy counts.
normalise() {
  sed -e "s#$1/#BUILD/#g" -e 's/  <lua heap [0-9]* kb>$//' -e 's/ ms=[^ ]*//g' \
    -e 's/ alloc_kb=-*[0-9]*//g' -e 's/ copies=[^ ]*//g' \
    -e 's/^\(\[info\] sjson: peak Lua heap of the pass \)[0-9.]* MB/\1N MB/' "$2"
}

# run_demo SCRIPT BUILD: the demo's output goes to BUILD/cross-compare.out, shown on failure.
# The companion demo's log appends, so each run starts it afresh.
run_demo() {
  rm -f "$2/demo-companion/q2host.log"
  if ! bash "$repo/scripts/$1" "$2" >"$2/cross-compare.out" 2>&1; then
    cat "$2/cross-compare.out"
    echo "cross-compare: $1 failed in $2" >&2
    exit 1
  fi
}

same() {
  diff -u --label "$ref: $3" --label "$cross: $3" <(normalise "$ref" "$1") <(normalise "$cross" "$2")
}

status=0
case "$mode" in
  demo)
    run_demo demo.sh "$ref"
    run_demo demo.sh "$cross"
    same "$ref/demo/q2host.log" "$cross/demo/q2host.log" q2host.log || status=1
    ;;
  views)
    run_demo demo-companion.sh "$ref"
    run_demo demo-companion.sh "$cross"
    a="$ref/demo-companion"
    b="$cross/demo-companion"
    same "$a/q2host.log" "$b/q2host.log" q2host.log || status=1
    diff <(cd "$a" && ls frames views) <(cd "$b" && ls frames views) || status=1
    for json in "$a"/frames/*.json; do
      cmp "$json" "$b/frames/$(basename "$json")" || status=1
    done
    clockless() { sed 's/\("fn": *"dualscreen_clock", *"args": *\[\], *"result": *\)[0-9.]*/\1T/' "$1"; }
    diff <(clockless "$a/frames/bridge.jsonl") <(clockless "$b/frames/bridge.jsonl") || status=1
    # shellcheck source=scripts/build-runner.sh
    . "$repo/scripts/build-runner.sh"
    build_runner "$cross"
    for png in "$a"/frames/*.png "$a"/views/*.png; do
      rel="${png#"$a"/}"
      "${run[@]}" "$cross/tests/arm64/picture_diff" "$png" "$b/$rel" 1 || status=1
    done
    ;;
  *)
    echo "cross-compare: unknown mode $mode (demo or views)" >&2
    exit 2
    ;;
esac
[ "$status" -eq 0 ] && echo "cross-compare: $mode: the cross build's output equals the reference's"
exit "$status"
