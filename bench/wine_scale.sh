#!/usr/bin/env bash
# The Windows program under Wine against the Linux program on the same photos: wall time of a
# first run over N photos (each run on a fresh copy, the programs alternating, the median of
# ROUNDS), and how many times each lists the folder (getdents64 calls, counted with strace: the
# deterministic measure of Wine's cost, which scans the folder for every name it cannot find).
#
#   bench/wine_scale.sh WINDOWS_EXE LINUX_PROGRAM [N [ROUNDS]]
# Needs Wine (wine64), strace and python3.
set -euo pipefail
windows=$(realpath "$1") linux=$(realpath "$2") count=${3:-2500} rounds=${4:-3}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=${WINEPREFIX:-$work/prefix} WINEDEBUG=-all
python3 bench/make_photos.py "$work/photos" "$count" >/dev/null
"$wine" "$windows" --version >/dev/null 2>&1 || true  # a new prefix is made outside the timing

fresh() { rm -rf "$work/run" && cp -r "$work/photos" "$work/run"; }
seconds() { # command...
    local start end
    start=$(date +%s.%N)
    "$@" </dev/null >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v start="$start" -v end="$end" 'BEGIN { printf "%.3f\n", end - start }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: >"$work/windows.times"
: >"$work/linux.times"
for _ in $(seq "$rounds"); do
    fresh && seconds "$wine" "$windows" "Z:$work/run" >>"$work/windows.times"
    fresh && seconds "$linux" "$work/run" >>"$work/linux.times"
done
listings() { # command...: the getdents64 calls of one first run
    fresh
    strace -f -c -e trace=getdents64 -o "$work/strace" "$@" </dev/null >/dev/null 2>&1 || true
    awk '$NF == "getdents64" { print $4 }' "$work/strace"
}
echo "$count photos, first runs, median of $rounds alternating rounds"
printf '%-28s %10s %12s\n' program "wall s" getdents64
printf '%-28s %10.2f %12s\n' "Windows program under Wine" "$(median <"$work/windows.times")" \
    "$(listings "$wine" "$windows" "Z:$work/run")"
printf '%-28s %10.2f %12s\n' "Linux program" "$(median <"$work/linux.times")" \
    "$(listings "$linux" "$work/run")"
