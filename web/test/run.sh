#!/usr/bin/env bash
# Builds the native program, the web converter and the test's MIDI files, then
# runs the browser test (headless Debian Chromium driven by playwright-core).
#
#   web/test/run.sh
#
# Needs Debian's emscripten, node-acorn, chromium and timgm6mb-soundfont, and node
# with npm.
# Everything is built under build-web/ (WEB_BUILD to change it); the
# screenshots land in build-web/test-output/web-converter{,-dark}.png.
# MIDIMACRO=path uses an already built native program instead of building one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${WEB_BUILD:-$root/build-web}" && cd "${WEB_BUILD:-$root/build-web}" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

if [ -n "${MIDIMACRO:-}" ]; then
  midimacro=$(cd "$(dirname "$MIDIMACRO")" && pwd)/$(basename "$MIDIMACRO")
else
  echo "== native midimacro"
  cmake -S "$root" -B "$out/native" -DMIDIMACRO_TESTS=OFF -DMIDIMACRO_WERROR=ON >/dev/null
  cmake --build "$out/native" --target midimacro -j "$jobs"
  midimacro=$out/native/midimacro
fi

# playwright-core never downloads a browser; the test starts Debian's.  The
# page's synthesizer comes from the same install (web/build.sh bundles it).
(cd "$root/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)

echo "== web converter"
"$root/web/build.sh" "$out"

echo "== test files"
mkdir -p "$out/fixtures"
# The project's warnings (CMakeLists.txt): GCC before 13 takes a designated
# initializer that leaves members to their defaults for a forgotten one.
"${CXX:-c++}" -std=c++20 -O1 -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers -Werror -I "$root" \
  "$root/web/test/make_fixtures.cpp" "$root/tests/support/midi_builder.cpp" \
  "$root/bench/song_generator.cpp" "$root/bench/smf_writer.cpp" -o "$out/make_fixtures"
"$out/make_fixtures" "$out/fixtures"

echo "== browser test"
cd "$root/web"
MIDIMACRO="$midimacro" WEB_SITE="$out/site" WEB_FIXTURES="$out/fixtures" WEB_TEST_OUT="$out/test-output" \
  node --test test/
echo "screenshots: $out/test-output/web-converter.png $out/test-output/web-converter-dark.png"
