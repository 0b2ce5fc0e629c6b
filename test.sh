#!/usr/bin/env bash
# Installs what is missing, builds the debug-asan preset and runs every test;
# then a bounded fuzzing run, and the install and package checks on a release
# build of the programs.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cmake --preset debug-asan >/dev/null
cmake --build --preset debug-asan
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
ctest --preset debug-asan -j2 | tee "$summary"
# Short bounded fuzzing of every parser of outside input.
./scripts/fuzz.sh "${SVK_FUZZ_SECONDS:-60}"
# Install the programs into a temporary prefix, validate the desktop files,
# build and lint the .deb.
cmake --preset release -B build/package -DSVK_BUILD_TESTS=OFF -DSVK_BUILD_BENCH=OFF >/dev/null
cmake --build build/package
./scripts/check-install.sh build/package
grep -E '^[0-9]+% tests passed' "$summary"
