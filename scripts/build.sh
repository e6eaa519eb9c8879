#!/usr/bin/env bash
# Configures build/ (Ninja, release with debug info) and builds everything: the back end, the
# embedded web application, the window, the tests and the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
