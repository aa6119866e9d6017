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

# The preview (q2mods preview): its web server and JSON libraries, and the headless browser that
# its test drives through puppeteer-core (pointed at this browser; it downloads none).
preview_debs=(chromium libcpp-httplib-dev nlohmann-json3-dev)
preview_missing=()
for p in "${preview_debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || preview_missing+=("$p")
done
if [ ${#preview_missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "install-deps: installing ${preview_missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${preview_missing[@]}"
fi
if [ ! -f node_modules/puppeteer-core/package.json ]; then
  echo "install-deps: installing puppeteer-core from package-lock.json"
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent
fi
