#!/usr/bin/env bash
# wine_run_test.sh WINE_RUN: wine-run starts again a program that Wine could
# not start at all, keeps Wine's words about it off the program's standard
# output, and never starts again a program that ran and failed. A stand-in for
# wine on PATH plays each case: one line of what each start does.
set -eu
wine_run=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/bin" "$dir/prefix/drive_c/windows/Fonts"
touch "$dir/prefix.ready" "$dir/prefix/drive_c/windows/Fonts/sserife.fon"
mkfifo "$dir/err.pipe"
cat >"$dir/bin/wine" <<'WINE'
#!/usr/bin/env bash
n=$(($(cat "$STARTS" 2>/dev/null || echo 0) + 1))
echo "$n" >"$STARTS"
case $(sed -n "${n}p" "$PLAY") in
never)
    printf 'Application could not be started, or no application associated with the specified file.\nShellExecuteEx failed: Internal error.\n\n'
    exit 1 ;;
reset)
    echo "wine client error:0: recvmsg: Connection reset by peer" >&2
    exit 1 ;;
fails)
    echo "Application 3: no such converter"
    echo "qm384: COM43: no QM384 reply" >&2
    exit 3 ;;
ran)
    printf 'ch1,ch2\n1021,2047'
    echo "a word on standard error" >&2
    exit 0 ;;
esac
WINE
chmod +x "$dir/bin/wine"
export PATH="$dir/bin:$PATH" WINE_FONTS="$dir/prefix/drive_c/windows/Fonts" STARTS="$dir/starts" PLAY="$dir/play"

failed=0
# what each start does | starts | exit status | standard output | a part of standard error
while IFS='|' read -r play starts status out err; do
    printf '%s\n' $play >"$PLAY"
    rm -f "$STARTS"
    # Its outputs pass through processes wine-run does not wait for; the
    # standard error read to its end is the sign that they have ended.
    { "$wine_run" "$dir/prefix" program.exe </dev/null >"$dir/out" && echo 0 || echo $?; } 2>"$dir/err.pipe" >"$dir/status" &
    cat "$dir/err.pipe" >"$dir/err"
    wait
    got_status=$(cat "$dir/status")
    got_out=$(cat "$dir/out"; echo .)
    want_out=$(printf "$out"; echo .)
    if [ "$(cat "$STARTS")" != "$starts" ] || [ "$got_status" != "$status" ] ||
       [ "$got_out" != "$want_out" ] || ! grep -q "$err" "$dir/err"; then
        echo "FAILED: $play: started $(cat "$STARTS") times (want $starts), status $got_status (want $status)"
        echo "  standard output: $(cat "$dir/out")"
        echo "  standard error: $(cat "$dir/err")"
        failed=1
    fi
done <<'CASES'
ran|1|0|ch1,ch2\n1021,2047|a word on standard error
never ran|2|0|ch1,ch2\n1021,2047|ShellExecuteEx failed
reset never ran|3|0|ch1,ch2\n1021,2047|Connection reset by peer
never never never|3|1||ShellExecuteEx failed
fails ran|1|3|Application 3: no such converter\n|no QM384 reply
never fails|2|3|Application 3: no such converter\n|no QM384 reply
CASES
exit $failed
