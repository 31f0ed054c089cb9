#!/usr/bin/env bash
# A slow medium: PHOTOS photos seen through a FUSE view (tests/faulty_fs.cpp) that gives reads
# 80 MB/s and writes 20 MB/s, one after another, as a cheap card does; a first run on every core
# against one with -j 1, ROUNDS alternating rounds, medians of the wall time. Reading in parallel
# must not cost the card time. The Debian-linked build (the medium bounds, not start-up). As root
# (FUSE's allow_other), with Debian's fuse3 and libfuse3-dev.
#
#   bench/slow_medium.sh [BUILD_DIR] [PHOTOS] [ROUNDS]     defaults: build/bench-card 1000 3
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench-card}
photos=${2:-1000}
rounds=${3:-3}
read_rate=80000000
write_rate=20000000
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORIA_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmoria-photos faulty_fs >/dev/null
tool=$(realpath "$build/velmoria-photos")
fs=$(realpath "$build/tests/faulty_fs")
work=$(mktemp -d /dev/shm/velmoria-card.XXXXXX)
mkdir "$work/backing" "$work/card"
python3 bench/make_photos.py "$work/backing" "$photos" >/dev/null
"$fs" "$work/backing" "$work/card" "read-rate=$read_rate,write-rate=$write_rate" &
fs_pid=$!
trap 'kill "$fs_pid" 2>/dev/null; wait "$fs_pid" 2>/dev/null; rm -rf "$work"' EXIT
until mountpoint -q "$work/card"; do
    kill -0 "$fs_pid" || { echo "the FUSE view did not start" >&2; exit 1; }
    sleep 0.05
done
: >"$work/every.times"
: >"$work/one.times"
for round in $(seq "$rounds"); do
    for name in every one; do
        find "$work/backing" -name '*.bmp' -delete
        jobs=()
        [ "$name" = one ] && jobs=(-j 1)
        start=$(date +%s.%N)
        "$tool" "${jobs[@]}" "$work/card" </dev/null >/dev/null
        end=$(date +%s.%N)
        echo "$end - $start" | bc >>"$work/$name.times"
        count=$(find "$work/backing" -name '*.bmp' | wc -l)
        [ "$count" = "$photos" ] || { echo "$name: $count pictures" >&2; exit 1; }
    done
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
every=$(median "$work/every.times")
one=$(median "$work/one.times")
printf 'cores: %s, load before: %s, photos: %s, rounds: %s, reads %s B/s, writes %s B/s\n' \
    "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$photos" "$rounds" "$read_rate" "$write_rate"
printf 'every core %8.3f s\n-j 1       %8.3f s\nevery core / -j 1: %.3f\n' "$every" "$one" \
    "$(echo "$every / $one" | bc -l)"
