#!/usr/bin/env bash
# The Windows program under Wine on a card pulled out mid-run (the FUSE file system fails every
# call with one error from some moment on): an error that says something of the file itself
# passes the file over in silence; any other is reported with the system's words, and fails the
# run, whether it comes at the folder's own open or at a later photo's. Then a saved photo copied
# onto the card at a picture's name while the run writes that picture: it is kept; and what a
# killed run left, whose reads fail: kept too, the failure reported. A card pulled
# out between a photo's length query and its type query (GetFileType failing) cannot be shown
# here: Wine answers the type from the handle alone, without asking the file system.
#   wine_card_test.sh FAULTY_FS WINE PROGRAM.exe PHOTO
# Exits 77, saying why, where FUSE cannot be mounted.
set -euo pipefail
faulty_fs=$1 wine=$2 program=$3 photo=$4
source "$(dirname "$0")/faulty_mount.sh"
require_fuse
top=$(mktemp -d)
trap 'unmount_fs; rm -rf "$top"' EXIT
mkdir -p "$top/mount"

# errno, whether it is the file's own, and its name for the trace.
cases="19:no:ENODEV 5:no:EIO 123:no:ENOMEDIUM 107:no:ENOTCONN 2:yes:ENOENT 13:yes:EACCES"
for case in $cases; do
    IFS=: read -r error own name <<<"$case"
    for after in 0 1; do
        rm -rf "$top/backing" && mkdir "$top/backing"
        for photo_name in a b c; do cp "$photo" "$top/backing/$photo_name"; done
        mount_fs "fail-with=$error,fail-after-opens=$after"
        status=0
        # On one worker, so that the card goes at the second photo's open, once the first is
        # saved: workers that read ahead could read the first whole before the second's open
        # pulls the card, and its save would then fail, rightly reported.
        WINEDEBUG=-all "$wine" "$program" -j 1 "Z:$top/mount" </dev/null >"$top/out" \
            2>"$top/err" || status=$?
        unmount_fs
        expected=1 words=yes
        if [ "$own" = yes ]; then expected=0 words=no; fi
        said=no
        if grep -q '^velmoria-photos: ' "$top/err"; then said=yes; fi
        if [ "$status" -ne "$expected" ] || [ "$said" != "$words" ]; then
            echo "FAIL: $name after $after opens: status $status, expected $expected:"
            cat "$top/out" "$top/err"
            exit 1
        fi
        if [ "$after" = 0 ] && [ "$own" = no ] &&
            ! grep -q '^velmoria-photos: could not list the whole folder' "$top/err"; then
            echo "FAIL: $name at the folder's open is not reported as the listing's failure:"
            cat "$top/err"
            exit 1
        fi
        echo "$name after $after opens: status $status"
    done
done

# The run is held in its first picture's write; a saved photo is copied in at that picture's
# name, which the listing showed free; the save must not replace it.
rm -rf "$top/backing" && mkdir "$top/backing"
cp "$photo" "$top/backing/a"
rm -f "$top/backing.release" "$top/backing.held"
mount_fs hold-temporary-writes
WINEDEBUG=-all "$wine" "$program" "Z:$top/mount" </dev/null >"$top/out" 2>"$top/err" &
tool_pid=$!
copied=no
while kill -0 "$tool_pid" 2>/dev/null; do
    if [ -e "$top/backing.held" ] && [ ! -e "$top/backing.release" ]; then
        if [ "$copied" = no ]; then cp "$photo" "$top/backing/a.bmp" && copied=yes; fi
        touch "$top/backing.release"
    fi
    sleep 0.01
done
status=0
wait "$tool_pid" || status=$?
unmount_fs
if [ "$copied" != yes ] || [ "$status" -ne 1 ] || ! cmp -s "$photo" "$top/backing/a.bmp" ||
    ! grep -q '^velmoria-photos: a saved photo has that name, and is kept' "$top/err"; then
    echo "FAIL: a saved photo copied in mid-run (copied: $copied, status $status):"
    cat "$top/out" "$top/err"
    exit 1
fi
echo "copied in mid-run: kept, status 1"

# What a killed run left on a failing card, whose reads fail: it may be a photo, so it stays as
# it is, and the failed read is reported.
rm -rf "$top/backing" && mkdir "$top/backing"
cp "$photo" "$top/backing/a"
left="$top/backing/.velmoria-photos-0123456789abcdef.tmp"
head -c 5000 /dev/zero >"$left"
mount_fs fail-temporary-reads
status=0
WINEDEBUG=-all "$wine" "$program" "Z:$top/mount" </dev/null >"$top/out" 2>"$top/err" || status=$?
unmount_fs
if [ "$status" -ne 1 ] || ! cmp -s <(head -c 5000 /dev/zero) "$left" ||
    [ ! -s "$top/backing/a.bmp" ] || ! grep -q '^velmoria-photos: ' "$top/err"; then
    echo "FAIL: a leftover that cannot be read (status $status):"
    ls -la "$top/backing"
    cat "$top/out" "$top/err"
    exit 1
fi
echo "a leftover that cannot be read: kept, status 1"
exit 0
