#!/usr/bin/env bash
# Installs only what is missing: Debian packages through apt-get, StyLua from the npm lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(g++ cmake make lua5.2 liblua5.2-dev lua-lpeg lua-lpeg-dev lua-busted lua-check googletest libgtest-dev libbenchmark-dev pkg-config clang libclang-rt-14-dev libcairo2-dev fonts-dejavu-core)
# The machine may carry its own Node.js; take Debian's only when there is none.
command -v npm >/dev/null 2>&1 || debs+=(nodejs npm)
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -x node_modules/.bin/stylua ]; then
  echo "install-deps: installing StyLua from package-lock.json"
  npm ci --no-audit --no-fund --silent
fi

# --- 64-bit ARM: cross toolchain, emulator and the arm64 builds of what the native layer, the
# stand-in host and their tests link (the arm64 preset, run by make test). Kept apart from the
# list above: multiarch packages need the foreign architecture added first.
arm_debs=(g++-aarch64-linux-gnu qemu-user liblua5.2-dev:arm64 lua-lpeg-dev:arm64
  libgtest-dev:arm64 libcairo2-dev:arm64)
arm_missing=()
for p in "${arm_debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || arm_missing+=("$p")
done
if [ ${#arm_missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "install-deps: installing ${arm_missing[*]}"
  dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${arm_missing[@]}"
fi
