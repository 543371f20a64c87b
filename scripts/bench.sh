#!/usr/bin/env bash
# Builds the benchmarks and runs them; the display benchmarks get a private Xvfb when no
# DISPLAY is set. Arguments go to the benchmark binary (for example --benchmark_filter=present).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOXZEL_BENCH=ON

xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 70 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
fi
unset SDL_VIDEODRIVER
"$top/build/bench/moxzel_bench" "$@"
