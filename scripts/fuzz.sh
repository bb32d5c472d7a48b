#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from
# its seed corpus. Any finding (crash, sanitizer report, hang, runaway memory,
# a broken property) fails the script; the input is left in <build>/findings/.
#   FUZZ_SECONDS  seconds per target (default 10)
#   FUZZ_TARGETS  names of the targets to run (default: all)
#   FUZZ_BUILD    a build folder configured already that makes the fuzz
#                 targets (the sanitizer build by clang, as CI does), used
#                 instead of a fuzz build of their own in build-fuzz
#   FUZZ_JOBS     targets run side by side (default: the number of cores)
#   FUZZ_MERGE    1: after a run without finding, the inputs that reached code
#                 the target's corpus in the tree does not are merged into it
#                 (tests/fuzz/corpus/<target>), to be looked over and committed
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
jobs=$(nproc)
build=${FUZZ_BUILD:-build-fuzz}
if [ -z "${FUZZ_BUILD:-}" ]; then
  cmake -S . -B build-fuzz -G Ninja -DORVANTA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
fi
cmake --build "$build" -j "$jobs" --target fuzz

# Freed memory is held back from reuse for 16 MB of later allocations instead
# of AddressSanitizer's 256: far more than one input allocates, so a use after
# free within an input is still caught, and each input reuses memory instead
# of faulting in fresh pages, which cost more than most inputs themselves.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16"

targets=${FUZZ_TARGETS:-$(ls tests/fuzz/targets | sed -n 's/\.cpp$//p')}
findings=$build/findings
mkdir -p "$findings"
# run_target NAME: runs one target for its time from its seed corpus; its line
# of result goes to findings/NAME.result, and it fails on a finding.
run_target() {
  local t=$1 work dict=() log
  work=$(mktemp -d)
  [ -d "tests/fuzz/corpus/$t" ] && cp -r "tests/fuzz/corpus/$t/." "$work/"
  # A target's dictionary: its own file, or the files of its folder (one per
  # protocol) joined into one.
  if [ -f "tests/fuzz/dictionaries/$t.dict" ]; then
    dict=("-dict=tests/fuzz/dictionaries/$t.dict")
  elif [ -d "tests/fuzz/dictionaries/$t" ]; then
    cat tests/fuzz/dictionaries/"$t"/*.dict >"$work.dict"
    dict=("-dict=$work.dict")
  fi
  # (-print_funcs=0: naming the newly reached functions would start a
  # symbolizer in every run, a good part of a short run's start-up.)
  log="$findings/$t.log"
  local status=0
  if ./"$build"/tests/fuzz/fuzz_"$t" "$work" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -print_funcs=0 -artifact_prefix="$findings/$t-" >"$log" 2>&1; then
    local rate runs
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$t: $runs inputs, $rate per second, no finding" >"$findings/$t.result"
    if [ "${FUZZ_MERGE:-0}" = "1" ]; then
      mkdir -p "tests/fuzz/corpus/$t"
      ./"$build"/tests/fuzz/fuzz_"$t" -merge=1 "tests/fuzz/corpus/$t" "$work" >>"$log" 2>&1 || true
    fi
  else
    { echo "fuzz_$t: FINDING"
      grep -E 'fuzz finding|ERROR|SUMMARY|runtime error' "$log" | head -10 || true
    } >"$findings/$t.result"
    status=1
  fi
  rm -rf "$work" "$work.dict"
  return "$status"
}
# The targets run side by side, FUZZ_JOBS at a time, each for its own time.
fuzz_jobs=${FUZZ_JOBS:-$jobs}
for t in $targets; do
  rm -f "$findings/$t.result"
  while [ "$(jobs -rp | wc -l)" -ge "$fuzz_jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait
failed=0
ran=0
for t in $targets; do
  if [ -f "$findings/$t.result" ]; then
    cat "$findings/$t.result"
  else
    echo "fuzz_$t: did not finish"
  fi
  grep -q "no finding" "$findings/$t.result" 2>/dev/null || failed=$((failed + 1))
  ran=$((ran + 1))
done
echo "fuzz targets: $ran run, $failed with findings"
[ "$failed" -eq 0 ]
