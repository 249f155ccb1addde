#!/usr/bin/env bash
# A collection: the 73 real songs (Debian's mma examples and Planet Blupi's
# music) copied 20 times into one folder tree, 1,460 files, converted by
#   - one midimacro run:  midimacro --out-dir OUT --jobs $(nproc) TREE
#   - a shell loop of one midicsv process per file (each to one CSV file);
#   - a shell loop of one midimacro process per file (each to one MML file).
# The three take turns round by round (wall clock, at least 7 rounds);
# times are medians, ratios medians of the ratios within each round.
# Prints a table and whether the one run takes at most 0.1 of midicsv's
# loop; exits 1 when it does not.
#
# Usage: bench/collection.sh [BUILD_DIR]     (default build; `make compare-collection`)
# RUNS=n sets the number of rounds (default 7, at least 7); COPIES=n the copies (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
runs=${RUNS:-7}
copies=${COPIES:-20}
((runs >= 7)) || { echo "RUNS must be at least 7" >&2; exit 2; }
program=$build/midimacro
[ -x "$program" ] || { echo "$program is missing: build first (make build)" >&2; exit 2; }

.ci/install-packages midicsv
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/songs
bench/make_collection.sh "$tree" "$copies"
mapfile -t files < <(find "$tree" -type f | LC_ALL=C sort)
jobs=$(nproc)
echo "--jobs $jobs"

nanoseconds() { date +%s%N; }
batch() { "$program" --out-dir "$scratch/out" --jobs "$jobs" "$tree" 2> /dev/null; }
midicsvLoop() { for f in "${files[@]}"; do midicsv "$f" "$scratch/out.csv"; done; }
midimacroLoop() { for f in "${files[@]}"; do "$program" "$f" "$scratch/out.mml"; done; }

# One round: each command once, in turn; the seconds of each.
declare -a timesBatch timesCsv timesLoop
for ((round = 0; round < runs; round++)); do
  rm -rf "$scratch/out"
  start=$(nanoseconds); batch; timesBatch+=($(($(nanoseconds) - start)))
  start=$(nanoseconds); midicsvLoop; timesCsv+=($(($(nanoseconds) - start)))
  start=$(nanoseconds); midimacroLoop; timesLoop+=($(($(nanoseconds) - start)))
done
[ "$(find "$scratch/out" -name '*.mml' | wc -l)" = "${#files[@]}" ] || { echo "the run did not convert every file" >&2; exit 2; }

median() { printf '%s\n' "$@" | LC_ALL=C sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratios() {  # numerator times, denominator times (as two arrays' names)
  local -n top=$1 bottom=$2
  for ((i = 0; i < runs; i++)); do awk -v a="${top[i]}" -v b="${bottom[i]}" 'BEGIN { printf "%.6f\n", a / b }'; done
}
seconds() { awk -v n="$1" 'BEGIN { printf "%.3f s", n / 1e9 }'; }
batchOverCsv=$(median $(ratios timesBatch timesCsv))
batchOverLoop=$(median $(ratios timesBatch timesLoop))
loopOverCsv=$(median $(ratios timesLoop timesCsv))

echo
echo "| command (${#files[@]} files, $runs rounds) | median time | × midicsv loop | × midimacro loop |"
echo "|---|---|---|---|"
printf '| midimacro --out-dir --jobs %s | %s | %.3f | %.3f |\n' "$jobs" "$(seconds "$(median "${timesBatch[@]}")")" \
  "$batchOverCsv" "$batchOverLoop"
printf '| midicsv, one process per file | %s | 1 | |\n' "$(seconds "$(median "${timesCsv[@]}")")"
printf '| midimacro, one process per file | %s | %.3f | 1 |\n' "$(seconds "$(median "${timesLoop[@]}")")" "$loopOverCsv"
echo
if awk -v r="$batchOverCsv" 'BEGIN { exit !(r <= 0.1) }'; then
  echo "target met: the collection in at most 0.1 × midicsv's loop ($batchOverCsv)"
else
  echo "target missed: the collection in at most 0.1 × midicsv's loop ($batchOverCsv)"
  exit 1
fi
