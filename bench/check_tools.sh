#!/usr/bin/env bash
# Checks that the measuring tools measure what they say, on small files:
#   - make_real_song keeps the music: each input (those given and two small
#     generated songs with every kind of event), rewritten alone, converts to
#     exactly the MML that the input itself converts to, with and without the
#     options that print velocity, levels, bends and pan;
#   - walk_midi counts every event: what a tool says its file holds, plus one
#     end-of-track event per track;
#   - walk_midi refuses a file cut short;
#   - run_rounds counts every run, and stops at one that fails.
# Usage: bench/check_tools.sh BUILD_DIR input.mid...    (a test of `make test`)
set -euo pipefail

build=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The file holds the events its tool printed, and the tracks its header counts.
checkWalk() {  # file, events its tool printed
  local tracks walked
  tracks=$(od -An -tu2 --endian=big -j10 -N2 "$1" | tr -d ' ')
  walked=$("$build/bench/walk_midi" "$1")
  [ "$walked" = $(($2 + tracks)) ] || fail "walk_midi counts $walked events in $1, which holds $2 in $tracks tracks"
}

"$build/bench/make_midi" --events 3000 --division 96 --bend-heavy "$scratch/band.mid" > /dev/null
"$build/bench/make_midi" --events 3000 --dense "$scratch/dense.mid" > /dev/null
for input in "$@" "$scratch/band.mid" "$scratch/dense.mid"; do
  events=$("$build/bench/make_real_song" --events 1 "$scratch/one.mid" "$input")
  checkWalk "$scratch/one.mid" "$events"
  for options in "" "-v -e -l -b -p"; do
    # shellcheck disable=SC2086  # one argument per option
    "$build/midimacro" $options "$input" > "$scratch/input.mml"
    # shellcheck disable=SC2086
    "$build/midimacro" $options "$scratch/one.mid" > "$scratch/one.mml"
    cmp -s "$scratch/input.mml" "$scratch/one.mml" || fail "make_real_song changes the music of $input ($options)"
  done
done

events=$("$build/bench/make_real_song" --events 50000 "$scratch/real.mid" "$@")
checkWalk "$scratch/real.mid" "$events"
for style in "" --bend-heavy --dense; do
  # shellcheck disable=SC2086  # no style is no argument
  events=$("$build/bench/make_midi" --events 20000 $style "$scratch/song.mid")
  checkWalk "$scratch/song.mid" "$events"
done
for kind in loop-markers programs bends; do
  events=$("$build/bench/make_midi" --flood "$kind" --bytes 3000 "$scratch/flood.mid")
  checkWalk "$scratch/flood.mid" "$events"
done

head -c -2 "$scratch/song.mid" > "$scratch/short.mid"
if "$build/bench/walk_midi" "$scratch/short.mid" > /dev/null 2>&1; then fail "walk_midi walks a file cut short"; fi

# run_rounds prints a line per round and entry, each from runs that took
# time, faulted pages in and held memory, and stops at a child that fails.
printf '%s\n' "$scratch/song.mid" "$scratch/dense.mid" > "$scratch/list"
"$build/bench/run_rounds" 2 "walk|$scratch/list|$build/bench/walk_midi {}" "macro|$scratch/list|$build/midimacro {} /dev/null" \
  > "$scratch/rounds" || fail "run_rounds failed on files that convert"
rounds=$(awk -F'|' '$3 > 0 && $5 > 0 && $6 > 0 {print $1 $2}' "$scratch/rounds" | tr '\n' ' ')
[ "$rounds" = "0walk 0macro 1walk 1macro " ] || fail "run_rounds printed $(cat "$scratch/rounds")"
echo "$scratch/short.mid" >> "$scratch/list"
if "$build/bench/run_rounds" 1 "walk|$scratch/list|$build/bench/walk_midi {}" > /dev/null 2>&1; then
  fail "run_rounds goes on past a child that failed"
fi

((failures == 0)) || exit 1
echo "the measuring tools agree"
