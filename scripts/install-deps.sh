#!/usr/bin/env bash
# Installs only what is missing: Debian packages through apt-get, StyLua from the npm lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(g++ cmake make lua5.2 liblua5.2-dev lua-lpeg lua-lpeg-dev lua-busted lua-check googletest libgtest-dev libbenchmark-dev pkg-config clang libclang-rt-14-dev libcairo2-dev fonts-dejavu-core nlohmann-json3-dev)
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
