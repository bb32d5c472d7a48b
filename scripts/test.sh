#!/usr/bin/env bash
# Installs what is missing and builds the server (GCC, the release build)
# with the test program of the server program (the tests that start it,
# the hot-standby pair among them), and runs those against it. Then builds
# every test program with clang, AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer and runs every test under them, once under CTest, each
# test program's tests in a random order (see tests/CMakeLists.txt: a failing
# shard prints its seed; leaks of system libraries are suppressed in
# tests/sanitizer/lsan.supp, each with its reason); that build makes the fuzz
# targets as well, and each runs for six seconds (the minutes of two cores are
# counted). Every test program is compiled once, not once for each compiler:
# on two cores the whole command has no minutes for a second build of them
# (GCC's warnings on their sources are still had from the check of every
# source on its own, below). With ORVANTA_SKIP_SANITIZE=1 the release build
# makes and runs every test instead.
# The sanitizer build starts with the release build, at a lower priority:
# it takes the cores the release build leaves idle (its configure, its links)
# and goes on beside the release pass's server tests, which wait on real time
# for much of their run; the sanitizer pass's tests of the server program
# start as soon as it has built them. Once it is built, the fuzz targets run
# beside its logic tests, one per core (the rates they print are those of a
# machine busy with those tests).
# The window tests run on X servers that this script starts (Xvfb at
# 1366x768x24, on a display number it finds free), one for the release pass
# and two for the sanitizer pass, each with Debian's openbox as its window
# manager (frames with title bars, placement and activation, as on a
# desktop), and stops at the end; CTest gives them the platform xcb
# (tests/CMakeLists.txt), the logic tests stay on the offscreen platform. A
# failing phase does not stop the later ones (except the tests of a build
# that failed); at the end it prints the wall time of each phase and fails if
# any phase failed.
#   ORVANTA_SKIP_SANITIZE=1, ORVANTA_SKIP_FUZZ=1  leave a phase out
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen TZ=UTC
# One CTest slot more than cores: the window tests wait on the X server and
# its window manager for part of their run.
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
  phases+=("$(printf '%-38s %3d min %02d s   (CPU %5d s)%s' "$name" $((took / 60)) $((took % 60)) "$used" "$mark")")
  return "$status"
}
# beside COMMAND...: runs a command that notes phases (phase ...) in the
# background; joined by join_beside, which adds its phases and returns its
# status. (Its CPU time is counted in its own subshell.)
beside_result=$(mktemp)
app_result=$(mktemp)
app_log=$(mktemp)
windows_result=$(mktemp)
windows_log=$(mktemp)
release_app_result=$(mktemp)
release_app_log=$(mktemp)
standalone_result=$(mktemp)
standalone_log=$(mktemp)
fuzz_result=$(mktemp)
fuzz_log=$(mktemp)
beside() {
  (
    phases=()
    times_file=$(mktemp)
    status=0
    "$@" || status=$?
    rm -f "$times_file"
    printf '%s\n' "${phases[@]}" >"$beside_result"
    exit "$status"
  ) &
  beside_pid=$!
}
join_beside() {
  local status=0 line
  wait "$beside_pid" || status=$?
  while IFS= read -r line; do phases+=("$line  (beside)"); done <"$beside_result"
  [ "$status" -eq 0 ] || failed=1
  return "$status"
}
# The X servers of the window tests. Xvfb picks a free display number itself
# (-displayfd) and writes it once it takes connections. No listening on TCP,
# no reset when the last test program disconnects (the next one would race
# the reset). The window test programs run one at a time on an X server (the
# input focus is the display's: tests/CMakeLists.txt); the sanitizer pass's
# have X servers of their own, so that they run while the release pass's do.
x_pids=()
display_file=$(mktemp)
# The sanitizer pass's window test programs run three at a time, each on an X
# server of its own (tests/CMakeLists.txt, ORVANTA_TEST_DISPLAYS): CTest deals
# those X servers out as the resource xdisplay of this resource spec file.
sanitizer_displays=3
sanitizer_display_spec=$(mktemp)
# start_display VAR: starts an X server and its window manager, and sets VAR
# to its display name (empty when it did not start).
start_display() {
  local var=$1 xvfb tries=0
  printf -v "$var" '%s' ""
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
  xvfb=$!
  x_pids+=("$xvfb")
  # Up to a minute: on a machine busy with other builds an X server has been
  # seen to take past ten seconds to take connections.
  while [ ! -s "$display_file" ] && [ "$tries" -lt 600 ] && kill -0 "$xvfb" 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if [ ! -s "$display_file" ]; then
    echo "Xvfb did not start: the window tests have no display" >&2
    return 1
  fi
  printf -v "$var" ':%s' "$(head -1 "$display_file")"
  echo "X server for the window tests ($var): Xvfb on ${!var}"
  DISPLAY=${!var} start_window_manager
}
# openbox with Debian's own settings (not those of the user running this);
# the tests start once it has taken the screen: the root window then names
# its check window (_NET_SUPPORTING_WM_CHECK).
start_window_manager() {
  openbox --config-file /etc/xdg/openbox/rc.xml --sm-disable >/dev/null 2>&1 &
  local wm=$! tries=0
  x_pids=("$wm" "${x_pids[@]}")
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    if [ "$tries" -ge 100 ] || ! kill -0 "$wm" 2>/dev/null; then
      echo "openbox did not take the screen: the window tests run without a window manager" >&2
      return 1
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  echo "Window manager for the window tests: openbox on $DISPLAY"
}
# The window managers first, then their X servers.
stop_display() {
  local pid
  for pid in "${x_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -f "$display_file"
}
report() {
  local took=$((SECONDS - began)) cpu
  stop_display
  cpu_ms
  rm -f "$times_file" "$sanitizer_display_spec" "$beside_result" "$app_result" "$app_result.started" "$app_log" \
    "$windows_result" "$windows_result.started" "$windows_log" \
    "$release_app_result" "$release_app_result.started" "$release_app_log" \
    "$standalone_result" "$standalone_result.started" "$standalone_log" \
    "$fuzz_result" "$fuzz_result.started" "$fuzz_log"
  echo "=== wall time of each phase ($(nproc) cores)"
  printf '%s\n' "${phases[@]}"
  printf '%-38s %3d min %02d s   (CPU %5d s)\n' "total" $((took / 60)) $((took % 60)) $((cpu / 1000))
}
trap report EXIT
# Without a display the window tests fail (each says why); the rest still run.
start_display release_display || failed=1
export DISPLAY=$release_display
if [ "${ORVANTA_SKIP_SANITIZE:-0}" != "1" ]; then
  display_ids=()
  for ((i = 0; i < sanitizer_displays; i++)); do
    start_display sanitizer_display || failed=1
    [ -n "$sanitizer_display" ] && display_ids+=("{\"id\": \"${sanitizer_display#:}\", \"slots\": 1}")
  done
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"xdisplay": [%s]}]}\n' \
    "$(IFS=,; echo "${display_ids[*]}")" >"$sanitizer_display_spec"
fi

# Both builds link with lld: the many test programs each link most of the
# static libraries and Qt, and lld does that in a fraction of ld's time.
# Both builds fail on any compiler warning (ORVANTA_WERROR), GCC's and
# clang's alike, also in the benchmarks and the fuzz targets.
# CI's release build compiles the server's code at -O2, the level of the
# server's own build (RelWithDebInfo, the default), without its debug
# information (nobody debugs CI's build): the warnings that hang on the
# optimiser's view are those of the build that runs. Each library of the server and each test program is compiled
# as one unit (the protocol handlers, whose states share their names, stay
# separate files), the test programs' own code at -O0 (see the
# top CMakeLists.txt): a plain Release build compiled file by file takes
# over twice as long on two cores, and on two cores the whole test command
# has no spare minutes (one unit reads the Qt and GoogleTest headers once
# instead of once per file). What one unit hides, a source that compiles
# only after another one's includes, the check of every source on its own
# finds (below).
release_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
    -DORVANTA_UNITY=ON -DORVANTA_UNITY_SERVER=ON -DORVANTA_UNITY_BATCH=0 -DORVANTA_TEST_CODE_OPT=-O0 \
    -DORVANTA_WERROR=ON || return
  if [ "${ORVANTA_SKIP_SANITIZE:-0}" = "1" ]; then
    cmake --build build -j "$jobs"
  else
    cmake --build build -j "$jobs" --target orvanta-server test_app orvanta-bench
  fi
}
# The sanitizer build is clang's, so that it makes the fuzz targets too, from
# the same objects (see the top CMakeLists.txt): the fuzz phase only runs
# them, with no build of its own. It compiles each library and test program
# as one unit each. Line tables are all the debug information the
# sanitizers' reports need. -O1 is the level the sanitizers are made for:
# their checks stay (no inlining across a bad access, no frame merged away),
# and the code runs two to three times faster than at -O0, which is what lets
# a fuzz target try thousands of inputs a second. The test code itself is
# compiled at -O0: it is checked as closely, it only drives the code under
# test, and clang compiles it in under half the time.
sanitizer_configure() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=ON -DORVANTA_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
    -DORVANTA_UNITY=ON -DORVANTA_UNITY_BATCH=0 -DORVANTA_TEST_CODE_OPT=-O0 -DORVANTA_WERROR=ON \
    -DORVANTA_TEST_DISPLAYS=$sanitizer_displays
}
sanitizer_build_app() {
  nice -n 10 cmake --build build-asan -j "$jobs" --target orvanta-server test_app
}
# The window test programs: those of the tests labelled windows.
sanitizer_build_windows() {
  local programs
  programs=$(cd build-asan && ctest -N -L '^windows$' | sed -n 's/^ *Test *#[0-9]*: \([^.]*\)\..*/\1/p' | sort -u)
  [ -n "$programs" ] || return 0
  # shellcheck disable=SC2086
  nice -n 10 cmake --build build-asan -j "$jobs" --target $programs
}
sanitizer_build_rest() {
  nice -n 10 cmake --build build-asan -j "$jobs"
}
run_tests() {
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --timeout 300 -j "$test_jobs" "$@")
}
# The tests that start the server program (the hot-standby pair among them)
# wait on real time for most of their run, using a few percent of a core each
# (they wait on the pair's timers and the serial peers): in each pass they run
# in a CTest of their own, four at a time, beside the other tests, so that
# they do not hold the slots of the tests that work. The longest of them are
# entries of their own (tests/CMakeLists.txt, ALONE). In the sanitizer pass
# they start as soon as the server and their program are built, beside the
# rest of the build and then beside the other tests. Their output is shown
# when they end.
app_tests='^(HotStandbyPairTest|test_app\.)'
# tests_beside DIR PHASE RESULT LOG JOBS CTEST-ARGS...: runs those tests in
# the background, JOBS at a time.
tests_beside() {
  local dir=$1 name=$2 result=$3 log=$4 slots=$5
  shift 5
  : >"$result.started"
  (
    phases=()
    times_file=$(mktemp)
    status=0
    test_jobs=$slots phase "$name" run_tests "$dir" "$@" >"$log" 2>&1 || status=$?
    rm -f "$times_file"
    printf '%s\n%s\n' "$status" "${phases[@]}" >"$result.part" && mv "$result.part" "$result"
  ) &
}
# app_tests_beside DIR PHASE RESULT LOG: runs the server tests in the background.
app_tests_beside() {
  tests_beside "$1" "$2" "$3" "$4" 4 -R "$app_tests"
}
# The window tests of the sanitizer pass (CTest label windows) wait on their
# X servers and window managers for part of their run, one program at a time
# on each: on X servers of their own they start as soon as their programs are
# built, beside the rest of the build and the other tests, instead of after
# them. Their output is shown when they end.
windows_tests_beside() {
  tests_beside build-asan "sanitizer tests (windows)" "$windows_result" "$windows_log" "$sanitizer_displays" \
    -L '^windows$' -E "$app_tests" --resource-spec-file "$sanitizer_display_spec"
}
# join_app_tests RESULT LOG: waits for them (if they started) and adds their phase.
join_app_tests() {
  local result=$1 log=$2 status
  [ -f "$result.started" ] || return 0
  while [ ! -s "$result" ]; do sleep 1; done
  cat "$log"
  rm -f "$log" "$result.started"
  status=$(head -1 "$result")
  phases+=("$(tail -n +2 "$result")  (beside)")
  [ "$status" -eq 0 ] || failed=1
}
sanitizer_build_and_app_tests() {
  phase "sanitizer configure" sanitizer_configure || return
  phase "sanitizer build (server and its tests)" sanitizer_build_app || return
  app_tests_beside build-asan "sanitizer tests (server)" "$app_result" "$app_log"
  phase "sanitizer build (window tests)" sanitizer_build_windows || return
  windows_tests_beside
  phase "sanitizer build (the rest)" sanitizer_build_rest
}

# Every source compiles on its own, as a plain build compiles it: the
# unity units above hide a missing include (scripts/standalone-check.py,
# -fsyntax-only with each unit's own command). It takes the release
# build's commands, the only build that has every unit (the sanitizer build
# leaves the benchmarks out), and starts once that is built (the window
# sources include what moc made of their headers), at the lowest priority,
# so that it takes what the builds leave idle. Only what changed since the
# last check is checked; in a new build folder, such as a clean clone's,
# what changed since the commit named in .ci/checked-on-its-own, at which
# every source was checked on its own (when that is not in the history,
# since the last commit made twelve hours or more before HEAD, else since
# the first parent of HEAD). Against such a base, the sources whose own
# text changed are checked (the check's record follows their headers too
# from then on): a whole pass costs about a quarter of an hour of CPU time.
# standalone_check DIR: runs it in the background on the build folder DIR.
standalone_check() {
  local dir=$1
  if [ -z "${ORVANTA_STANDALONE_BASE:-}" ]; then
    local head_time base
    base=$(grep -o '^[0-9a-f]\{40\}' .ci/checked-on-its-own 2>/dev/null | head -1 || true)
    if [ -z "$base" ] || ! git merge-base --is-ancestor "$base" HEAD 2>/dev/null; then
      head_time=$(git log -1 --format=%ct HEAD 2>/dev/null || echo 0)
      base=$(git rev-list -1 --before="$((head_time - 12 * 3600))" HEAD 2>/dev/null || true)
    fi
    [ -n "$base" ] && export ORVANTA_STANDALONE_BASE="$base"
  fi
  : >"$standalone_result.started"
  (
    phases=()
    times_file=$(mktemp)
    status=0
    phase "every source on its own" nice -n 19 python3 scripts/standalone-check.py "$dir" "$jobs" \
      >"$standalone_log" 2>&1 || status=$?
    rm -f "$times_file"
    printf '%s\n%s\n' "$status" "${phases[@]}" >"$standalone_result.part" &&
      mv "$standalone_result.part" "$standalone_result"
  ) &
}
# join_standalone_check: waits for it (if it started) and adds its phase.
join_standalone_check() {
  if [ -f "$standalone_result.started" ]; then
    while [ ! -s "$standalone_result" ]; do sleep 1; done
    cat "$standalone_log"
    phases+=("$(tail -n +2 "$standalone_result")  (beside)")
    [ "$(head -1 "$standalone_result")" = 0 ] || failed=1
  fi
  rm -f "$standalone_log" "$standalone_result" "$standalone_result.started"
}

# The fuzz targets, from the sanitizer build, run beside that pass's logic
# tests, which wait on real time for most of their run; their output is shown
# when they end.
fuzz_beside() {
  : >"$fuzz_result.started"
  (
    phases=()
    times_file=$(mktemp)
    status=0
    phase "fuzz" env FUZZ_SECONDS=6 FUZZ_BUILD=build-asan bash scripts/fuzz.sh >"$fuzz_log" 2>&1 || status=$?
    rm -f "$times_file"
    printf '%s\n%s\n' "$status" "${phases[@]}" >"$fuzz_result.part" && mv "$fuzz_result.part" "$fuzz_result"
  ) &
}

if [ "${ORVANTA_SKIP_SANITIZE:-0}" != "1" ]; then
  beside sanitizer_build_and_app_tests
fi
if phase "release build" release_build; then
  standalone_check build
  app_tests_beside build "release tests (server)" "$release_app_result" "$release_app_log"
  if [ "${ORVANTA_SKIP_SANITIZE:-0}" = "1" ]; then
    phase "release tests" run_tests build -E "$app_tests" || true
  fi
  join_app_tests "$release_app_result" "$release_app_log"
fi
if [ "${ORVANTA_SKIP_SANITIZE:-0}" != "1" ]; then
  if join_beside; then
    if [ "${ORVANTA_SKIP_FUZZ:-0}" != "1" ]; then fuzz_beside; fi
    # Built last, these run when little else does; under the sanitizers many
    # of them wait on real time (serial lines, time-outs) for most of their
    # run: twice as many slots as cores, and one more.
    test_jobs=$((2 * jobs + 1)) phase "sanitizer tests" run_tests build-asan -E "$app_tests" -LE '^windows$' || true
  fi
  join_app_tests "$app_result" "$app_log"
  join_app_tests "$windows_result" "$windows_log"
  join_standalone_check
  join_app_tests "$fuzz_result" "$fuzz_log"
else
  join_standalone_check
  if [ "${ORVANTA_SKIP_FUZZ:-0}" != "1" ]; then phase "fuzz" bash scripts/fuzz.sh || true; fi
fi
exit "$failed"
