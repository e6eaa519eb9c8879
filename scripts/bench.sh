#!/usr/bin/env bash
# Builds and runs one benchmark (scripts/bench.sh NAME) or all of them, starting any server they
# need as the tests do. Each prints its headline figures as "RESULT <name> <value> <unit>".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null

cleanup() { set +e; declare -F pg_stop >/dev/null && pg_stop; }
trap cleanup EXIT
if [ -f scripts/services/postgres.sh ]; then
  source scripts/services/postgres.sh
  pg_start >/dev/null
fi

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for b in build/bench/*; do [ -f "$b" ] && [ -x "$b" ] && names+=("$(basename "$b")"); done
  for b in ui/bench/*.mjs; do [ -f "$b" ] && names+=("$(basename "$b" .mjs)"); done
fi
for n in "${names[@]}"; do
  echo "== $n"
  if [ -f "ui/bench/$n.mjs" ]; then
    # The web page's benchmarks run in Node over the built page.
    (cd ui && npm run --silent build -- --logLevel warn >/dev/null && node "bench/$n.mjs")
  else
    "build/bench/$n"
  fi
done
