#!/usr/bin/env bash
# Installs what is missing, builds the server and the tests, and runs every
# test; then builds the tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them too. Then each test program of the
# release build runs once more as a whole in a random order, so that a test
# that leaves state behind for another fails here (the seed is printed; rerun
# with --gtest_shuffle --gtest_random_seed=N to repeat an order).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

if [ "${ORVANTA_SKIP_SANITIZE:-0}" != "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANTA_SANITIZE=ON -DORVANTA_BENCH=OFF
  cmake --build build-asan -j "$jobs"
  echo "=== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs" --timeout 300)
fi

if [ "${ORVANTA_SKIP_FUZZ:-0}" != "1" ]; then
  echo "=== fuzz targets, a bounded run each"
  bash scripts/fuzz.sh
fi

echo "=== each test program shuffled"
export TZ=UTC
failed=0
for program in $(find build/tests -maxdepth 1 -type f -executable -name 'test_*' | sort); do
  echo "--- $program"
  if ! "$program" --gtest_shuffle --gtest_brief=1; then
    failed=1
  fi
done

echo "=== tests"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)
exit "$failed"
