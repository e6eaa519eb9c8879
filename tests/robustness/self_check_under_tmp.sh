#!/usr/bin/env bash
# Runs the harness's self-check from a copy of the test binary in a build tree under /tmp (with a
# space in its name), the test's folder inside it.
set -euo pipefail
binary=$1
tree=$(mktemp -d "/tmp/robustness build.XXXXXX")
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/tests/robustness"
cp "$binary" "$tree/tests/robustness/"
cd "$tree"
VARNOTH_ROBUSTNESS_BUILD_TREE=$tree VARNOTH_ROBUSTNESS_WORK=$tree/tests/robustness \
  "$tree/tests/robustness/$(basename "$binary")" --gtest_brief=1 --gtest_filter='RobustnessHarness.*'
