#!/usr/bin/env bash
# Rewrites the committed interface of librerered.so from the default build
# (or the build folder given): the exported and imported symbol lists and the
# abidw baseline. Commit the result on its own, saying why the interface
# changed.
set -euo pipefail
cd "$(dirname "$0")/.."
library=${1:-build/default}/lib/librerered.so
[ -f "$library" ] || { echo "build first: make build" >&2; exit 1; }
cmake -DNM=nm -DLIBRARY="$library" -DEXPORTED=tests/abi/exported-symbols.txt \
  -DIMPORTED=tests/abi/imported-symbols.txt -P tests/abi/write_exports.cmake
abidw --no-corpus-path --no-show-locs --out-file tests/abi/librerered.abi "$library"
echo "wrote tests/abi/exported-symbols.txt, imported-symbols.txt and librerered.abi"
