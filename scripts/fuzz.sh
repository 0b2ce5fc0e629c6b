#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (total seconds given as $1) from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mapfile -t targets < <(find build/fuzz/fuzz -maxdepth 3 -type f -executable -name 'fuzz_*' | sort)
[ ${#targets[@]} -eq 0 ] && { echo "no fuzz targets"; exit 0; }
each=$(( total / ${#targets[@]} )); [ "$each" -lt 5 ] && each=5
for t in "${targets[@]}"; do
    name=$(basename "$t")
    seeds="fuzz/${name#fuzz_}/corpus"
    work=$(mktemp -d)
    echo "fuzzing $name for ${each}s"
    "$t" -max_total_time="$each" -rss_limit_mb=2048 -print_final_stats=1 "$work" ${seeds:+$( [ -d "$seeds" ] && echo "$seeds")} 2>&1 | tail -n 12
    rm -rf "$work"
done
