#!/usr/bin/env bash
# The collection of bench/collection.sh (1,460 files) converted on a local
# Dask cluster of 2 worker processes through the Python module, against the
# program's --out-dir --jobs 2 (bench/corpus.py says what is timed).
#
# Usage: bench/corpus.sh [BUILD_DIR]     (default build; `make compare-corpus`)
# ROUNDS=n sets the number of rounds (default 5); COPIES=n the copies (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
[ -x "$build/midimacro" ] || { echo "$build/midimacro is missing: build first (make python)" >&2; exit 2; }
ls "$build"/python/midimacro/_midimacro*.so > /dev/null 2>&1 || { echo "the module is not built: make python" >&2; exit 2; }
.ci/install-packages python3-distributed

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bench/make_collection.sh "$scratch/songs" "${COPIES:-20}"
/usr/bin/python3 bench/corpus.py "$build" "$scratch/songs" "${ROUNDS:-5}"
