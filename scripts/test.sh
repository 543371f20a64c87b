#!/usr/bin/env bash
# Sets everything up and runs the whole test suite, in a plain and in a sanitizer build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
# Includes run one way, down the layers; an upward one fails the run before anything is built.
python3 "$top/scripts/check_layers.py" "$top/src"
jobs=$(nproc)

"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$top/build" && ctest --output-on-failure --parallel "$jobs" --timeout 600)

"$top/scripts/build.sh" "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DMOXZEL_SANITIZE=ON -DMOXZEL_BENCH=OFF
(cd "$top/build-asan" && \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0" \
  ctest --output-on-failure --parallel "$jobs" --timeout 900)

# Every fuzz target for a short while, so that they keep building and running.
MOXZEL_JOBS=$jobs "$top/scripts/fuzz.sh" all 20
