#!/usr/bin/env bash
# Coverage-guided fuzzing of the readers of outside input.
#
#   scripts/fuzz.sh [TARGET...] [--seconds N] [--cpu-minutes M] [--jobs N] [--list]
#
# Builds the targets (fuzz/, all of them by default) with clang-14, libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz/, then runs each for N seconds (default 60), as many
# at once as the machine has cores (--jobs or VARNOTH_FUZZ_JOBS lowers that), with 2 GB of memory
# and 10 s per input. Before it fuzzes, each target is fed every one of its seeds once, under the
# same limits, so each seed is run, and looked at for leaks, however soon the run ends. With
# --cpu-minutes a run ends once it has had M minutes of CPU time (the target and the children it
# starts), and N is then the most it may take. A run goes on after a fault: every crash, leak,
# time-out and memory runaway is kept with its input under build-fuzz/fuzz-runs/TARGET/findings/
# (its report beside it, as FILE.txt; a seed's as KIND-seed-NAME) and listed at the end with the
# target's name, after a line per target: its CPU time, inputs run, edges and findings.
# What a run learns is kept in build-fuzz/fuzz-runs/TARGET/corpus/ for the next run; the seeds stay
# in fuzz/corpora/TARGET/ (an input that broke a reader is copied there once mended, as found-*, so
# the ordinary tests replay it).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-fuzz
RUNS=$BUILD/fuzz-runs

seconds=60
cpu_minutes=
jobs=${VARNOTH_FUZZ_JOBS:-$(nproc)}
build_jobs=${VARNOTH_FUZZ_BUILD_JOBS:-4}
targets=()
list_only=false
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --cpu-minutes) cpu_minutes=$2; shift 2 ;;
    --list) list_only=true; shift ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

# Leaks are looked for after each input; none at exit, where what the process keeps on purpose (the
# SQL parser's engine, never destroyed) would count as lost, against no input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:leak_check_at_exit=0:abort_on_error=1:symbolize=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/fuzz/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Temporary files of the targets in memory when the machine offers it, removed after the run.
scratch_root=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}" )/varnoth-fuzz.XXXXXX")
trap 'rm -rf "$scratch_root"' EXIT

# The processes below $1, one a line.
descendants() {
  ps -e -o pid=,ppid= | awk -v root="$1" '{ parent[$1] = $2 }
    END { for (p in parent) { q = parent[p]; while (q in parent && q != root) q = parent[q]; if (q == root) print p } }'
}

# The CPU time, in clock ticks, of the processes below $1 and of all the children they waited for.
tree_ticks() {
  local p stat total=0
  for p in $(descendants "$1"); do
    stat=$(cat "/proc/$p/stat" 2>/dev/null) || continue
    stat=${stat##*) }
    # shellcheck disable=SC2086
    set -- $stat
    total=$((total + ${12} + ${13} + ${14} + ${15}))
  done
  echo "$total"
}

# Ends the run of program $2 below $1 once it has had $3 CPU-minutes: under a machine's other work, a
# run of a fixed wall time fuzzes only as long as the others leave it. The fuzzer and its children
# are ended, not the shells above them, so the run's CPU time is still reported.
stop_at_cpu() {
  local runner=$1 program=$2 limit=$(( $3 * 60 * $(getconf CLK_TCK) )) p fuzzer
  while kill -0 "$runner" 2>/dev/null; do
    sleep 10
    [ "$(tree_ticks "$runner")" -ge "$limit" ] || continue
    # The topmost process of the program: fork mode's jobs run the same program below it, each
    # through a shell of its own.
    fuzzer=$(ps -e -o pid=,ppid=,args= | awk -v root="$runner" -v program="$program" '
      { parent[$1] = $2; if ($3 == program) runs[$1] = 1 }
      END { for (p in runs) { q = parent[p]; top = 1
              while (q in parent && q != root) { if (q in runs) top = 0; q = parent[q] }
              if (q == root && top) print p } }')
    [ -n "$fuzzer" ] || continue
    # Stopped first, so it starts no job while its jobs are listed: a job left behind would go on
    # in a scratch folder this script then removes, and fail there as if it had found a fault.
    kill -STOP "$fuzzer" 2>/dev/null || continue
    # shellcheck disable=SC2046
    kill -KILL $(descendants "$fuzzer") "$fuzzer" 2>/dev/null || true
    return
  done
}

# One plain pass over the target's seeds, outside fork mode: fork mode hands the seeds to jobs that
# a short run may end before they ran them all, and runs them without looking for leaks, which a
# plain run does for each seed (-runs=0 runs the seeds and stops). A seed that fails ends that
# process; it is kept as a finding, KIND-seed-NAME, and the pass goes on with the seeds left.
pass_seeds() {
  local t=$1 dir=$RUNS/$1 seeds=$scratch_root/$1.seeds out=$scratch_root/$1.pass
  shift
  mkdir -p "$seeds" "$out/corpus"
  cp "$ROOT/fuzz/corpora/$t"/* "$seeds"/
  # Each seed whole: left to itself libFuzzer cuts inputs at 1 MB.
  local largest
  largest=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -1)
  local round artifact kind seed matched
  for round in $(seq 1 40); do
    [ -n "$(ls -A "$seeds")" ] || break
    find "$out" -maxdepth 1 -type f -delete
    # In a subshell of its own, so the shell's "Aborted" notice goes with the log.
    if ( (cd "$dir" && TMPDIR=$scratch_root/$t exec "$BUILD/fuzz/$t" "$@" -runs=0 -max_len="$largest" \
          -artifact_prefix="$out/" "$out/corpus" "$seeds") >"$dir/seeds.log" 2>&1 ) 2>/dev/null; then
      break
    fi
    artifact=$(find "$out" -maxdepth 1 -type f | grep -E '/(crash|leak|timeout|oom)-' | head -1 || true)
    kind=$(basename "${artifact:-none}" | cut -d- -f1)
    # The seed is the one with the input's bytes (any others alike go with it).
    matched=false
    for seed in "$seeds"/*; do
      [ -n "$artifact" ] && cmp -s "$seed" "$artifact" || continue
      cp "$artifact" "$dir/findings/$kind-seed-$(basename "$seed")"
      rm -f "$seed"
      matched=true
    done
    if ! $matched; then
      echo "$t: the pass over its seeds ended without naming a seed (see $dir/seeds.log)" >&2
      break
    fi
  done
  rm -rf "$seeds" "$out"
}

# libFuzzer's fork mode runs the target in a child that it starts again after each fault, so the
# run goes on and every fault's input is kept; what each one is, is learnt afterwards by feeding
# the target that input alone (its report beside it, FILE.txt).
run_target() {
  local t=$1 dir=$RUNS/$1
  mkdir -p "$dir/corpus" "$dir/findings" "$scratch_root/$t"
  local args=(-rss_limit_mb=2048 -timeout=10)
  [ -f "fuzz/dictionaries/$t.dict" ] && args+=(-dict="$ROOT/fuzz/dictionaries/$t.dict")
  pass_seeds "$t" "${args[@]}"
  # The CPU time of the run and every child it waited for (fork mode's children, the readers' own
  # helpers), in seconds: on a shared machine the wall time says little about how long it fuzzed.
  local TIMEFORMAT='%3U %3S'
  { time (cd "$dir" && TMPDIR=$scratch_root/$t "$BUILD/fuzz/$t" "${args[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
     -ignore_ooms=1 -max_total_time="$seconds" -artifact_prefix="$dir/findings/" corpus "$ROOT/fuzz/corpora/$t" \
     >run.log 2>&1) ; } 2>"$dir/cpu" &
  local runner=$!
  [ -n "$cpu_minutes" ] && stop_at_cpu "$runner" "$BUILD/fuzz/$t" "$cpu_minutes" &
  wait "$runner" || true
  # At most 40 of them: a fault the run meets often keeps hundreds of inputs, alike in their reports.
  find "$dir/findings" -type f ! -name '*.txt' -newer "$started" | grep -E '/(crash|leak|timeout|oom)-' | head -40 |
  while IFS= read -r finding; do
    # In a subshell of its own, so the shell's "Aborted" notice goes with the report.
    ( (cd "$dir" && TMPDIR=$scratch_root/$t exec timeout 120 "$BUILD/fuzz/$t" "${args[@]}" "$finding") >"$finding.txt" 2>&1 ) 2>/dev/null || true
  done || true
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

# One line per target: its last coverage line, then its findings of this run grouped by what their
# reports say (the sanitizer's summary and the first frame of the app's own code), with a count and
# one input of each.
for t in "${targets[@]}"; do
  dir=$RUNS/$t
  # Fork mode's status lines: "#RUNS: cov: EDGES ft: FEATURES corp: INPUTS exec/s N oom/timeout/crash: ...".
  stats=$(grep -E '^#[0-9]+: cov:' "$dir/run.log" | tail -1 |
          sed -E 's/^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*time: ([0-9]+)s.*/\1 execs in \5 s, cov: \2, ft: \3, corpus: \4/' || true)
  # The last line is time's; a line of the shell's about the ended fuzzer may come before it.
  cpu=$(awk '$1 ~ /^[0-9.]+$/ && NF == 2 { t = $1 + $2; seen = 1 } END { if (seen) printf "%.1f CPU-min", t / 60 }' \
        "$dir/cpu" 2>/dev/null || true)
  count=$(find "$dir/findings" -type f ! -name '*.txt' -newer "$started" | grep -cE '/(crash|leak|timeout|oom)-' || true)
  echo "$t: ${cpu:-CPU time unknown}, ${stats:-no coverage line (see $dir/run.log)}, findings: $count"
  while IFS= read -r finding; do
    case "$(basename "$finding")" in
      crash-*|leak-*|timeout-*|oom-*) ;;
      *) continue ;;
    esac
    [ -f "$finding.txt" ] || { printf '%s\t%s\n' "$(basename "$finding" | cut -d- -f1): not fed alone" "$finding"; continue; }
    what=$(grep -m1 -E '^SUMMARY:|broken promise|terminate called|runtime error' "$finding.txt" | sed -E 's/ \(BuildId: [0-9a-f]+\)//g' || true)
    where=$(grep -m1 -E '#[0-9]+ 0x[0-9a-f]+ in varnoth::' "$finding.txt" | sed -E 's/.* in (varnoth::[^(]*).* ([^ ]+:[0-9]+):[0-9]+$/\1 \2/' || true)
    printf '%s\t%s\n' "$(basename "$finding" | cut -d- -f1): ${what:-does not fail when fed alone}${where:+ -- $where}" "$finding"
  done < <(find "$dir/findings" -type f ! -name '*.txt' -newer "$started" | sort) |
    awk -F'\t' '{ n[$1]++; if (!($1 in one)) one[$1] = $2 } END { for (k in n) printf "  %d x %s\n      e.g. %s\n", n[k], k, one[k] }'
done
found=$(find "$RUNS" -path '*/findings/*' -type f ! -name '*.txt' -newer "$started" | grep -cE '/(crash|leak|timeout|oom)-' || true)
if [ "$found" -gt 0 ]; then
  echo "$found findings; each report is FILE.txt beside it; reproduce with: $BUILD/fuzz/TARGET FILE"
  exit 1
fi
echo "no findings"
