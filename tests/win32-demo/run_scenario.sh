#!/usr/bin/env bash
# run_scenario.sh WINE_RUN PREFIX SIM BIN_DIR SCENARIO [--sim SIMULATOR OPTIONS...]
#
# Runs one scenario of qm384_demo_inspect.exe under Wine in PREFIX, on the X display it is
# given. With --sim, qm384-sim first serves the scenario's port through a dosdevices link, and
# the inspector gets the same options so that it expects what the simulator sends. When the
# inspector asks for a screenshot, the window goes to $QM384_SCREENSHOT.
set -euo pipefail
wine_run=$1 prefix=$2 sim=$3 bin=$4 scenario=$5
shift 5
export WINEPREFIX=$prefix WINEDEBUG=-all

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# The link goes into the prefix, so the prefix has to be there first.
"$wine_run" "$prefix" cmd /c exit 0

# Wine links COM1, COM2, ... to the machine's own serial devices each time it starts; a port
# well above them is left alone.
machine_ports=$(find /dev -maxdepth 1 \( -name 'ttyS*' -o -name 'ttyUSB*' -o -name 'ttyACM*' \) | wc -l)
port=$((machine_ports + 20))

sim_options=()
if [ "${1:-}" = --sim ]; then
    shift
    sim_options=("$@")
    [ -x "$sim" ] || { echo "no qm384-sim at $sim: build the linux preset first" >&2; exit 1; }
    mkfifo "$work/ready"
    "$sim" --instant --link "$prefix/dosdevices/com$port" "${sim_options[@]}" >"$work/ready" &
    sim_pid=$!
    read -r _device <"$work/ready" # printed once it serves
fi

coproc inspector { "$wine_run" "$prefix" "$bin/qm384_demo_inspect.exe" "$scenario" \
    --port "$port" "${sim_options[@]}" 2>&1; }
inspector_pid=$inspector_PID
while IFS= read -r line <&"${inspector[0]}"; do
    line=${line%$'\r'}
    if [[ $line == screenshot\ * ]]; then
        read -r _ left top width height <<<"$line"
        import -window root -crop "${width}x${height}+${left}+${top}" +repage "$QM384_SCREENSHOT"
        echo "screenshot $QM384_SCREENSHOT"
        echo taken >&"${inspector[1]}"
    else
        echo "$line"
    fi
done
wait "$inspector_pid"
