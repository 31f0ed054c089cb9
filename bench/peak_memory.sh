#!/usr/bin/env bash
# Peak memory (GNU time's maximum resident set) of a first run over 100 photos and over LARGE,
# in a tmpfs folder, on one worker and on every core: how memory grows with the folder. The large
# folder's photos are hard links to the 100 (the bookkeeping is a name's, and 50,000 distinct
# photos would take 10 GB); their pictures are files of their own, 219 kB each: give a folder on
# a disk for 50,000.
#
# Each figure is the median of ROUNDS runs, the four kinds of run alternated: a run on many
# workers peaks where its pictures in flight do, which varies from run to run.
#
#   bench/peak_memory.sh PROGRAM [LARGE] [FOLDER_PARENT] [ROUNDS]   defaults: 10000 /dev/shm 3
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "$1")
large=${2:-10000}
parent=${3:-/dev/shm}
rounds=${4:-3}
work=$(mktemp -d "$parent/velmoria-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'cores: %s\n' "$(nproc)"
python3 bench/make_photos.py "$work/100" 100 >/dev/null
mkdir -p "$work/$large"
python3 - "$work/100" "$work/$large" "$large" <<'LINKS'
import os, sys
source, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
photos = sorted(os.listdir(source))
for i in range(count):
    os.link(os.path.join(source, photos[i % len(photos)]), os.path.join(folder, f"photo{i:05d}"))
LINKS
declare -A peaks
for ((round = 0; round < rounds; ++round)); do
    for photos in 100 "$large"; do
        for jobs in 1 "$(nproc)"; do
            find "$work/$photos" -name "*.bmp" -delete
            kib=$(/usr/bin/time -f %M "$tool" -j "$jobs" "$work/$photos" 2>&1 </dev/null \
                >/dev/null | tail -n 1)
            peaks[$photos,$jobs]+="$kib "
        done
    done
done
for photos in 100 "$large"; do
    for jobs in 1 "$(nproc)"; do
        # shellcheck disable=SC2086 # the peaks, one word each
        median=$(printf '%s\n' ${peaks[$photos,$jobs]} | sort -n | awk '{ v[NR] = $1 }
            END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
        printf '%6d photos, -j %-3s peak %6.1f MiB (median of %d: %s KiB)\n' "$photos" "$jobs" \
            "$(echo "$median / 1024" | bc -l)" "$rounds" "${peaks[$photos,$jobs]% }"
    done
done
