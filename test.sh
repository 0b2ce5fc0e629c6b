#!/usr/bin/env bash
# Installs what is missing, builds the debug-asan preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cmake --preset debug-asan >/dev/null
cmake --build --preset debug-asan
ctest --preset debug-asan -j2
# Short bounded fuzzing of every parser of outside input.
if command -v clang++ >/dev/null; then
    ./scripts/fuzz.sh "${SVK_FUZZ_SECONDS:-60}"
fi
