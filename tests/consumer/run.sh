#!/usr/bin/env bash
# Installs a build into a scratch prefix and moves the tree elsewhere (the
# .pc and CMake files must find it wherever it lands), or takes a tree
# already installed (the Debian packages unpacked, their /usr in a scratch
# folder), and builds the C++ example of doc/library.md against it four ways:
# pkg-config with the shared library, pkg-config --static into a static
# program, and CMake's find_package with each of the two targets.  Each program must print what the program prints
# for the same songs and options, refusals included.
#
#   tests/consumer/run.sh [BUILD [PROGRAM]]
#   tests/consumer/run.sh --installed PREFIX PROGRAM
#
# BUILD is a configured build folder whose library is built (build by
# default); PROGRAM is the midimacro to compare with (BUILD/midimacro by
# default).  make package-check passes the packages' tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cxx=${CXX:-c++}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ "${1:-}" = --installed ]; then
  prefix=$(cd "$2" && pwd)
  program=$3
else
  build=$(cd "${1:-$root/build}" && pwd)
  program=${2:-$build/midimacro}
  cmake --install "$build" --prefix "$scratch/installed" >/dev/null
  mv "$scratch/installed" "$scratch/moved"
  prefix=$scratch/moved
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
pcdir=$(dirname "$(find "$prefix" -name midimacro.pc)")

# The example is the first C++ block of the library's guide.
guide=$root/doc/library.md
awk '/^```cpp$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$guide" > "$scratch/song2mml.cpp"
test -s "$scratch/song2mml.cpp" || { echo "no C++ example in doc/library.md" >&2; exit 1; }

# The shared build is the guide's own command line, as a reader types it
# (its PKG_CONFIG_PATH pointed at this tree), so that it must run as written.
build_line=$(grep -m1 '^c++ -std=c++20 song2mml.cpp ' "$guide") ||
  { echo "no pkg-config command line in doc/library.md" >&2; exit 1; }

echo "== consumer: pkg-config, shared (the guide's command) and static"
export PKG_CONFIG_PATH=$pcdir
(cd "$scratch" && eval "$build_line" && mv song2mml pc-shared)
# shellcheck disable=SC2046
"$cxx" -std=c++20 -Wall -Wextra -Werror -static "$scratch/song2mml.cpp" \
  $(pkg-config --static --cflags --libs midimacro) -o "$scratch/pc-static"
readelf -d "$scratch/pc-shared" | grep -q 'NEEDED.*libmidimacro\.so\.1' ||
  { echo "pc-shared does not load libmidimacro.so.1" >&2; exit 1; }
if readelf -d "$scratch/pc-static" 2>/dev/null | grep -q NEEDED; then
  echo "pc-static loads shared libraries" >&2
  exit 1
fi

echo "== consumer: CMake find_package"
cmake -S "$root/tests/consumer" -B "$scratch/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCONSUMER_SOURCE="$scratch/song2mml.cpp" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/cmake" >/dev/null
readelf -d "$scratch/cmake/song2mml" | grep -q 'NEEDED.*libmidimacro\.so\.1' ||
  { echo "the CMake consumer does not load libmidimacro.so.1" >&2; exit 1; }

# Songs: the example, the fuzzer's findings, and files the reader refuses.
head -c 40 "$root/examples/demo.mid" > "$scratch/cut.mid"
songs=("$root/examples/demo.mid" "$root"/fuzz/regressions/*.mid "$scratch/cut.mid" "$root/README.md")
failed=0
runs=0
for consumer in pc-shared pc-static cmake/song2mml cmake/song2mml_static; do
  for song in "${songs[@]}"; do
    for grid in "" 16 3; do
      set +e
      "$program" -v ${grid:+-q "$grid"} --report "$song" > "$scratch/want.out" 2> "$scratch/want.err"
      want=$?
      "$scratch/$consumer" "$song" $grid > "$scratch/got.out" 2> "$scratch/got.err"
      got=$?
      set -e
      runs=$((runs + 1))
      if [ "$want" != "$got" ] || ! cmp -s "$scratch/want.out" "$scratch/got.out" ||
        ! cmp -s "$scratch/want.err" "$scratch/got.err"; then
        echo "DIFFERS: $consumer $song ${grid:+-q $grid} (status $got, the program's $want)" >&2
        diff "$scratch/want.err" "$scratch/got.err" | head -5 >&2 || true
        failed=$((failed + 1))
      fi
    done
  done
done
echo "consumer: $runs runs, $failed differ from $program"
test "$failed" = 0
