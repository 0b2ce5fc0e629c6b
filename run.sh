#!/usr/bin/env bash
# Installs what is missing, builds the player and opens it on the demo lesson.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
bin=build/release
if [ -x "$bin/saruvok" ]; then
    exec "$bin/saruvok" "$@" "$bin/default_lesson.svk"
else
    "$bin/svk-tool" info "$bin/default_lesson.svk"
fi
