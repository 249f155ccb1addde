#!/usr/bin/env bash
# Peak memory against input size, on files of one kind of event that concerns
# a whole channel (bench/make_midi --flood), 1 MiB each: loop markers
# (controller 56) under a chord, program changes under a chord, and pitch
# bends under a chord converted with -b.  For each: midimacro's peak memory
# (GNU time, maximum resident set size), its bytes of peak per input byte, and
# its time against midicsv's on the same file (medians over rounds in which the
# two take turns).  Both write to /dev/null.
#
# Every run is held to LIMIT_SECONDS (default 120) and LIMIT_MIB of address
# space (default 8192, ulimit -v), so that a run that grows without bound is
# stopped and reported with what it reached instead of taking the machine down.
# Prints one table and whether each target is met; exits 1 when one is missed.
#
# Usage: bench/memory.sh [BUILD_DIR]        (default build; `make memory`)
# RUNS=n sets the number of rounds (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
runs=${RUNS:-3}
limitSeconds=${LIMIT_SECONDS:-120}
limitMib=${LIMIT_MIB:-8192}
((runs >= 1)) || { echo "RUNS must be at least 1" >&2; exit 2; }
program=$build/midimacro
generator=$build/bench/make_midi
for file in "$program" "$generator"; do
  [ -x "$file" ] || { echo "$file is missing: build first (make build)" >&2; exit 2; }
done
.ci/install-packages midicsv time

data=$build/bench-data
mkdir -p "$data"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One run under the limits -> "seconds peak-KiB status", the seconds to the
# microsecond (GNU time counts hundredths, too coarse for midicsv on these
# files, and the wrappers cost both sides alike); the status is the
# program's, 124 when the time ran out, 128 + n when signal n ended it (an
# allocation refused at the address-space limit ends it with SIGABRT, 134).
# timeout sends SIGTERM and waits for the program, so that GNU time still
# sees the program's peak through it; SIGKILL follows only if that is ignored.
measure() {
  local start=$EPOCHREALTIME
  (
    ulimit -v $((limitMib * 1024))
    /usr/bin/time -f '%e %M %x' -o "$scratch/time" timeout -k 5 "$limitSeconds" "$@" > /dev/null 2>&1
  ) || true
  local end=$EPOCHREALTIME
  awk -v seconds="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')" '
    /^Command terminated by signal/ {signal = $NF}
    END {print seconds, $2, signal ? 128 + signal : $3}' "$scratch/time"
}
median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); limits: $limitSeconds s, $limitMib MiB of address space"
# kind|options of midimacro
floods=("loop-markers|" "programs|" "bends|-b")
for entry in "${floods[@]}"; do
  kind=${entry%%|*}
  options=${entry#*|}
  file=$data/flood-$kind.mid
  if [ ! -s "$file" ] || [ "$generator" -nt "$file" ]; then
    "$generator" --flood "$kind" --bytes $((1 << 20)) "$file" > /dev/null
  fi
  : > "$scratch/ours"
  : > "$scratch/theirs"
  status=0
  for ((round = 0; round < runs; ++round)); do
    # shellcheck disable=SC2086  # no options is no argument
    read -r seconds peak status <<< "$(measure "$program" $options "$file" /dev/null)"
    echo "$seconds $peak" >> "$scratch/ours"
    read -r theirSeconds _ _ <<< "$(measure midicsv "$file" /dev/null)"
    echo "$theirSeconds" >> "$scratch/theirs"
    ((status == 0)) || break  # a run at a limit is not repeated
  done
  printf '%s|%s|%s|%s|%s|%s\n' "midimacro${options:+ $options} $kind" "$(stat -c %s "$file")" \
    "$(awk '{print $1}' "$scratch/ours" | median)" "$(median < "$scratch/theirs")" \
    "$(awk '{print $2}' "$scratch/ours" | sort -g | tail -n 1)" "$status"
done > "$scratch/rows"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

awk -F'|' -v limitSeconds="$limitSeconds" -v limitMib="$limitMib" '
  {
    name[NR] = $1; bytes[NR] = $2; ours[NR] = $3; theirs[NR] = $4; peak[NR] = $5 * 1024; status[NR] = $6
  }
  END {
    printf "\n%-26s %8s %9s %9s %9s %9s %13s  %s\n", "program, file", "in MiB", "median s", "midicsv s",
           "x midicsv", "peak MiB", "peak B/in B", "run"
    missed = 0
    for (i = 1; i <= NR; i++) {
      run = status[i] == 0 ? "complete" : status[i] == 124 ? "stopped at " limitSeconds " s" \
            : status[i] == 134 ? "stopped at " limitMib " MiB" : "failed, status " status[i]
      printf "%-26s %8.2f %9.3f %9.3f %9.2f %9.1f %13.1f  %s\n", name[i], bytes[i] / 1048576, ours[i], theirs[i],
             ours[i] / theirs[i], peak[i] / 1048576, peak[i] / bytes[i], run
    }
    printf "\ntargets for midimacro:\n"
    for (i = 1; i <= NR; i++) {
      bound = 32 * bytes[i] + 8 * 1048576
      target(name[i] ": peak memory, MiB", peak[i] / 1048576, bound / 1048576, status[i])
      target(name[i] ": time / midicsv", ours[i] / theirs[i], 2, status[i])
    }
    exit missed != 0
  }
  function target(what, value, most, status) {
    met = value <= most && status == 0
    printf "  %-46s %9.2f  (at most %6.2f) %s\n", what, value, most, met ? "met" : "MISSED"
    if (!met) missed++
  }' "$scratch/rows"
