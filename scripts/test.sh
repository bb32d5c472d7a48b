#!/usr/bin/env bash
# Installs what is missing, builds the server and the tests, and runs every
# test; then builds the tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them too.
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

echo "=== tests"
cd build && ctest --output-on-failure -j "$jobs" --timeout 300
