#!/usr/bin/env bash
# Builds the web converter: the core library and the binding compiled to
# WebAssembly with emscripten, and the static page beside them.
#
#   web/build.sh [build folder]     (default: build-web)
#
# The page ends up in <build folder>/site; open its index.html from the disk
# or serve the folder with any static server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build-web}" && cd "${1:-$root/build-web}" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Debian's emscripten runs its JavaScript passes with the machine's node and
# needs Debian's acorn for them; a node from elsewhere does not look in
# Debian's module folder by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

for tool in emcmake em++; do
  command -v "$tool" >/dev/null || { echo "$tool not found: install Debian's emscripten and node-acorn" >&2; exit 1; }
done

# The installed library's archive (the whole converter behind the public
# header), built by the project's own CMake files with emscripten's toolchain.
emcmake cmake -S "$root" -B "$out/core" -DCMAKE_BUILD_TYPE=Release \
  -DMIDIMACRO_TESTS=OFF -DMIDIMACRO_WERROR=ON >/dev/null
cmake --build "$out/core" --target midimacro_static -j "$jobs"

# The site folder is made afresh, so that it holds exactly the page's files.
rm -rf "$out/site"
mkdir -p "$out/wasm" "$out/site"

# One JavaScript file with the WebAssembly inside (no other file to load, so
# file:// works too), built for a Web Worker, on the public header alone.
# The heap grows as a song needs, up to 2 GiB; past that the page reports the
# file as too large instead of losing the tab.
em++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Werror -I "$root/include" \
  "$root/web/bindings.cpp" "$out/core/lib/libmidimacro.a" \
  -sMODULARIZE=1 -sEXPORT_NAME=createMidimacro -sSINGLE_FILE=1 \
  -sENVIRONMENT=worker -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 -sDYNAMIC_EXECUTION=0 \
  -sEXPORTED_FUNCTIONS=_malloc,_free,_midimacro_option_count,_midimacro_option_text,_midimacro_option_text_size,_midimacro_option_number,_midimacro_convert,_midimacro_converted,_midimacro_text,_midimacro_text_size,_midimacro_document_size,_midimacro_out_of_memory,_midimacro_report,_midimacro_midi,_midimacro_midi_size,_midimacro_note_count,_midimacro_note_column,_midimacro_free \
  -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString \
  -o "$out/wasm/midimacro.js"

# The worker's whole code as the body of one function, which the page loads
# as an ordinary script and starts workers from by its source text: a page
# opened from file:// may not start a worker from a script file.
{
  echo '// Made by web/build.sh from midimacro.js (emscripten) and web/worker.js.'
  echo 'function midimacroWorker() {'
  cat "$out/wasm/midimacro.js" "$root/web/worker.js"
  echo '}'
} > "$out/site/converter-worker.js"
cp "$root/web/index.html" "$root/web/style.css" "$root/web/app.js" "$root/web/document-view.js" \
  "$root/web/piano-roll.js" "$root/web/player.js" "$out/site/"

# What the page listens with, fetched by the page only on the first Play or
# WAV: the synthesizer (spessasynth_lib from npm, at the exact versions of
# package-lock.json) bundled into one classic script, its AudioWorklet
# processor as the body of a function (a page opened from file:// adds it
# from a Blob, as it starts its workers), and Debian's TimGM6mb sound bank,
# both as it is (served) and as a script holding it in base64 (from file://,
# where the page may fetch no file but may still load a script).
web=$root/web
if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
  (cd "$web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
"$web/node_modules/.bin/esbuild" "$web/synth-entry.mjs" --bundle --format=iife --global-name=MidimacroSynth \
  --minify --legal-comments=none --log-level=warning --outfile="$out/site/synth.js"
{
  echo '// Made by web/build.sh from spessasynth_lib'"'"'s spessasynth_processor.min.js.'
  echo 'function spessasynthProcessor() {'
  grep -v '^//# sourceMappingURL=' "$web/node_modules/spessasynth_lib/dist/spessasynth_processor.min.js"
  echo '}'
} > "$out/site/synth-processor.js"
bank=${MIDIMACRO_SOUND_BANK:-/usr/share/sounds/sf2/TimGM6mb.sf2}
[ -f "$bank" ] || { echo "$bank not found: install Debian's timgm6mb-soundfont" >&2; exit 1; }
cp "$bank" "$out/site/TimGM6mb.sf2"
{
  printf '// Made by web/build.sh: TimGM6mb.sf2 in base64, for a page opened from file://.\nvar midimacroSoundBank = "'
  base64 -w 0 "$bank"
  printf '";\n'
} > "$out/site/TimGM6mb.sf2.js"
{
  for package in spessasynth_lib spessasynth_core stb-vorbis; do
    echo "== $package $(node -p "require('$web/node_modules/$package/package.json').version")"
    cat "$web/node_modules/$package/LICENSE"* 2>/dev/null || true
    echo
  done
  echo "== TimGM6mb.sf2 (Debian's timgm6mb-soundfont)"
  zcat -f /usr/share/doc/timgm6mb-soundfont/copyright* 2>/dev/null || true
} > "$out/site/third-party-licenses.txt"
echo "web converter: $out/site/index.html"
