#!/usr/bin/env bash
# Builds the release preset, runs every benchmark and prints each figure on a
# line of its own as "name: value".
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
out=$(mktemp)
for b in $(find build/release/bench -type f -executable -name 'bench_*' | sort); do
    echo "== $(basename "$b")"
    "$b" | tee -a "$out"
done
echo
echo "Figures:"
grep -E '^FIGURE ' "$out" | sed 's/^FIGURE //'
rm -f "$out"
