#!/usr/bin/env bash
# The static program converts the sample photos in a root that holds nothing but itself and the
# photos (no C library, no loader, no /dev), with the same pictures as outside it.
#   empty_root_test.sh PROGRAM EXAMPLES
set -euo pipefail
# A skip for want of what the test needs; a failure where scripts/check requires every test.
skip() {
    echo "skipped: $*"
    if [ -n "${VELMORIA_REQUIRE_ALL_TESTS:-}" ]; then exit 1; fi
    exit 77
}
program=$1 examples=$2
if [ "$(id -u)" != 0 ]; then skip "chroot needs root"; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/photos" "$work/outside"
cp "$program" "$work/root/velmoria-photos"
for photo in "$examples"/*; do
    case "$photo" in *.bmp) continue ;; esac  # pictures of an earlier run
    cp "$photo" "$work/root/photos/"
    cp "$photo" "$work/outside/"
done
chroot "$work/root" /velmoria-photos /photos </dev/null
"$program" "$work/outside" </dev/null >/dev/null
count=0
for picture in "$work/outside"/*.bmp; do
    cmp "$picture" "$work/root/photos/${picture##*/}"
    count=$((count + 1))
done
[ "$count" -gt 0 ] && [ "$(find "$work/root/photos" -name '*.bmp' | wc -l)" -eq "$count" ]
echo "$count pictures, the same in the empty root"
