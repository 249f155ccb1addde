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

# The same library target the command line links, built by the project's own
# CMake files with emscripten's toolchain.
emcmake cmake -S "$root" -B "$out/core" -DCMAKE_BUILD_TYPE=Release \
  -DMIDIMACRO_TESTS=OFF -DMIDIMACRO_WERROR=ON >/dev/null
cmake --build "$out/core" --target midimacro_core -j "$jobs"

# The site folder is made afresh, so that it holds exactly the page's files.
rm -rf "$out/site"
mkdir -p "$out/wasm" "$out/site"

# One JavaScript file with the WebAssembly inside (no other file to load, so
# file:// works too), built for a Web Worker.  Of the command line's own code
# only its option parser comes along; files and exit statuses stay behind.
# The heap grows as a song needs, up to 2 GiB; past that the page reports the
# file as too large instead of losing the tab.
em++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Werror -I "$root" \
  "$root/web/bindings.cpp" "$root/app/command_line.cpp" "$out/core/libmidimacro_core.a" \
  -sMODULARIZE=1 -sEXPORT_NAME=createMidimacro -sSINGLE_FILE=1 \
  -sENVIRONMENT=worker -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 -sDYNAMIC_EXECUTION=0 \
  -sEXPORTED_FUNCTIONS=_malloc,_free,_midimacro_options,_midimacro_convert,_midimacro_text,_midimacro_text_size,_midimacro_document_size,_midimacro_out_of_memory,_midimacro_report,_midimacro_midi,_midimacro_midi_size,_midimacro_note_count,_midimacro_note_column,_midimacro_release \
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
  "$root/web/piano-roll.js" "$out/site/"
echo "web converter: $out/site/index.html"
