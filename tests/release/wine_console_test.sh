#!/usr/bin/env bash
# The Windows program at a console under Wine, which gives one only on a terminal: here a
# pseudo-terminal of script's.
#   - the console gets its code page back after a run (the test fails, rather than skips, where
#     it has no console);
#   - a run at a console whose report goes to a file ends without waiting for a key, since its
#     prompt could not be seen;
#   - so does a run whose standard input is a pipe that stays open, its report on the console:
#     the command interpreter's pause would wait on the pipe for ever.
#   wine_console_test.sh WINE PROGRAM.exe CONVERTER_WIN_TEST.exe PHOTO
set -euo pipefail
wine=$1 program=$2 tests=$3 photo=$4
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
status=0
# Wine at times fails to start a program at all ("CreateProcess failed"), which says nothing of
# the program: such a start is told and tried again, twice at most.
at_console() { # seconds command...
    local seconds=$1 attempt result
    shift
    for attempt in 1 2 3; do
        result=0
        timeout "$seconds" script -qec "$*" /dev/null </dev/null >"$top/console" 2>&1 || result=$?
        grep -q "CreateProcess failed" "$top/console" || return "$result"
        echo "note: Wine did not start the program (attempt $attempt): $(head -c 200 "$top/console")"
    done
    return "$result"
}

VELMORIA_TEST_NEEDS_CONSOLE=1 WINEDEBUG=-all at_console 60 "$wine" "$tests" \
    --gtest_filter=ConverterWinTest.ConsoleGetsItsCodePageBack ||
    { echo "FAIL: the console's code page"; cat "$top/console"; status=1; }

mkdir "$top/photos"
cp "$photo" "$top/photos/photo"
if WINEDEBUG=-all at_console 20 "$wine" "$program" "Z:$top/photos" ">$top/report"; then
    grep -q "done. Saved to file" "$top/report" || { echo "FAIL: no report in the file"; status=1; }
else
    echo "FAIL: a run whose report goes to a file waited at the console (status $?)"
    cat "$top/console" "$top/report" 2>/dev/null
    status=1
fi
# The pipe from a process substitution, which the shell does not wait for. (Wine's console
# draws the report with cursor controls, so the picture tells that the run was made.)
rm -f "$top/photos/photo.bmp"
if ! WINEDEBUG=-all at_console 20 bash -c "'exec $wine $program Z:$top/photos < <(sleep 30)'"; then
    echo "FAIL: a run whose standard input is a pipe waited at the console"
    status=1
fi
[ -f "$top/photos/photo.bmp" ] || { echo "FAIL: the run with a pipe for input saved nothing"; status=1; }
exit "$status"
