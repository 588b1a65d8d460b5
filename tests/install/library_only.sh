#!/bin/sh
# library_only.sh SOURCE BUILD PREFIX
# The build that needs no more than cmake, ninja-build and g++: SOURCE configured into BUILD with
# every optional part off, built, and installed into PREFIX, which must then hold the library
# under its SONAME, the header, the CMake package, qm384.pc and the simulator, and none of the
# parts that were left out.
set -eu
source=$1 build=$2 prefix=$3
fail() { echo "library-only build: $*" >&2; exit 1; }

rm -rf "$build" "$prefix"
cmake -S "$source" -B "$build" -G Ninja -DQM384_BUILD_DEMO=OFF -DQM384_BUILD_CLI=OFF \
    -DQM384_BUILD_PYTHON=OFF -DQM384_BUILD_TESTS=OFF || fail "the configure failed"
cmake --build "$build" || fail "the build failed"
cmake --install "$build" --prefix "$prefix" || fail "the install failed"

lib=$(find "$prefix" -name libqm384.so.1 | head -n 1)
[ -n "$lib" ] || fail "no libqm384.so.1 under $prefix"
readelf -d "$lib" | grep -q 'SONAME.*\[libqm384\.so\.1\]' || fail "$lib does not name itself libqm384.so.1 (SONAME)"
libdir=$(dirname "$lib")
for f in "$prefix/include/qm384.h" "$libdir/cmake/qm384/qm384Config.cmake" "$libdir/pkgconfig/qm384.pc" \
         "$prefix/bin/qm384-sim"; do
    [ -f "$f" ] || fail "no $f"
done
for f in bin/qm384 bin/qm384_demo; do
    [ ! -e "$prefix/$f" ] || fail "$f is installed, though its part is off"
done
[ -z "$(find "$prefix" -name '*.py')" ] || fail "the Python package is installed, though QM384_BUILD_PYTHON is off"
echo "library-only build: $(cd "$prefix" && find . ! -type d | sort | xargs)"
