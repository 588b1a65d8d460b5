#!/bin/sh
# consumers.sh WORK READ_ALL_C stage BUILD_DIR
# consumers.sh WORK READ_ALL_C find_package CMAKE PROJECT_DIR
# consumers.sh WORK READ_ALL_C pkg-config CC LIBDIR
# stage installs the build into WORK/stage; the others build the example READ_ALL_C against that
# tree as a user would, then run it against the installed qm384-sim and compare what it prints.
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
pkg-config)
    export PKG_CONFIG_PATH="$stage/$2/pkgconfig"
    version=$(pkg-config --modversion qm384)
    [ "$version" = 1.0.0 ] || { echo "pkg-config --modversion qm384: '$version', expected 1.0.0"; exit 1; }
    # shellcheck disable=SC2046 # the flags are words
    "$1" -Wall -Wextra -Werror $(pkg-config --cflags qm384) -o "$out/read_all" "$source" \
        $(pkg-config --libs qm384) -Wl,-rpath,"$(pkg-config --variable=libdir qm384)" ;;
*)
    echo "consumers.sh: unknown way $how" >&2; exit 2 ;;
esac

"$(dirname "$0")/read_all_check.sh" "$stage/bin/qm384-sim" "$out/read_all" "read_all built with $how"
