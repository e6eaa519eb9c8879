#!/usr/bin/env bash
# Installs what is missing, builds, and starts the app. Arguments go to the app.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh
exec build/zolan_desktop "$@"
