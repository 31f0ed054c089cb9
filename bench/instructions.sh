#!/usr/bin/env bash
# Instructions per photo, velmoria-photos against the floor (bench/floor.cpp): the instructions
# that valgrind counts (on one worker the same from run to run, whatever else the machine does)
# in first runs over folders of SMALL and LARGE photos, the difference divided by the photos
# between them, so that start-up drops out. Prints both counts and their ratio; also for a
# second run, where every picture is already there, and a second run over similar photos (each
# differs from the others in a small region only, so that the earlier pictures agree in the
# sampled bytes).
#
#   bench/instructions.sh [BUILD_DIR] [SMALL] [LARGE]     defaults: build/bench 50 150
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
# On many workers the count moves a little from run to run (about 1.5 %), with how the threads
# meet; VELMORIA_BENCH_JOBS=1 counts the tool on one, the same on every run.
jobs=()
if [ -n "${VELMORIA_BENCH_JOBS:-}" ]; then jobs=(-j "$VELMORIA_BENCH_JOBS"); fi
small=${2:-50}
large=${3:-150}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORIA_BUILD_BENCH=ON \
    -DVELMORIA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmoria-photos velmoria-floor >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in "$small" "$large"; do
    python3 bench/make_photos.py "$work/photos-$n" "$n"
    python3 bench/make_photos.py --similar "$work/similar-$n" "$n"
done

# The instructions a command executes, as callgrind counts them.
count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" </dev/null 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\)$/\1/p'
}
# Per photo: a fresh copy of each folder, or, for a second run, the copy left by a first run.
per_photo() { # second-run? photos command...
    local second=$1 photos=$2 totals=()
    shift 2
    for n in "$small" "$large"; do
        rm -rf "$work/run" && cp -r "$work/$photos-$n" "$work/run"
        if [ "$second" = yes ]; then "$@" "$work/run" </dev/null >/dev/null; fi
        totals+=("$(count "$@" "$work/run")")
    done
    echo $(((totals[1] - totals[0]) / (large - small)))
}
for run in first second similar; do
    second=yes photos=photos
    [ "$run" = first ] && second=no
    [ "$run" = similar ] && photos=similar
    tool=$(per_photo "$second" "$photos" "$build/velmoria-photos" "${jobs[@]}")
    floor=$(per_photo "$second" "$photos" "$build/velmoria-floor")
    printf '%s runs: %d instructions a photo against the floor'\''s %d: %s\n' "$run" "$tool" \
        "$floor" "$(awk -v t="$tool" -v f="$floor" 'BEGIN { printf "%.4f", t / f }')"
done
