#!/usr/bin/env bash
# Instructions a picture of our bicubic scaling against the library's (cv::resize, after its
# channel swap), as callgrind counts them (the same from run to run): runs over SMALL and LARGE
# photos, the difference divided by the photos between them, so that start-up drops out.
#
#   bench/scale_instructions.sh [BUILD_DIR] [SMALL] [LARGE]     defaults: build/bench 10 30
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
small=${2:-10}
large=${3:-30}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORIA_BUILD_BENCH=ON \
    -DVELMORIA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target velmoria-scale >/dev/null
count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\)$/\1/p'
}
per_picture() { # kind
    local a b
    a=$(count "$build/velmoria-scale" "$1" "$small")
    b=$(count "$build/velmoria-scale" "$1" "$large")
    echo $(((b - a) / (large - small)))
}
library=$(per_picture library)
for kind in library sse2 avx2; do
    if ! "$build/velmoria-scale" "$kind" 0 2>/dev/null; then
        printf '%s: not run by this processor\n' "$kind"
        continue
    fi
    n=$(per_picture "$kind")
    printf '%s: %d instructions a picture, %s of the library'\''s %d\n' "$kind" "$n" \
        "$(awk -v n="$n" -v l="$library" 'BEGIN { printf "%.3f", n / l }')" "$library"
done
