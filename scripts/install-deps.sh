#!/usr/bin/env bash
# Installs only what is missing: Debian packages through apt-get (sudo when not root), and the npm
# packages of package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Installs those of the named Debian packages that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The build, the tests and the benchmarks; nlohmann-json writes every JSON the project produces;
# q2mods preview serves its page with cpp-httplib, and its test drives Debian's Chromium (through
# puppeteer-core, which downloads no browser).
debs=(g++ cmake make lua5.2 liblua5.2-dev lua-lpeg lua-lpeg-dev lua-busted lua-check googletest
  libgtest-dev libbenchmark-dev pkg-config clang libclang-rt-14-dev libcairo2-dev
  fonts-dejavu-core nlohmann-json3-dev libcpp-httplib-dev chromium)
# The machine may carry its own Node.js; take Debian's only when there is none.
command -v npm >/dev/null 2>&1 || debs+=(nodejs npm)
install_missing "${debs[@]}"

# 64-bit ARM: the cross toolchain, the user-mode emulator and the arm64 builds of what the native
# layer, the stand-in host, the tool and their tests link (the arm64 preset, run by make test).
# Multiarch packages need the foreign architecture added before the package lists are read.
arm_debs=(g++-aarch64-linux-gnu qemu-user liblua5.2-dev:arm64 lua-lpeg-dev:arm64
  libgtest-dev:arm64 libcairo2-dev:arm64 libcpp-httplib-dev:arm64)
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
install_missing "${arm_debs[@]}"

# StyLua and puppeteer-core, as locked.
if [ ! -x node_modules/.bin/stylua ] || [ ! -f node_modules/puppeteer-core/package.json ]; then
  echo "install-deps: installing the npm packages of package-lock.json"
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent
fi
