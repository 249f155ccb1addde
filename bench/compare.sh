#!/usr/bin/env bash
# midimacro against midicsv, a converter of MIDI files to one text line per
# event, on the same generated files, in one run:
#   - the 2-million-event song: median wall time of each (hyperfine), the
#     ratio, events per second, peak memory (/usr/bin/time -v) and peak
#     memory per input event;
#   - the 4-million-event song: doubling the events should at most double
#     the time (plus 10 %);
#   - the bend-heavy 2-million-event song converted with -b, where every bend
#     is copied into each active sub-track: peak memory per input event.
# Both programs write to /dev/null.  The commands take turns round by round;
# times are medians over the rounds, and ratios are medians of the ratios
# within each round, so that a machine whose speed drifts skews neither.
# Prints the table and whether each target is met; exits 1 when one is missed.
#
# Usage: bench/compare.sh [BUILD_DIR]        (default build; `make compare`)
# RUNS=n sets the number of timed runs per command (default 7, at least 5).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
runs=${RUNS:-7}
((runs >= 5)) || { echo "RUNS must be at least 5" >&2; exit 2; }
program=$build/midimacro
generator=$build/bench/make_midi
for file in "$program" "$generator"; do
  [ -x "$file" ] || { echo "$file is missing: build first (make build)" >&2; exit 2; }
done

# The measuring tools are Debian packages; install them only when missing.
missing=()
for package in hyperfine midicsv time; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The songs are deterministic, so they are made once and kept in the build.
data=$build/bench-data
mkdir -p "$data"
song() {  # name, make_midi arguments...
  local name=$1
  shift
  if [ ! -s "$data/$name.mid" ] || [ ! -s "$data/$name.events" ]; then
    "$generator" "$@" "$data/$name.mid" > "$data/$name.events"
  fi
}
song song2m --events 2000000 --seed 1
song song4m --events 4000000 --seed 1
song bends2m --events 2000000 --seed 1 --bend-heavy

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# name|command line; the names label the table rows.
cases=(
  "midimacro 2M|$program $data/song2m.mid /dev/null"
  "midicsv 2M|midicsv $data/song2m.mid /dev/null"
  "midimacro 4M|$program $data/song4m.mid /dev/null"
  "midicsv 4M|midicsv $data/song4m.mid /dev/null"
  "midimacro -b bends 2M|$program -b $data/bends2m.mid /dev/null"
)
for entry in "${cases[@]}"; do ${entry#*|} > /dev/null; done  # warm-up: page cache, dynamic linker
arguments=()
for ((round = 0; round < runs; ++round)); do
  for entry in "${cases[@]}"; do arguments+=(-n "${entry%%|*}" "${entry#*|}"); done
done
echo "timing: $runs rounds, each command once per round"
hyperfine -N --style none --runs 1 --export-csv "$scratch/times.csv" "${arguments[@]}"

# round,name,seconds: the rows come in the order the commands ran.
awk -F, -v n="${#cases[@]}" 'NR > 1 {print int((NR - 2) / n) "," $1 "," $2}' "$scratch/times.csv" \
  > "$scratch/rounds.csv"
median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
medianTime() {  # name -> median of its runs in seconds
  awk -F, -v n="$1" '$2 == n {print $3}' "$scratch/rounds.csv" | median
}
# The ratio of two commands within each round, where both met the same
# machine, and the median over the rounds.
medianRatio() {  # numerator name, denominator name
  awk -F, -v a="$1" -v b="$2" '$2 == a {x[$1] = $3} $2 == b {y[$1] = $3}
    END {for (r in x) print x[r] / y[r]}' "$scratch/rounds.csv" | median
}

peakKilobytes() {  # command line -> maximum resident set size in KiB
  # shellcheck disable=SC2086  # the command line is split on purpose
  /usr/bin/time -v $1 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
outputBytes() {  # command line -> bytes it writes when writing to standard output
  # shellcheck disable=SC2086
  ${1% /dev/null} | wc -c
}
fileOf() { case $1 in *4M) echo song4m ;; *bends*) echo bends2m ;; *) echo song2m ;; esac; }

{
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    file=$(fileOf "$name")
    median=$(medianTime "$name")
    printf '%s|%s|%s|%s|%s|%s\n' "$name" "$(cat "$data/$file.events")" "$(stat -c %s "$data/$file.mid")" \
      "$median" "$(peakKilobytes "${entry#*|}")" "$(outputBytes "${entry#*|}")"
  done
} > "$scratch/rows"

awk -F'|' -v ratio="$(medianRatio "midimacro 2M" "midicsv 2M")" -v growth="$(medianRatio "midimacro 4M" "midimacro 2M")" \
  -v peerGrowth="$(medianRatio "midicsv 4M" "midicsv 2M")" '
  function mib(kib) { return kib / 1024 }
  {
    name[NR] = $1; events[NR] = $2; bytes[NR] = $3; median[NR] = $4; peak[NR] = $5; output[NR] = $6
    row[$1] = NR
  }
  END {
    printf "\n%-22s %8s %8s %9s %9s %9s %9s %8s\n", "program and song", "events", "in MB", "out MB", "median s", \
           "events/s", "peak MiB", "B/event"
    for (i = 1; i <= NR; i++) {
      printf "%-22s %7.2fM %8.1f %9.1f %9.3f %8.1fM %9.1f %8.1f\n", name[i], events[i] / 1e6, bytes[i] / 1e6,
             output[i] / 1e6, median[i], events[i] / median[i] / 1e6, mib(peak[i]), peak[i] * 1024 / events[i]
    }
    ours = row["midimacro 2M"]; big = row["midimacro 4M"]; bends = row["midimacro -b bends 2M"]
    perEvent = peak[ours] * 1024 / events[ours]
    perEventBig = peak[big] * 1024 / events[big]
    printf "\n"
    printf "time of midimacro / midicsv, 2M events:    %.2f  (target at most 0.50) %s\n", ratio, ratio <= 0.5 ? "met" : "MISSED"
    printf "time for 4M events / time for 2M events:   %.2f  (target at most 2.20) %s\n", growth, growth <= 2.2 ? "met" : "MISSED"
    printf "the same for midicsv:                      %.2f\n", peerGrowth
    printf "peak memory per input event, 2M events:    %.1f B (target at most 64) %s\n", perEvent, perEvent <= 64 ? "met" : "MISSED"
    printf "peak memory per input event, 4M events:    %.1f B\n", perEventBig
    printf "peak memory per input event, bends with -b: %.1f B\n", peak[bends] * 1024 / events[bends]
    exit !(ratio <= 0.5 && growth <= 2.2 && perEvent <= 64)
  }' "$scratch/rows"
