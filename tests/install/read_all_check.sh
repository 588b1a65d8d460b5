#!/bin/sh
# read_all_check.sh SIM READ_ALL WHAT: runs the example READ_ALL against the simulator SIM on
# port 7 and compares what it prints with the simulator's fixed values, five rounds of them.
set -eu
sim=$1 read_all=$2 what=$3
line=$(printf '%5d %5d %5d %5d %5d %5d %5d %5d' 1 22 333 4095 0 17 2048 999)
expected=$(printf '%s\n%s\n%s\n%s\n%s' "$line" "$line" "$line" "$line" "$line")
actual=$("$sim" --instant --values 1,22,333,4095,0,17,2048,999 --com 7 -- "$read_all" 7) || true
if [ "$actual" != "$expected" ]; then
    printf '%s printed:\n%s\nexpected:\n%s\n' "$what" "$actual" "$expected" >&2
    exit 1
fi
echo "$what read the simulator's values"
