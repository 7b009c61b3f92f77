#!/usr/bin/env bash
# Runs every benchmark program of a build, each with BENCH_REPETITIONS (5)
# repetitions, and prints their reports: mean, median, spread. Repetitions of
# a program's benchmarks run interleaved in random order, so that a burst of
# load elsewhere on the machine spreads over all of them instead of skewing
# one side of a comparison. Figures worth recording are the medians. Extra arguments go to every program (for
# example --benchmark_filter=Merge).
#
# Usage: scripts/bench.sh BUILD_DIR [BENCHMARK_ARGS...]
#        (a build configured with VOREL_BUILD_BENCHMARKS=ON, the release preset)
set -euo pipefail

build_dir=${1:?usage: scripts/bench.sh BUILD_DIR [BENCHMARK_ARGS...]}
shift
repetitions=${BENCH_REPETITIONS:-5}

shopt -s nullglob
programs=()
for program in "$build_dir"/benchmarks/*; do
  [ -f "$program" ] && [ -x "$program" ] && programs+=("$program")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "no benchmarks in $build_dir/benchmarks;" \
    "configure with VOREL_BUILD_BENCHMARKS=ON (the release preset)" >&2
  exit 1
fi

echo "cores (nproc): $(nproc); repetitions: $repetitions"
status=0
for program in "${programs[@]}"; do
  echo
  echo "== $(basename "$program")"
  if ! "$program" --benchmark_repetitions="$repetitions" --benchmark_display_aggregates_only=true \
      --benchmark_enable_random_interleaving=true --benchmark_color=false "$@"; then
    echo "== $(basename "$program") FAILED" >&2
    status=1
  fi
done
exit $status
