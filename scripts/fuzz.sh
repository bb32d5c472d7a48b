#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from
# its seed corpus. Any finding (crash, sanitizer report, hang, runaway memory,
# a broken property) fails the script; the input is left in build-fuzz/findings/.
#   FUZZ_SECONDS  seconds per target (default 10)
#   FUZZ_TARGETS  names of the targets to run (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
jobs=$(nproc)
cmake -S . -B build-fuzz -G Ninja -DORVANTA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz

targets=${FUZZ_TARGETS:-$(ls tests/fuzz/targets | sed -n 's/\.cpp$//p')}
findings=build-fuzz/findings
mkdir -p "$findings"
failed=0
ran=0
for t in $targets; do
  work=$(mktemp -d)
  [ -d "tests/fuzz/corpus/$t" ] && cp -r "tests/fuzz/corpus/$t/." "$work/"
  # A target's dictionary: its own file, or the files of its folder (one per
  # protocol) joined into one.
  dict=()
  if [ -f "tests/fuzz/dictionaries/$t.dict" ]; then
    dict=("-dict=tests/fuzz/dictionaries/$t.dict")
  elif [ -d "tests/fuzz/dictionaries/$t" ]; then
    cat tests/fuzz/dictionaries/"$t"/*.dict >"$work.dict"
    dict=("-dict=$work.dict")
  fi
  log="$findings/$t.log"
  if ./build-fuzz/tests/fuzz/fuzz_"$t" "$work" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$t-" >"$log" 2>&1; then
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$t: $runs inputs, $rate per second, no finding"
  else
    echo "fuzz_$t: FINDING"
    grep -E 'fuzz finding|ERROR|SUMMARY|runtime error' "$log" | head -10 || true
    failed=$((failed + 1))
  fi
  ran=$((ran + 1))
  rm -rf "$work" "$work.dict"
done
echo "fuzz targets: $ran run, $failed with findings"
[ "$failed" -eq 0 ]
