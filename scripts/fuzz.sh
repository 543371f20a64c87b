#!/usr/bin/env bash
# fuzz.sh [TARGET|all] [SECONDS]: builds the fuzz targets (clang 14, libFuzzer, ASan, UBSan)
# in build-fuzz/ and runs one target, or each in turn, for SECONDS (default 60). SECONDS 0
# replays the seed corpus and the kept regression inputs once instead. The corpus grown by a
# run is kept in build-fuzz/corpus/TARGET, crashing inputs in build-fuzz/artifacts/TARGET.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-all}
seconds=${2:-60}
dir=${MOXZEL_FUZZ_BUILD:-$top/build-fuzz}

if [ -z "${MOXZEL_FUZZ_NO_BUILD:-}" ]; then
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DMOXZEL_FUZZ=ON -DMOXZEL_BENCH=OFF >/dev/null
  cmake --build "$dir" --target moxzel_fuzzers --parallel "${MOXZEL_JOBS:-$(nproc)}"
fi

if [ "$target" = all ]; then
  targets=()
  for f in "$top"/fuzz/fuzz_*.cpp; do
    name=$(basename "$f" .cpp)
    [ "$name" = fuzz_support ] || targets+=("$name")
  done
else
  targets=("$target")
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}
export SDL_VIDEODRIVER=dummy

status=0
for t in "${targets[@]}"; do
  seeds=("$top/fuzz/corpus/$t")
  [ -d "$top/tests/fuzz_regressions/$t" ] && seeds+=("$top/tests/fuzz_regressions/$t")
  # Room for a world file of a few hundred statements.
  max_len=4096
  [ "$t" = fuzz_world_file ] && max_len=12000
  options=(-timeout=10 -rss_limit_mb=4096 -max_len=$max_len -print_final_stats=0)
  # Objects made by server lines stay for the process, so nearly every input allocates more
  # than it frees and libFuzzer would scan the heap for leaks after each one. Fuzz without
  # that check, then replay the grown corpus with it.
  [ -f "$top/fuzz/$t.dict" ] && options+=(-dict="$top/fuzz/$t.dict")
  replay_leaks=
  if [ "$t" = fuzz_gprot_lines ] && [ "$seconds" != 0 ]; then
    options+=(-detect_leaks=0)
    replay_leaks=1
  fi
  log="$dir/logs/$t.log"
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t" "$dir/logs"
  echo "== $t (${seconds}s)"
  if [ "$seconds" = 0 ]; then
    args=(-runs=0 "${options[@]}" "${seeds[@]}")
  else
    args=(-max_total_time="$seconds" "${options[@]}" -artifact_prefix="$dir/artifacts/$t/"
      "$dir/corpus/$t" "${seeds[@]}")
  fi
  if "$dir/fuzz/$t" "${args[@]}" >"$log" 2>&1 &&
    { [ -z "$replay_leaks" ] || "$dir/fuzz/$t" -runs=0 -timeout=10 -rss_limit_mb=4096 \
      "$dir/corpus/$t" "${seeds[@]}" >"$log.replay" 2>&1; }; then
    grep -E '^#[0-9]+[[:space:]]+DONE|^Done [0-9]+ runs' "$log" | tail -2
    [ -z "$replay_leaks" ] || grep -E '^Done [0-9]+ runs' "$log.replay" | sed 's/^/leak replay: /'
  else
    status=1
    echo "$t FAILED; its output ($log):"
    tail -60 "$log"
    [ -z "$replay_leaks" ] || tail -60 "$log.replay" 2>/dev/null || true
  fi
done
exit $status
