#!/usr/bin/env bash
# What a second run over unchanged photos reads from the medium, against what the photos and
# their pictures hold: PHOTOS photos on a fresh ext4 file system in a loop device (as a card), a
# first run, the file system mounted afresh (nothing of it cached), a second run, and the
# sectors the device read meanwhile (/sys/block/loopN/stat), which do not depend on the machine's
# load. Run as root.
#
#   bench/second_run_reads.sh [PROGRAM] [PHOTOS]     defaults: build/bench/velmoria-photos 1000
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/bench/velmoria-photos}")
photos=${2:-1000}
work=$(mktemp -d)
mounted=""
cleanup() {
    if [ -n "$mounted" ]; then umount "$work/card" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
python3 bench/make_photos.py "$work/photos" "$photos" >/dev/null
# Room for the photos and their pictures, twice over.
truncate -s "$((photos * 1024 * 1024 + 64 * 1024 * 1024))" "$work/card.img"
mkfs.ext4 -q "$work/card.img"
mkdir "$work/card"
mount -o loop "$work/card.img" "$work/card" && mounted=yes
cp -r "$work/photos" "$work/card/photos"
"$tool" "$work/card/photos" </dev/null >/dev/null
umount "$work/card" && mounted=""
mount -o loop "$work/card.img" "$work/card" && mounted=yes
device=$(findmnt -n -o SOURCE "$work/card")
stat=/sys/block/${device#/dev/}/stat
before=$(awk '{ print $3 }' "$stat")
"$tool" "$work/card/photos" </dev/null >/dev/null
after=$(awk '{ print $3 }' "$stat")
held=$(find "$work/card/photos" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
read_bytes=$(((after - before) * 512))
printf 'second run over %d photos: %d bytes read, the photos and pictures hold %d: %s\n' \
    "$photos" "$read_bytes" "$held" "$(awk -v r="$read_bytes" -v h="$held" 'BEGIN { printf "%.3f", r / h }')"
