#!/bin/bash
# Builds the native suite with AddressSanitizer + UndefinedBehaviorSanitizer,
# and with ThreadSanitizer, and runs it under each. Not part of the quick
# test command: it doubles the build time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
for preset in asan tsan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
