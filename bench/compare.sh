#!/usr/bin/env bash
# midimacro against midicsv (a converter of MIDI files to one text line per
# event) and against walk_midi (a bare bounded walk over every event of the
# file, the floor), on the same files, in one run.  The songs, 2 and 4 million
# events each:
#   - generated: bench/make_midi's band (pads under the pedal, bass, leads with
#     bends, arpeggios, drums, tempo changes);
#   - real: the example songs of Debian's mma package, one after another, one
#     track per channel (bench/make_real_song);
#   - dense: random polyphony on 8 channels with pedal, bends and controllers
#     (make_midi --dense);
# and the bend-heavy generated 2M song converted with -b (midimacro only).
# Every program writes to /dev/null.  The commands take turns round by round;
# times are medians over the rounds, and ratios are medians of the ratios
# within each round, so that a machine whose speed drifts skews neither.
# CPU time is user and system time over all threads (midimacro reads a large
# file on a second thread while it splits).  Peak memory comes from GNU time (-v, maximum resident set size), page faults
# from `perf stat -e page-faults` when perf works there.
# Prints one table and whether each target is met; exits 1 when one is missed.
#
# Usage: bench/compare.sh [BUILD_DIR]        (default build; `make compare`)
# RUNS=n sets the number of rounds (default 7, at least 7).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
runs=${RUNS:-7}
((runs >= 7)) || { echo "RUNS must be at least 7" >&2; exit 2; }
program=$build/midimacro
generator=$build/bench/make_midi
realSong=$build/bench/make_real_song
walk=$build/bench/walk_midi
for file in "$program" "$generator" "$realSong" "$walk"; do
  [ -x "$file" ] || { echo "$file is missing: build first (make build)" >&2; exit 2; }
done

# The measuring tools and the real music are Debian packages.
.ci/install-packages hyperfine midicsv time mma
examples=/usr/share/doc/mma/examples
mapfile -t exampleSongs < <(find "$examples" -name '*.mid' | LC_ALL=C sort)
((${#exampleSongs[@]})) || { echo "no .mid files under $examples" >&2; exit 2; }

# The songs are deterministic, so they are made once and kept in the build
# until the tool that makes them is rebuilt.
data=$build/bench-data
mkdir -p "$data"
song() {  # name, tool, its arguments (which write $data/name.mid)
  local name=$1 tool=$2
  shift 2
  if [ ! -s "$data/$name.mid" ] || [ ! -s "$data/$name.events" ] || [ "$tool" -nt "$data/$name.mid" ]; then
    "$tool" "$@" > "$data/$name.events"
  fi
}
for size in 2 4; do
  events=${size}000000
  song "generated${size}m" "$generator" --events "$events" --seed 1 "$data/generated${size}m.mid"
  song "real${size}m" "$realSong" --events "$events" "$data/real${size}m.mid" "${exampleSongs[@]}"
  song "dense${size}m" "$generator" --dense --events "$events" --seed 1 "$data/dense${size}m.mid"
done
song bends2m "$generator" --events 2000000 --seed 1 --bend-heavy "$data/bends2m.mid"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# name|song|command line; the names label the table rows and are
# "<song> <size> <program>".
cases=()
for kind in generated real dense; do
  for size in 2M 4M; do
    file=$data/$kind${size,,}.mid
    cases+=("$kind $size midimacro|$kind${size,,}|$program $file /dev/null"
      "$kind $size midicsv|$kind${size,,}|midicsv $file /dev/null"
      "$kind $size walk|$kind${size,,}|$walk $file")
  done
done
cases+=("bends 2M midimacro -b|bends2m|$program -b $data/bends2m.mid /dev/null")
nameOf() { echo "${1%%|*}"; }
songOf() { local rest=${1#*|}; echo "${rest%%|*}"; }
commandOf() { local rest=${1#*|}; echo "${rest#*|}"; }

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/^Mem:/ {print $2}') GiB"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for entry in "${cases[@]}"; do  # warm-up: page cache, dynamic linker
  command=$(commandOf "$entry")
  $command > /dev/null  # split on purpose
done
arguments=()
for ((round = 0; round < runs; ++round)); do
  for entry in "${cases[@]}"; do arguments+=(-n "$(nameOf "$entry")" "$(commandOf "$entry")"); done
done
echo "timing: $runs rounds of ${#cases[@]} commands, each command once per round"
hyperfine -N --style none --runs 1 --export-csv "$scratch/times.csv" "${arguments[@]}" > /dev/null

# round,name,seconds,CPU seconds (user and system, all threads): the rows
# come in the order the commands ran.
awk -F, -v n="${#cases[@]}" 'NR > 1 {print int((NR - 2) / n) "," $1 "," $2 "," $5 + $6}' "$scratch/times.csv" \
  > "$scratch/rounds.csv"
median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
medianTime() {  # name -> median of its runs in seconds
  awk -F, -v n="$1" '$2 == n {print $3}' "$scratch/rounds.csv" | median
}
medianCpu() {  # name -> median of its runs' CPU seconds
  awk -F, -v n="$1" '$2 == n {print $4}' "$scratch/rounds.csv" | median
}
# The ratio of two commands within each round, where both met the same
# machine, and the median over the rounds; empty when either is not there.
medianRatio() {  # numerator name, denominator name
  awk -F, -v a="$1" -v b="$2" '$2 == a {x[$1] = $3} $2 == b {y[$1] = $3}
    END {for (r in x) if (r in y) print x[r] / y[r]}' "$scratch/rounds.csv" | median
}

perfWorks=false
perf stat -e page-faults true > /dev/null 2>&1 && perfWorks=true
# shellcheck disable=SC2086  # the command lines are split on purpose
peakAndOutput() {  # command line -> "peak KiB|output bytes", from one run writing to standard output
  local bytes
  bytes=$(/usr/bin/time -v -o "$scratch/time" ${1% /dev/null} | wc -c)
  echo "$(awk -F': ' '/Maximum resident set size/ {print $2}' "$scratch/time")|$bytes"
}
# shellcheck disable=SC2086
pageFaults() {  # command line -> page faults of one run, or - without perf
  if $perfWorks; then
    perf stat -x, -e page-faults -o "$scratch/perf" $1 > /dev/null
    awk -F, '/page-faults/ {print $1}' "$scratch/perf"
  else
    echo -
  fi
}

# name|events|input bytes|median s|CPU s|x midicsv|x walk|4M/2M|peak KiB|output bytes|page faults
for entry in "${cases[@]}"; do
  name=$(nameOf "$entry")
  file=$(songOf "$entry")
  read -r kind size tool _ <<< "$name"
  versusMidicsv="" versusWalk="" growth=""
  if [ "$tool" != midicsv ] && [ "$kind" != bends ]; then versusMidicsv=$(medianRatio "$name" "$kind $size midicsv"); fi
  if [ "$tool" = midimacro ] && [ "$kind" != bends ]; then versusWalk=$(medianRatio "$name" "$kind $size walk"); fi
  if [ "$size" = 4M ]; then growth=$(medianRatio "$name" "$kind 2M $tool"); fi
  printf '%s|%s|%s|%s|%s|%s|%s|%s|%s|%s\n' "$name" "$(cat "$data/$file.events")" "$(stat -c %s "$data/$file.mid")" \
    "$(medianTime "$name")" "$(medianCpu "$name")" "$versusMidicsv" "$versusWalk" "$growth" \
    "$(peakAndOutput "$(commandOf "$entry")")" "$(pageFaults "$(commandOf "$entry")")"
done > "$scratch/rows"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
$perfWorks || echo "page faults: perf stat does not work on this machine, the column is left empty"

awk -F'|' '
  function ratio(x) { return x == "" ? "" : sprintf("%.2f", x) }
  {
    name[NR] = $1; events[NR] = $2; bytes[NR] = $3; median[NR] = $4; cpu[NR] = $5; versusMidicsv[NR] = $6
    versusWalk[NR] = $7; growth[NR] = $8; peak[NR] = $9; output[NR] = $10; faults[NR] = $11; row[$1] = NR
  }
  END {
    printf "\n%-24s %8s %6s %7s %8s %6s %8s %8s %6s %6s %8s %7s %9s\n", "song, size, program", "events", "in MB", "out MB",
           "median s", "CPU s", "events/s", "x midicsv", "x walk", "4M/2M", "peak MiB", "B/event", "faults"
    for (i = 1; i <= NR; i++) {
      printf "%-24s %7.2fM %6.1f %7.1f %8.3f %6.3f %7.1fM %9s %6s %6s %8.1f %7.1f %9s\n", name[i], events[i] / 1e6,
             bytes[i] / 1e6, output[i] / 1e6, median[i], cpu[i], events[i] / median[i] / 1e6, ratio(versusMidicsv[i]),
             ratio(versusWalk[i]), ratio(growth[i]), peak[i] / 1024, peak[i] * 1024 / events[i], faults[i]
    }
    printf "\ntargets for midimacro:\n"
    missed = 0
    target("generated 2M: time / midicsv", versusMidicsv[row["generated 2M midimacro"]], 0.50)
    target("real 2M: time / midicsv", versusMidicsv[row["real 2M midimacro"]], 0.33)
    target("real 2M: time / bare walk", versusWalk[row["real 2M midimacro"]], 3.0)
    target("dense 2M: time / midicsv", versusMidicsv[row["dense 2M midimacro"]], 0.50)
    split("generated real dense", kinds, " ")
    for (k = 1; k <= 3; k++) target(kinds[k] ": time for 4M / time for 2M", growth[row[kinds[k] " 4M midimacro"]], 2.1)
    for (k = 1; k <= 3; k++) {
      for (s = 2; s <= 4; s += 2) {
        i = row[kinds[k] " " s "M midimacro"]
        target(kinds[k] " " s "M: peak memory per input event, B", peak[i] * 1024 / events[i], 16)
      }
    }
    exit missed != 0
  }
  function target(what, value, most) {
    if (value == "") {
      printf "  %-46s not measured\n", what
      missed++
      return
    }
    printf "  %-46s %7.2f  (at most %5.2f) %s\n", what, value, most, value <= most ? "met" : "MISSED"
    if (value > most) missed++
  }' "$scratch/rows"
