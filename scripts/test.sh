#!/usr/bin/env bash
# Installs what is missing, builds, starts the services the tests need (PostgreSQL, a private
# keychain), then runs every web and C++ test. Used by .ci/run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/setup.sh
bash scripts/build.sh

# Tests never leave the machine: no cloud metadata lookups, no proxies, no stray libpq settings.
export AWS_EC2_METADATA_DISABLED=true
export GCE_METADATA_HOST=127.0.0.1:9
export GCE_METADATA_IP=127.0.0.1:9
export NO_GCE_CHECK=True
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY STORAGE_EMULATOR_HOST
unset PGHOST PGPORT PGUSER PGPASSWORD PGDATABASE PGSSLMODE PGSERVICE
for v in $(env | grep -E '^(AWS|GOOGLE|CLOUDSDK|VARNOTH)_' | cut -d= -f1); do unset "$v"; done
export AWS_EC2_METADATA_DISABLED=true
[ "${CI:-}" = "true" ] && export VARNOTH_REQUIRE_SERVICES=1

cleanup() {
  set +e
  declare -F pg_stop >/dev/null && pg_stop
  declare -F keyring_stop >/dev/null && keyring_stop
}
trap cleanup EXIT

if [ -f scripts/services/postgres.sh ]; then
  source scripts/services/postgres.sh
  pg_start
fi
if [ -f scripts/services/keyring.sh ]; then
  source scripts/services/keyring.sh
  keyring_start
fi

# Web application tests first, so the C++ summary is the run's closing line.
if [ -f ui/package.json ]; then
  (cd ui && npm test --silent)
fi

jobs=$(nproc)
ctest --test-dir "$ROOT/build" --output-on-failure --timeout 600 -j "$jobs"
