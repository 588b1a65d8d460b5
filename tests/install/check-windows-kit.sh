#!/bin/sh
# check-windows-kit.sh ZIP TARGET WINE_PREFIX SIM WORK
# The Windows kit as its users meet it: the files in their places and README.txt free of Linux
# paths; then a caller compiled for Microsoft's ABI (clang --target=TARGET) and linked by lld-link
# against lib/qm384.lib alone, without a C runtime, calls the four functions through qm384.h
# under Wine, with bin/qm384.dll beside it, against SIM on COM42 of WINE_PREFIX.
set -eu
zip=$1 target=$2 prefix=$3 sim=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../cmake/wine-run
kit=$work/kit
fail() { echo "Windows kit $(basename "$zip"): $*" >&2; exit 1; }

[ -f "$zip" ] || fail "not made"
rm -rf "$work"
mkdir -p "$kit"
(cd "$kit" && cmake -E tar xf "$zip")
for f in README.txt bin/qm384.dll bin/qm384_demo.exe include/qm384.h lib/qm384.def \
         lib/libqm384.dll.a lib/qm384.lib; do
    [ -f "$kit/$f" ] || fail "no $f"
done
others=$(cd "$kit" && find . -type f | sed 's|^\./||' |
         grep -Evx 'README\.txt|bin/[^/]+\.(dll|exe)|include/qm384\.h|lib/(qm384\.(def|lib)|libqm384\.dll\.a)' ||
         true)
[ -z "$others" ] || fail "holds files a Windows user has no use for: $others"
if grep -nE '/usr/|/dev/|/home/|\.so\b' "$kit/README.txt"; then fail "README.txt names Linux paths"; fi

# The caller's references are what qm384.h declares: on 32-bit the decorated stdcall names,
# whose argument bytes come from the prototypes. The import library must resolve each of them
# to the plain name that the DLL exports.
clang --target="$target" -ffreestanding -fno-stack-protector -O1 -Wall -Wextra -Werror \
    -I "$kit/include" -c "$here/msvc_caller.c" -o "$work/caller.obj"
lld-link /nologo /entry:qm384_caller /subsystem:console /nodefaultlib /out:"$work/caller.exe" \
    "$work/caller.obj" "$kit/lib/qm384.lib"
imports=$(llvm-objdump -p "$work/caller.exe" |
          awk '/DLL Name:/ { dll = $3 } dll == "qm384.dll" && $1 ~ /^[0-9]+$/ { print $2 }' | sort | xargs)
[ "$imports" = "QM384_Close QM384_Open QM384_Read_All_Channel QM384_Read_Channel" ] ||
    fail "caller.exe takes '$imports' from qm384.dll"
cp "$kit/bin/qm384.dll" "$work/"

[ -f "$prefix.ready" ] || fail "no Wine prefix $prefix: build the Windows preset first"
"$sim" --instant --values 1,22,333,4095,0,17,2048,999 --link "$prefix/dosdevices/com42" \
    >"$work/sim.out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
waited=0
until [ -s "$work/sim.out" ]; do
    waited=$((waited + 1))
    [ "$waited" -le 100 ] || fail "qm384-sim did not start"
    sleep 0.1
done
status=0
"$wine_run" "$prefix" "$work/caller.exe" >"$work/wine.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "caller.exe (built for $target) stopped with $status: the step of msvc_caller.c"
echo "Windows kit $(basename "$zip"): an MSVC-ABI caller ($target) read the simulator through lib/qm384.lib"
