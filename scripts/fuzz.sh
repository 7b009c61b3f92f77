#!/usr/bin/env bash
# Runs every fuzzer of a build for FUZZ_SECONDS (60) each, starting from its
# committed corpus, then merges into that corpus only the inputs that reach
# a code edge or counted situation that no kept input reaches (how often does
# not count, which keeps the committed corpus small). Crashing inputs are kept under
# BUILD_DIR/fuzz-artifacts/<name>/ and make the script fail.
#
# Usage: scripts/fuzz.sh BUILD_DIR   (a build configured with VOREL_BUILD_FUZZERS=ON)
set -euo pipefail

build_dir=${1:?usage: scripts/fuzz.sh BUILD_DIR}
seconds=${FUZZ_SECONDS:-60}

shopt -s nullglob
targets=("$build_dir"/fuzzers/*.txt)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzzers in $build_dir; configure it with VOREL_BUILD_FUZZERS=ON (the fuzz preset)" >&2
  exit 1
fi

found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT

status=0
for target in "${targets[@]}"; do
  name=$(basename "$target" .txt)
  { read -r fuzzer; read -r corpus; } <"$target"
  if [ ! -x "$fuzzer" ]; then
    echo "$name: $fuzzer is not built" >&2
    status=1
    continue
  fi
  artifacts="$build_dir/fuzz-artifacts/$name"
  mkdir -p "$corpus" "$artifacts" "$found/$name"

  echo "== $name: fuzzing for ${seconds}s from $(ls "$corpus" | wc -l) inputs"
  # New inputs go to the first folder; the committed corpus is only read.
  if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$found/$name" "$corpus"; then
    echo "== $name: FAILED; the input that failed is in $artifacts" >&2
    status=1
  fi

  before=$(ls "$corpus" | wc -l)
  "$fuzzer" -merge=1 -use_counters=0 -artifact_prefix="$artifacts/" "$corpus" "$found/$name"
  echo "== $name: corpus $before -> $(ls "$corpus" | wc -l) inputs"
done
exit $status
