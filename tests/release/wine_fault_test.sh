#!/usr/bin/env bash
# The Windows program under Wine while a Linux process shortens and rewrites its photos: a read
# that faults in a mapped view must neither crash the program nor fail the run.
#   wine_fault_test.sh WINE PROGRAM.exe PHOTO
set -euo pipefail
wine=$1
program=$2
photo=$3
dir=$(mktemp -d)
mutator=
cleanup() {
    if [ -n "$mutator" ]; then
        kill "$mutator" 2>/dev/null || true
        wait "$mutator" 2>/dev/null || true
    fi
    rm -rf "$dir" "$dir.out" "$dir.err"
}
trap cleanup EXIT
for i in $(seq 1 60); do cp "$photo" "$dir/$i"; done

# A first run sets up the Wine prefix if it is new, which Wine reports on standard error.
WINEDEBUG=-all "$wine" "$program" "Z:$dir" </dev/null >/dev/null 2>&1 || true

# Cuts photos short and writes them back, until the test ends.
(
    while :; do
        for i in $(seq 1 60); do
            truncate -s $((RANDOM * 4)) "$dir/$i"
            cp "$photo" "$dir/$i"
        done
    done
) &
mutator=$!

end=$((SECONDS + 8))
runs=0
while [ $SECONDS -lt $end ]; do
    status=0
    WINEDEBUG=-all "$wine" "$program" "Z:$dir" </dev/null >"$dir.out" 2>"$dir.err" || status=$?
    if [ "$status" -ne 0 ] || [ -s "$dir.err" ]; then
        echo "run $runs ended with status $status:" >&2
        cat "$dir.err" >&2
        rm -f "$dir.out" "$dir.err"
        exit 1
    fi
    runs=$((runs + 1))
done
rm -f "$dir.out" "$dir.err"
echo "$runs runs, none crashed"
