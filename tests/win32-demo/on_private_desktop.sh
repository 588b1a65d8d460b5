#!/usr/bin/env bash
# on_private_desktop.sh WINE_RUN PREFIX PROGRAM [ARGS...]: runs a Windows test program under
# Wine in PREFIX on an X display of its own, then ends every Wine process left in the prefix
# (a demo that a failed test did not close would otherwise outlive it).
set -u
wine_run=$1 prefix=$2
shift 2
status=0
xvfb-run -a -s "-screen 0 1024x768x24" "$wine_run" "$prefix" "$@" || status=$?
WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
exit "$status"
