#!/usr/bin/env bash
# Coverage-guided fuzzing of the readers of outside input.
#
#   scripts/fuzz.sh [TARGET...] [--seconds N] [--jobs N] [--list]
#
# Builds the targets (fuzz/, all of them by default) with clang-14, libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz/, then runs each for N seconds (default 60), as many
# at once as the machine has cores (--jobs or VARNOTH_FUZZ_JOBS lowers that), with 2 GB of memory
# and 10 s per input. A run goes on after a fault: every crash, leak, time-out and memory runaway is
# kept with its input under build-fuzz/fuzz-runs/TARGET/findings/ and listed at the end with the
# target's name. What a run learns is kept in build-fuzz/fuzz-runs/TARGET/corpus/ for the next run;
# the seeds stay in fuzz/corpora/TARGET/ (an input that broke a reader is copied there once mended,
# so the ordinary tests replay it).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-fuzz
RUNS=$BUILD/fuzz-runs

seconds=60
jobs=${VARNOTH_FUZZ_JOBS:-$(nproc)}
build_jobs=${VARNOTH_FUZZ_BUILD_JOBS:-4}
targets=()
list_only=false
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --list) list_only=true; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

all_targets() { sed -n 's/^ *varnoth_fuzz_target(\([a-z0-9_]*[a-z0-9]\) .*/\1/p' fuzz/CMakeLists.txt;
                sed -n 's/^foreach(extension \(.*\))$/\1/p' fuzz/CMakeLists.txt | tr ' ' '\n' | sed 's/^/mount_/'; }
if $list_only; then all_targets | sort; exit 0; fi
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(all_targets | sort)
for t in "${targets[@]}"; do
  all_targets | grep -x "$t" >/dev/null || { echo "no fuzz target $t (scripts/fuzz.sh --list)" >&2; exit 2; }
done

# The sanitized build: clang 14 throughout, the window and the benchmarks left out; the tests stay
# configured for the loopback fakes some targets answer from.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNOTH_FUZZING=ON -DVARNOTH_BUILD_SHELL=OFF -DVARNOTH_BUILD_BENCH=OFF >/dev/null
fi
ninja -C "$BUILD" -j "$build_jobs" "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Temporary files of the targets in memory when the machine offers it, removed after the run.
scratch_root=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}" )/varnoth-fuzz.XXXXXX")
trap 'rm -rf "$scratch_root"' EXIT

run_target() {
  local t=$1 dir=$RUNS/$1
  mkdir -p "$dir/corpus" "$dir/findings" "$scratch_root/$t"
  local args=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
              -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10
              -artifact_prefix="$dir/findings/" -print_final_stats=1)
  [ -f "fuzz/dictionaries/$t.dict" ] && args+=(-dict="$ROOT/fuzz/dictionaries/$t.dict")
  (cd "$dir" && TMPDIR=$scratch_root/$t "$BUILD/fuzz/$t" "${args[@]}" corpus "$ROOT/fuzz/corpora/$t" >run.log 2>&1) || true
  rm -rf "${scratch_root:?}/$t"
}

echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at once"
mkdir -p "$RUNS"
started=$scratch_root/started  # findings newer than this are the run's own
touch "$started"
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  run_target "$t" &
  running=$((running + 1))
done
wait

# One line per target: its last coverage line, then each finding kept.
found=0
for t in "${targets[@]}"; do
  dir=$RUNS/$t
  stats=$(grep -E '^#[0-9]+: cov:' "$dir/run.log" | tail -1 | sed -E 's/^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/\1 runs, cov: \2, ft: \3, corpus: \4/')
  echo "$t: ${stats:-no coverage line (see $dir/run.log)}"
  while IFS= read -r finding; do
    case "$(basename "$finding")" in
      crash-*|leak-*|timeout-*|oom-*) echo "  $t: $(basename "$finding" | cut -d- -f1) $finding"; found=$((found + 1)) ;;
    esac
  done < <(find "$dir/findings" -type f -newer "$started" | sort)
done
if [ "$found" -gt 0 ]; then
  echo "$found findings; reproduce one with: $BUILD/fuzz/TARGET FILE"
  exit 1
fi
echo "no findings"
