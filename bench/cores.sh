#!/usr/bin/env bash
# Every core against one, and against what a user could run instead on every core, side by side
# in one run: PHOTOS photos in a tmpfs folder (so that no disk bounds it), ROUNDS alternating
# rounds, medians of the wall time, photos a second. The tool is the self-contained program that
# the downloads hold (scripts/build-opencv's static OpenCV), on every core, with -j 1 and on two
# cores (taskset), and the Debian-linked build on every core. The peers: Pillow on a
# multiprocessing.Pool of one process a core, ImageMagick's convert over xargs -P (one a core),
# mogrify with its own threads. And the machine's own limit for this work: one copy of the tool
# with -j 1 a core, each over its share of the photos in a folder of its own, all at once; and
# on two cores, held to one core against two copies held to one core each, so that the tool's
# two-core figure can be read against what two cores of this machine give at all.
# Prints the machine's cores and load. Needs Debian's imagemagick
# and python3-pil (run by /usr/bin/python3).
#
#   bench/cores.sh [BUILD_DIR] [PHOTOS] [ROUNDS] [FOLDER_PARENT]
#       defaults: build/bench 10000 3 /dev/shm (give a folder on a disk for the disk's figure)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
photos=${2:-10000}
rounds=${3:-3}
parent=${4:-/dev/shm}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORIA_BUILD_BENCH=ON \
    -DVELMORIA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmoria-photos >/dev/null
opencv=$(scripts/build-opencv linux)
cmake -S . -B "$build-static" -DCMAKE_BUILD_TYPE=Release -DVELMORIA_SELF_CONTAINED=ON \
    -DVELMORIA_BUILD_TESTS=OFF -DOpenCV_DIR="$opencv/lib/cmake/opencv4" >/dev/null
cmake --build "$build-static" -j "$(nproc)" --target velmoria-photos >/dev/null
tool=$(realpath "$build-static/velmoria-photos")
debian=$(realpath "$build/velmoria-photos")
cores=$(nproc)
work=$(mktemp -d "$parent/velmoria-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 bench/make_photos.py "$work/photos" "$photos" >/dev/null
# The same photos dealt out over one folder a core, and over two, for the copies.
deal() { # folder count
    local dealt=0 photo
    mkdir "$1"
    for core in $(seq "$2"); do mkdir "$1/$core"; done
    for photo in "$work/photos"/*; do
        ln "$photo" "$1/$((dealt % $2 + 1))/"
        dealt=$((dealt + 1))
    done
}
deal "$work/split" "$cores"
deal "$work/split2" 2
# The same raw input ImageMagick reads: the pixels at their offset.
im_raw=(-size 256x256+228 -depth 8)
im_scale=(-filter Catrom -resize '320x228!')
export IM_RAW="${im_raw[*]}" IM_SCALE="${im_scale[*]}"

declare -A commands=(
    [tool]="$tool \"\$1\""
    [tool-j1]="$tool -j 1 \"\$1\""
    [tool-copies]="for folder in \"\$1\"/*/; do $tool -j 1 \"\$folder\" & done; wait"
    [tool-1core]="taskset -c 0 $tool \"\$1\""
    [tool-2cores]="taskset -c 0,1 $tool \"\$1\""
    [copies-2cores]="taskset -c 0 $tool -j 1 \"\$1/1\" & taskset -c 1 $tool -j 1 \"\$1/2\" & wait"
    [tool-debian]="$debian \"\$1\""
    [pillow-pool]="/usr/bin/python3 bench/pillow_convert.py \"\$1\" $cores"
    [convert-xargs]="find \"\$1\" -type f -print0 | xargs -0 -P $cores -n 16 sh -c 'for f; do convert \$IM_RAW rgb:\"\$f\" \$IM_SCALE \"\$f.bmp\"; done' sh"
    [mogrify]="cd \"\$1\" && mogrify -format bmp \$IM_RAW \$IM_SCALE rgb:'*'"
)
order=(tool tool-j1 tool-copies tool-1core tool-2cores copies-2cores tool-debian pillow-pool convert-xargs mogrify)
# VELMORIA_BENCH_ONLY="tool tool-j1" times those alone.
if [ -n "${VELMORIA_BENCH_ONLY:-}" ]; then read -r -a order <<<"$VELMORIA_BENCH_ONLY"; fi
for name in "${order[@]}"; do : >"$work/$name.times"; done
for round in $(seq "$rounds"); do
    for name in "${order[@]}"; do
        source=photos
        [ "$name" = tool-copies ] && source=split
        [ "$name" = copies-2cores ] && source=split2
        rm -rf "$work/run" && cp -r "$work/$source" "$work/run"
        start=$(date +%s.%N)
        bash -c "${commands[$name]}" sh "$work/run" </dev/null >/dev/null 2>&1 ||
            { echo "failed: $name" >&2; exit 1; }
        end=$(date +%s.%N)
        echo "$end - $start" | bc >>"$work/$name.times"
        [ "$round" = 1 ] && find "$work/run" -name '*.bmp' | wc -l >"$work/$name.count"
    done
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'cores: %s, load before: %s, photos: %s in %s, rounds: %s\n' "$cores" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$photos" "$parent" "$rounds"
tool_time=$(median "$work/tool.times")
for name in "${order[@]}"; do
    t=$(median "$work/$name.times")
    printf '%-14s %8.3f s  %8.0f photos/s  %6.2f x the tool'"'"'s time  (%s pictures)\n' "$name" "$t" \
        "$(echo "$photos / $t" | bc -l)" "$(echo "$t / $tool_time" | bc -l)" "$(cat "$work/$name.count")"
done
