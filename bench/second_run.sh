#!/usr/bin/env bash
# What a second run over unchanged photos costs against the first, side by side in one run: the
# bytes the tool hands to write(2) for pictures (every write but the report's, counted by strace,
# the same from run to run), and the wall and system time of each run (medians of ROUNDS fresh
# pairs, which depend on the machine's load, so compare them only within one run).
#
#   bench/second_run.sh [BUILD_DIR] [PHOTOS] [ROUNDS]     defaults: build/bench 1000 5
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
photos=${2:-1000}
rounds=${3:-5}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORIA_BUILD_BENCH=ON \
    -DVELMORIA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmoria-photos >/dev/null
tool="$build/velmoria-photos"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_photos.py "$work/photos" "$photos"

# The bytes written to anything but standard output and standard error.
picture_bytes() { # folder
    strace -f -qq -e trace=write,pwrite64,writev -o "$work/trace" "$tool" "$1" </dev/null >/dev/null
    awk -F'[(,]' '$2 > 2 { n = $NF; sub(/.*= /, "", n); total += n } END { print total + 0 }' \
        "$work/trace"
}
# Wall and system seconds of one run, as "wall system".
timed() { # folder
    local TIMEFORMAT='%R %S'
    { time "$tool" "$1" </dev/null >/dev/null 2>&1; } 2>&1
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

rm -rf "$work/run" && cp -r "$work/photos" "$work/run"
first_bytes=$(picture_bytes "$work/run")
second_bytes=$(picture_bytes "$work/run")
: >"$work/first" && : >"$work/second"
for _ in $(seq "$rounds"); do
    rm -rf "$work/run" && cp -r "$work/photos" "$work/run"
    sync
    timed "$work/run" >>"$work/first"
    timed "$work/run" >>"$work/second"
done
printf 'picture bytes written, %d photos: first run %d, second run %d\n' "$photos" \
    "$first_bytes" "$second_bytes"
for run in first second; do
    printf '%s run, median of %d: %s s wall, %s s system\n' "$run" "$rounds" \
        "$(cut -d' ' -f1 "$work/$run" | median)" "$(cut -d' ' -f2 "$work/$run" | median)"
done
