#!/bin/sh
# consumers.sh WORK READ_ALL_C stage BUILD_DIR
# consumers.sh WORK READ_ALL_C find_package CMAKE PROJECT_DIR
# consumers.sh WORK READ_ALL_C pkg-config CC LIBDIR (with QM384_VERSION, the project's version)
# consumers.sh WORK READ_ALL_C add_subdirectory CMAKE PROJECT_DIR SOURCE_DIR
# stage installs the build into WORK/stage; find_package and pkg-config build the example
# READ_ALL_C against that tree as a user would, add_subdirectory builds it with the library's
# sources in its own build; each runs against the installed qm384-sim.
set -eu
work=$1 source=$2 how=$3
shift 3
stage=$work/stage
out=$work/build-$how
rm -rf "$out"
mkdir -p "$out"

case $how in
stage)
    rm -rf "$stage"
    env -u DESTDIR cmake --install "$1" --prefix "$stage" >"$out/install.log"
    exit 0 ;;
find_package)
    "$1" -S "$2" -B "$out" -G Ninja -DCMAKE_PREFIX_PATH="$stage" -DREAD_ALL_SOURCE="$source" \
        >"$out/configure.log"
    "$1" --build "$out" >"$out/build.log" ;;
add_subdirectory)
    "$1" -S "$2" -B "$out" -G Ninja -DQM384_SOURCE_DIR="$3" -DREAD_ALL_SOURCE="$source" \
        >"$out/configure.log"
    "$1" --build "$out" >"$out/build.log"
    targets=$("$1" --build "$out" --target help | grep -E 'qm384-sim|qm384_demo|_test|bench' || true)
    [ -z "$targets" ] || { echo "add_subdirectory brings more than the library: $targets"; exit 1; } ;;
pkg-config)
    export PKG_CONFIG_PATH="$stage/$2/pkgconfig"
    version=$(pkg-config --modversion qm384)
    [ "$version" = "$QM384_VERSION" ] ||
        { echo "pkg-config --modversion qm384: '$version', expected $QM384_VERSION"; exit 1; }
    # shellcheck disable=SC2046 # the flags are words
    "$1" -Wall -Wextra -Werror $(pkg-config --cflags qm384) -o "$out/read_all" "$source" \
        $(pkg-config --libs qm384) -Wl,-rpath,"$(pkg-config --variable=libdir qm384)" ;;
*)
    echo "consumers.sh: unknown way $how" >&2; exit 2 ;;
esac

"$(dirname "$0")/read_all_check.sh" "$stage/bin/qm384-sim" "$out/read_all" "read_all built with $how"
