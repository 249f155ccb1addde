#!/usr/bin/env bash
# tests/readme/run.sh [--builds] PROGRAM [README]: runs every command of the
# README's ```sh blocks, line by line, as a reader types them, and fails on
# the first one that does not exit 0.
#
# The commands that use the program run in a scratch folder whose song.mid
# and songs/ are the bundled example, with PROGRAM first on PATH as
# `midimacro`; the corpus line runs with the module of MIDIMACRO_PYTHONPATH
# (without it or without python3-distributed, it is named as skipped, but
# never with --builds).
#
# The commands that build (make, cmake) or install (sudo) run only with
# --builds, from the source tree, as .ci/run does on a fresh machine: their
# output is shown, ~ is a scratch home (so `--prefix ~/.local` stays in it),
# CMAKE_FLAGS reaches make from the environment, and a sudo line runs only
# where CI=true says the machine is disposable (as root, sudo is not needed)
# and the package it installs is removed again if it was not there before.
# Without --builds, ctest runs this while the tree is being built and tested,
# so those lines are named as left to --builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
builds=false
if [ "${1:-}" = --builds ]; then
  builds=true
  shift
fi
# With --builds the program is made by the README's first command: it need
# not exist yet.
program=$(realpath -m "$1")
readme=${2:-$root/README.md}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/bin" "$scratch/home" "$scratch/songs/more" "$scratch/examples"
ln -s "$program" "$scratch/bin/midimacro"
cp "$root/examples/demo.mid" "$scratch/song.mid"
cp "$root/examples/demo.mid" "$scratch/examples/demo.mid"
cp "$root/examples/demo.mid" "$scratch/songs/demo.mid"
cp "$root/examples/demo.mid" "$scratch/songs/more/other.mid"
if $builds && [ -z "${MIDIMACRO_PYTHONPATH:-}" ]; then
  MIDIMACRO_PYTHONPATH=$(dirname "$program")/python
fi

commands=$(awk '/^```sh$/ { inside = 1; next }
                inside && /^```$/ { inside = 0; next }
                inside && !/^[[:space:]]*(#|$)/ { print }' "$readme")
test -n "$commands" || { echo "no \`\`\`sh block in $readme" >&2; exit 1; }

ran=0 skipped=0
skip() {
  echo "skipped ($1): $command"
  skipped=$((skipped + 1))
}
failed() {
  echo "FAILED (exit status $1): $command" >&2
  [ -z "${2:-}" ] || printf '%s\n' "$2" | sed 's/^/    /' >&2
  echo "README commands: $ran ran, $skipped skipped before this one" >&2
  exit 1
}

while IFS= read -r command; do
  read -ra words <<< "$command"
  case ${words[0]} in
    make | cmake | sudo)
      if ! $builds; then
        skip "a build or an install, left to --builds"
        continue
      fi
      line=$command
      if [ "${words[0]}" = sudo ]; then
        if [ "${CI:-}" != true ]; then
          skip "root on a machine that is not CI's"
          continue
        fi
        [ "$(id -u)" -ne 0 ] || line=${command#sudo }
        # What dpkg -i installs, to remove it afterwards unless it was there.
        installed_before=$(dpkg-query -W -f='${Status}' midimacro 2>/dev/null || true)
      fi
      echo "== README: $command"
      (cd "$root" && HOME="$scratch/home" bash -o pipefail -c "$line") || failed $?
      if [ "${words[0]}" = sudo ] && [[ $installed_before != *"ok installed"* ]]; then
        /usr/bin/midimacro --version >/dev/null || failed $? "the installed program does not run"
        ${line%%dpkg*}dpkg -r midimacro >/dev/null
      fi
      ;;
    *)
      environment=(PATH="$scratch/bin:$PATH" HOME="$scratch/home")
      if [[ $command == *midimacro.corpus* ]]; then
        if [ -z "${MIDIMACRO_PYTHONPATH:-}" ]; then
          skip "no Python module built: MIDIMACRO_PYTHONPATH unset"
          continue
        fi
        if ! $builds && ! /usr/bin/python3 -c 'import distributed' 2>/dev/null; then
          skip "python3-distributed is not installed"
          continue
        fi
        environment+=(PYTHONPATH="$(realpath -m "$MIDIMACRO_PYTHONPATH")")
      fi
      output=$(cd "$scratch" && env "${environment[@]}" bash -o pipefail -c "$command" 2>&1 >/dev/null) ||
        failed $? "$output"
      echo "ran: $command"
      ;;
  esac
  ran=$((ran + 1))
done <<< "$commands"

echo "README commands: $ran ran, $skipped skipped"
[ "$ran" -gt 0 ]
