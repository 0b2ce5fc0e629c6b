#!/usr/bin/env bash
# Compares the program's review scheduler with the reference FSRS library
# ts-fsrs on 10 000 random judgement sequences with a fixed seed. ts-fsrs is
# installed with npm into CACHE_DIR (under the build folder) and never becomes
# part of the program. Exits 77 (reported as skipped) when node, npm or the
# package cannot be had.
#
#   fsrs_oracle.sh DRIVER CACHE_DIR
set -euo pipefail
driver=$1
cache=$2
here=$(cd "${0%/*}" && pwd)
skip() { echo "SKIPPED: $*"; exit 77; }

command -v node >/dev/null || skip "node is not installed"
if [ ! -f "$cache/node_modules/ts-fsrs/package.json" ]; then
    command -v npm >/dev/null || skip "npm is not installed"
    mkdir -p "$cache"
    # Major version 5 implements FSRS-6; the generator checks that too.
    npm install --prefix "$cache" --no-audit --no-fund --no-save --loglevel=error \
        'ts-fsrs@^5' >/dev/null 2>&1 || skip "npm could not install ts-fsrs"
fi
cases="$cache/fsrs_cases.txt"
node "$here/fsrs_oracle.mjs" "$cache/node_modules" 10000 20261215 "$cases"
"$driver" "$cases"
