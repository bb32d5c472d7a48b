#!/usr/bin/env bash
# Installs what is missing, builds the server and the tests, and runs every
# test once under CTest, each test program's tests in a random order (see
# tests/CMakeLists.txt: a failing shard prints its seed). Then builds the tests
# again with clang, AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer and runs them too (leaks of system libraries are suppressed in
# tests/sanitizer/lsan.supp, each with its reason); that build makes the fuzz
# targets as well, and each runs for a bounded time.
# The release tests wait on real time for much of their run, so the sanitizer
# build runs beside them, at a lower priority; likewise the fuzz targets run
# beside the sanitizer tests. A failing phase does not stop the later ones
# (except the tests of a build that failed); at the end it prints the wall time
# of each phase and fails if any phase failed.
#   ORVANTA_SKIP_SANITIZE=1, ORVANTA_SKIP_FUZZ=1  leave a phase out
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen TZ=UTC
# One CTest slot more than cores: the hot-standby pair test waits on real
# time most of its run and starts first.
test_jobs=$((jobs + 1))

# CPU milliseconds (user and system) of the finished child processes so far: with
# the wall time it tells waiting (or a busy machine) from work.
# (times runs in this shell, not in a subshell, so that it sees them.)
times_file=$(mktemp)
cpu_ms() {
  times >"$times_file"
  cpu=$(tail -1 "$times_file" | awk '{ split($1, u, "m"); split($2, s, "m"); printf "%d", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 1000 }')
}
began=$SECONDS
phases=()
failed=0
# phase NAME COMMAND...: runs the command and notes its wall and CPU time; false if it failed.
phase() {
  local name=$1 start=$SECONDS cpu status=0
  cpu_ms
  local cpu_start=$cpu
  shift
  echo "=== $name"
  "$@" || status=$?
  cpu_ms
  local took=$((SECONDS - start)) used=$(((cpu - cpu_start) / 1000)) mark=""
  if [ "$status" -ne 0 ]; then
    mark="  FAILED"
    failed=1
  fi
  phases+=("$(printf '%-17s %3d min %02d s   (CPU %5d s)%s' "$name" $((took / 60)) $((took % 60)) "$used" "$mark")")
  return "$status"
}
# beside NAME COMMAND...: starts a phase in the background, at a lower
# priority than what runs in the foreground; joined by join_beside, which
# returns its status. (Its CPU time is counted in its own subshell.)
beside_result=$(mktemp)
beside() {
  (
    renice -n 10 -p "$BASHPID" >/dev/null 2>&1 || true
    phases=()
    times_file=$(mktemp)
    status=0
    phase "$@" || status=$?
    rm -f "$times_file"
    printf '%s\n' "${phases[@]}" >"$beside_result"
    exit "$status"
  ) &
  beside_pid=$!
}
join_beside() {
  local status=0
  wait "$beside_pid" || status=$?
  phases+=("$(cat "$beside_result")  (beside)")
  [ "$status" -eq 0 ] || failed=1
  return "$status"
}
report() {
  local took=$((SECONDS - began)) cpu
  cpu_ms
  rm -f "$times_file" "$beside_result"
  echo "=== wall time of each phase ($(nproc) cores)"
  printf '%s\n' "${phases[@]}"
  printf '%-17s %3d min %02d s   (CPU %5d s)\n' "total" $((took / 60)) $((took % 60)) $((cpu / 1000))
}
trap report EXIT

# Both builds link with lld: the many test programs each link most of the
# static libraries and Qt, and lld does that in a fraction of ld's time.
# CI's release build carries no debug information: nobody debugs it, and it
# costs a good part of the compile and link time. Both builds compile each library
# and test program as a few large units, and the release build compiles the test code
# itself with -O1 (see the top CMakeLists.txt).
release_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g0 -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
    -DORVANTA_UNITY=ON -DORVANTA_FAST_TEST_CODE=ON &&
  cmake --build build -j "$jobs"
}
# The sanitizer build is clang's, so that it makes the fuzz targets too, from
# the same objects (see the top CMakeLists.txt): the fuzz phase only runs
# them, with no build of its own. Line tables are all the debug information
# the sanitizers' reports need.
sanitizer_build() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=ON -DORVANTA_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
    -DORVANTA_UNITY=ON &&
  cmake --build build-asan -j "$jobs"
}
run_tests() {
  (cd "$1" && ctest --output-on-failure -j "$test_jobs" --timeout 300)
}

if phase "release build" release_build; then
  if [ "${ORVANTA_SKIP_SANITIZE:-0}" != "1" ]; then
    beside "sanitizer build" sanitizer_build
  fi
  phase "release tests" run_tests build || true
else
  [ "${ORVANTA_SKIP_SANITIZE:-0}" != "1" ] && beside "sanitizer build" sanitizer_build
fi
if [ "${ORVANTA_SKIP_SANITIZE:-0}" != "1" ]; then
  if join_beside; then
    if [ "${ORVANTA_SKIP_FUZZ:-0}" != "1" ]; then
      beside "fuzz" env FUZZ_BUILD=build-asan bash scripts/fuzz.sh
    fi
    phase "sanitizer tests" run_tests build-asan || true
    [ "${ORVANTA_SKIP_FUZZ:-0}" != "1" ] && { join_beside || true; }
  fi
elif [ "${ORVANTA_SKIP_FUZZ:-0}" != "1" ]; then
  phase "fuzz" bash scripts/fuzz.sh || true
fi
exit "$failed"
