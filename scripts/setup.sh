#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine. Safe to run twice.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git curl ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libsqlite3-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev libmicrohttpd-dev libasio-dev
  libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth openbox imagemagick x11-utils
  libsecret-1-dev libsecret-tools gnome-keyring dbus
  libpq-dev postgresql-15 postgresql-client-15
  libmongoc-dev libbson-dev libyaml-dev libavro-dev libzip-dev libpugixml-dev libxml2-dev libfreexl-dev
  libxxhash-dev librust-blake3-dev libroaring-dev libpcre2-dev libbrotli-dev brotli libzstd-dev liblzma-dev libsnappy-dev liblz4-dev
  chromium python3 python3-venv python3-pandas python3-openpyxl python3-odf python3-xlwt python3-avro python3-bson
  libsimdjson-dev libicu-dev python3-jsonschema python3-xxhash libvalijson-dev
  poppler-utils
  clang-14 libclang-rt-14-dev llvm-14
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Pinned embedded engine: header and library into git-ignored third_party/.
sh scripts/fetch-duckdb.sh third_party/duckdb

# Web application packages, exactly as locked.
if [ -f ui/package-lock.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi

# The official MCP client the endpoint's Node test drives, exactly as locked.
if [ ! -d tests/mcp_server/node/node_modules ] ||
   [ tests/mcp_server/node/package-lock.json -nt tests/mcp_server/node/node_modules/.package-lock.json ]; then
  (cd tests/mcp_server/node && npm ci --no-audit --no-fund --loglevel=error)
fi
