#!/usr/bin/env bash
# The fuzzing before a release: every fuzz target runs for an hour, all side
# by side, in the fuzz build of scripts/fuzz.sh (build-fuzz: clang, optimised,
# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer). A finding
# fails the script and its input is left in build-fuzz/findings/; the inputs
# that reached new code are merged into the corpora in the tree, to be looked
# over and committed with the release.
#   FUZZ_SECONDS  seconds per target (default 3600)
#   FUZZ_TARGETS, FUZZ_JOBS  as for scripts/fuzz.sh (default: every target at once)
set -euo pipefail
cd "$(dirname "$0")/.."
targets=${FUZZ_TARGETS:-$(ls tests/fuzz/targets | sed -n 's/\.cpp$//p')}
FUZZ_SECONDS=${FUZZ_SECONDS:-3600} FUZZ_JOBS=${FUZZ_JOBS:-$(echo "$targets" | wc -w)} FUZZ_MERGE=1 \
  FUZZ_TARGETS="$targets" exec bash scripts/fuzz.sh
