#!/usr/bin/env bash
# Prints how many of the 393 commands have their real handler: "built <N> of 393".
# Pass --missing to list the names still without one.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f scripts/build.sh ]; then
  bash scripts/build.sh >/dev/null
else
  [ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
  ninja -C build commands_status >/dev/null
fi
build/tools/commands_status "$@"
