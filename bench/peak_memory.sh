#!/usr/bin/env bash
# Peak memory (GNU time's maximum resident set) of a first run over 100 photos and over LARGE,
# in a tmpfs folder, on one worker and on every core: how memory grows with the folder.
#
#   bench/peak_memory.sh PROGRAM [LARGE] [FOLDER_PARENT]     defaults: 10000 /dev/shm
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "$1")
large=${2:-10000}
parent=${3:-/dev/shm}
work=$(mktemp -d "$parent/velmoria-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'cores: %s\n' "$(nproc)"
for photos in 100 "$large"; do
    python3 bench/make_photos.py "$work/$photos" "$photos" >/dev/null
    for jobs in 1 "$(nproc)"; do
        rm -f "$work/$photos"/*.bmp
        kib=$(/usr/bin/time -f %M "$tool" -j "$jobs" "$work/$photos" 2>&1 </dev/null >/dev/null |
            tail -n 1)
        printf '%6d photos, -j %-3s peak %6.1f MiB\n' "$photos" "$jobs" "$(echo "$kib / 1024" | bc -l)"
    done
done
