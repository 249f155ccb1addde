#!/usr/bin/env bash
# midimacro against midicsv (a converter of MIDI files to one text line per
# event), on the same files, in one run:
#   - real songs: the 73 songs of Debian's mma (its examples) and
#     planetblupi-music-midi packages, each converted by a process of its own,
#     as a shell loop over them would; bench/walk_midi, a bare bounded walk
#     over every event of the file that keeps nothing, linked like the
#     program, shows the floor;
#   - big songs, 2 and 4 million events each: generated (bench/make_midi's
#     band: pads under the pedal, bass, leads with bends, arpeggios, drums,
#     tempo changes), real (the mma examples one after another, one track per
#     channel, bench/make_real_song) and dense (random polyphony on 8 channels
#     with pedal, bends and controllers, make_midi --dense).
# Every program writes to /dev/null.  bench/run_rounds starts every process
# itself and takes what the system counted for it (wait4): CPU time (user and
# system), page faults, peak memory.  The commands take turns round by round;
# CPU times are medians over the rounds, ratios medians of the ratios within
# each round, so that a machine whose speed drifts skews neither; page faults
# per run are the median over the files (and then over the rounds); peak
# memory is the largest of the runs.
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
runner=$build/bench/run_rounds
for file in "$program" "$generator" "$realSong" "$walk" "$runner"; do
  [ -x "$file" ] || { echo "$file is missing: build first (make build)" >&2; exit 2; }
done

# midicsv and the real music are Debian packages.
.ci/install-packages midicsv mma planetblupi-music-midi
examples=/usr/share/doc/mma/examples
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
find "$examples" -name '*.mid' | LC_ALL=C sort > "$scratch/examples"
find /usr/share/planetblupi/music -name '*.mid' | LC_ALL=C sort | cat "$scratch/examples" - > "$scratch/songs"
mapfile -t exampleSongs < "$scratch/examples"
((${#exampleSongs[@]})) || { echo "no .mid files under $examples" >&2; exit 2; }
songCount=$(wc -l < "$scratch/songs")

# The big songs are deterministic, so they are made once and kept in the build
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

# name|file list|command: the names label the table's rows, "<songs> <program>".
entries=("real songs midimacro|$scratch/songs|$program {} /dev/null"
  "real songs midicsv|$scratch/songs|midicsv {} /dev/null"
  "real songs walk|$scratch/songs|$walk {}")
for kind in generated real dense; do
  for size in 2M 4M; do
    name=$kind${size,,}
    echo "$data/$name.mid" > "$scratch/$name"
    echo "$name $(cat "$data/$name.events")" >> "$scratch/events"
    entries+=("$kind $size midimacro|$scratch/$name|$program {} /dev/null"
      "$kind $size midicsv|$scratch/$name|midicsv {} /dev/null")
  done
done

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/^Mem:/ {print $2}') GiB"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "timing: $runs rounds of ${#entries[@]} commands ($songCount real songs one process each), after one round not counted"
"$runner" "$runs" "${entries[@]}" > "$scratch/rounds"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

# rounds: round|name|CPU s|wall s|median page faults per run|peak KiB
awk -F'|' -v songs="$songCount" '
  FILENAME ~ /events$/ { split($0, f, " "); events[f[1]] = f[2]; next }
  { cpu[$2, $1] = $3; faults[$2, $1] = $5; if ($6 > peak[$2]) peak[$2] = $6; rounds[$1]; if (!($2 in seen)) { seen[$2]; order[++names] = $2 } }
  function median(list, n,    i, j, t) {  # sorts list[1..n]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j - 1] > list[j]; j--) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
    return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
  }
  function over(table, name,    n, r, v) { n = 0; for (r in rounds) v[++n] = table[name, r]; return median(v, n) }
  # The ratio of two commands within each round, where both met the same
  # machine, and the median over the rounds.
  function ratio(table, a, b,    n, r, v) { n = 0; for (r in rounds) v[++n] = table[a, r] / table[b, r]; return median(v, n) }
  END {
    printf "\n%-22s %8s %8s %9s %6s %12s %8s %7s\n", "songs, program", "events", "CPU s", "x midicsv", "4M/2M",
           "faults/run", "peak MiB", "B/event"
    for (i = 1; i <= names; i++) {
      name = order[i]
      n = split(name, w, " ")
      tool = w[n]; group = substr(name, 1, length(name) - length(tool) - 1)
      versus[name] = tool == "midicsv" ? "" : sprintf("%.2f", ratio(cpu, name, group " midicsv"))
      growth[name] = w[2] == "4M" ? sprintf("%.2f", ratio(cpu, name, w[1] " 2M " tool)) : ""
      fault[name] = over(faults, name)
      key = w[1] tolower(w[2])
      perEvent[name] = key in events ? peak[name] * 1024 / events[key] : ""
      printf "%-22s %8s %8.3f %9s %6s %12.0f %8.1f %7s\n", name,
             key in events ? sprintf("%.2fM", events[key] / 1e6) : songs " files", over(cpu, name), versus[name],
             growth[name], fault[name], peak[name] / 1024, perEvent[name] == "" ? "" : sprintf("%.1f", perEvent[name])
    }
    printf "\ntargets for midimacro:\n"
    missed = 0
    target("real songs: CPU time / midicsv", versus["real songs midimacro"], 0.5)
    target("real songs: page faults per run / midicsv", fault["real songs midimacro"] / fault["real songs midicsv"], 1.2)
    target("real 2M: CPU time / midicsv", versus["real 2M midimacro"], 0.4)
    target("dense 2M: CPU time / midicsv", versus["dense 2M midimacro"], 0.4)
    split("generated real dense", kinds, " ")
    for (k = 1; k <= 3; k++) target(kinds[k] ": CPU time for 4M / for 2M", growth[kinds[k] " 4M midimacro"], 2.1)
    for (k = 1; k <= 3; k++) {
      for (s = 2; s <= 4; s += 2) target(kinds[k] " " s "M: peak memory per input event, B", perEvent[kinds[k] " " s "M midimacro"], 16)
    }
    exit missed != 0
  }
  function target(what, value, most) {
    printf "  %-46s %7.2f  (at most %4.2f) %s\n", what, value, most, value <= most ? "met" : "MISSED"
    if (value > most) missed++
  }' "$scratch/events" "$scratch/rounds"
