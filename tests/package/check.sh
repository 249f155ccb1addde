#!/usr/bin/env bash
# Checks the Debian packages of a package build: what each one holds, and
# that what they install works, unpacked into a scratch root: the program
# (linked dynamically) converts the example as PROGRAM does, the library
# builds the C++ example of doc/library.md (tests/consumer/run.sh), and Debian's
# Python imports the module from the tree and converts as PROGRAM does.
#
#   tests/package/check.sh PACKAGE_BUILD PROGRAM
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
packages=$(cd "$1" && pwd)
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$packages/CMakeCache.txt")
extension=$(cd "$packages/python/midimacro" && echo _midimacro.*.so)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

# The files of a package, one a line, without the folders.
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort; }
expect_files() {
  local deb=$packages/$1_${version}_$(dpkg --print-architecture).deb
  test -f "$deb" || fail "$deb missing"
  files "$deb" > "$scratch/got"
  printf '%s\n' "${@:2}" | sort > "$scratch/want"
  diff -u "$scratch/want" "$scratch/got" >&2 || fail "$1 holds other files than these"
  dpkg -x "$deb" "$scratch/root"
}
lib=usr/lib/$multiarch
# The imported targets' file for the build type, whichever it is.
targets=$(dpkg-deb -c "$packages"/libmidimacro-dev_*.deb | grep -o 'midimacroTargets-[a-z]*\.cmake' || true)
expect_files midimacro usr/bin/midimacro usr/share/man/man1/midimacro.1.gz usr/share/doc/midimacro/copyright \
  usr/share/doc/midimacro/report-schema.json
expect_files "libmidimacro${version%%.*}" "$lib/libmidimacro.so.${version%%.*}" "$lib/libmidimacro.so.$version" \
  "usr/share/doc/libmidimacro${version%%.*}/copyright"
expect_files libmidimacro-dev usr/include/midimacro/midimacro.h "$lib/libmidimacro.a" "$lib/libmidimacro.so" \
  "$lib/pkgconfig/midimacro.pc" "$lib/cmake/midimacro/midimacroConfig.cmake" \
  "$lib/cmake/midimacro/midimacroConfigVersion.cmake" "$lib/cmake/midimacro/midimacroTargets.cmake" \
  "$lib/cmake/midimacro/$targets" usr/share/doc/libmidimacro-dev/copyright
module=usr/lib/python3/dist-packages/midimacro
expect_files python3-midimacro "$module/__init__.py" "$module/__init__.pyi" "$module/py.typed" "$module/corpus.py" \
  "$module/$extension" \
  usr/share/doc/python3-midimacro/copyright
dpkg-deb -f "$packages/libmidimacro-dev_${version}_"*.deb Depends | grep -q "libmidimacro${version%%.*} (= $version)" ||
  fail "libmidimacro-dev does not depend on its library"
dpkg-deb -f "$packages/python3-midimacro_${version}_"*.deb Depends | grep -q "python3 (>= " ||
  fail "python3-midimacro does not depend on python3"

installed=$scratch/root/usr
readelf -d "$installed/bin/midimacro" | grep -q 'NEEDED.*libstdc++' || fail "the program is not linked dynamically"
readelf -d "$installed/lib/$multiarch/libmidimacro.so.${version%%.*}" | grep -q "SONAME.*libmidimacro\.so\.${version%%.*}" ||
  fail "the library has no SONAME"
"$installed/bin/midimacro" "$root/examples/demo.mid" | cmp - <("$program" "$root/examples/demo.mid") ||
  fail "the installed program converts the example differently"
"$installed/bin/midimacro" --version
echo "package: the installed program converts the example"

"$root/tests/consumer/run.sh" --installed "$installed" "$program"

PYTHONPATH=$installed/lib/python3/dist-packages /usr/bin/python3 - "$root/examples/demo.mid" > "$scratch/demo.mml" <<'PYTHON'
import os
import sys
import midimacro
assert midimacro.__file__.startswith(os.environ["PYTHONPATH"]), midimacro.__file__
sys.stdout.write(midimacro.convert(open(sys.argv[1], "rb").read(), velocity=True).text)
PYTHON
"$program" -v "$root/examples/demo.mid" | cmp - "$scratch/demo.mml" || fail "the installed module converts differently"
echo "package: Debian's Python imports the installed module, which converts the example"
