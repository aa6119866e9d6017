# shellcheck shell=bash
# Sourced by the demo scripts: how to run a program built in a build tree. A cross build records
# its emulator (Q2_EMULATOR in its cache), so the same demo runs there as on the build machine.

# build_runner BUILD_DIR: sets the array `run` to the emulator command, empty for a native build.
build_runner() {
  local emulator
  emulator="$(sed -n 's/^Q2_EMULATOR:[A-Z]*=//p' "$1/CMakeCache.txt" 2>/dev/null || true)"
  # shellcheck disable=SC2034,SC2206 # read by the caller; the cache holds a CMake list of words
  run=(${emulator//;/ })
}
