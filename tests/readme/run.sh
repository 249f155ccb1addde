#!/usr/bin/env bash
# tests/readme/run.sh PROGRAM [README]: runs every command of the README's
# ```sh blocks, line by line, as a reader types them, in a scratch folder
# whose song.mid and songs/ are the bundled example, with PROGRAM first on
# PATH as `midimacro`.  A command that ends in a comment "(needs: WHAT)"
# wants a build of its own, root, a network or a package the test cannot
# count on: it is named as skipped.  Every other command must exit 0.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=${2:-$root/README.md}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/bin" "$scratch/songs/more" "$scratch/examples"
ln -s "$program" "$scratch/bin/midimacro"
cp "$root/examples/demo.mid" "$scratch/song.mid"
cp "$root/examples/demo.mid" "$scratch/examples/demo.mid"
cp "$root/examples/demo.mid" "$scratch/songs/demo.mid"
cp "$root/examples/demo.mid" "$scratch/songs/more/other.mid"

commands=$(awk '/^```sh$/ { inside = 1; next }
                inside && /^```$/ { inside = 0; next }
                inside && !/^[[:space:]]*(#|$)/ { print }' "$readme")
test -n "$commands" || { echo "no \`\`\`sh block in $readme" >&2; exit 1; }

ran=0 skipped=0 failed=0
while IFS= read -r command; do
  if [[ $command =~ \(needs:\ ([^\)]*)\)[[:space:]]*$ ]]; then
    echo "skipped (needs ${BASH_REMATCH[1]}): $command"
    skipped=$((skipped + 1))
    continue
  fi
  if output=$(cd "$scratch" && PATH="$scratch/bin:$PATH" bash -o pipefail -c "$command" 2>&1 >/dev/null); then
    echo "ran: $command"
    ran=$((ran + 1))
  else
    status=$?
    echo "FAILED (exit status $status): $command" >&2
    [ -z "$output" ] || printf '%s\n' "$output" | sed 's/^/    /' >&2
    failed=$((failed + 1))
  fi
done <<< "$commands"

echo "README commands: $ran ran, $skipped skipped, $failed failed"
[ "$failed" -eq 0 ] && [ "$ran" -gt 0 ]
