#!/usr/bin/env bash
# The Windows program under Wine, ended (as by taskkill /f) at the moment it holds a temporary
# file: the file goes with it. The FUSE file system holds the program in each first write to a
# temporary file, and says so, so the moment is certain. Then: Ctrl-C, which ends the run between
# photos; a file system that refuses to write a marked temporary file, which still gets every
# picture, and marks the next one; and a temporary file that a run killed before it could mark
# it left, which the next run removes.
#   wine_interrupt_test.sh FAULTY_FS WINE PROGRAM.exe PHOTO
# Exits 77, saying why, where FUSE cannot be mounted.
set -euo pipefail
faulty_fs=$1 wine=$2 program=$3 photo=$4
source "$(dirname "$0")/faulty_mount.sh"
require_fuse
top=$(mktemp -d)
tool_pid=
cleanup() {
    touch "$top/backing.release"
    if [ -n "$tool_pid" ]; then kill -9 "$tool_pid" 2>/dev/null || true; fi
    unmount_fs
    rm -rf "$top"
}
trap cleanup EXIT
mkdir -p "$top/backing" "$top/mount"

no_temporary_left() {
    # The Wine server closes an ended program's handles, and a marked file goes with them.
    for _ in $(seq 100); do
        compgen -G "$top/backing/.velmoria-photos-*" >/dev/null || return 0
        sleep 0.05
    done
    echo "FAIL: a temporary file was left:" "$top"/backing/.velmoria-photos-*
    exit 1
}

# Runs the program over the mount, letting each held write go once it is seen, and sends it the
# signal at the hold numbered at. Sets holds and run_status. (Bash's word on a killed job goes
# nowhere.)
run_releasing_holds() { # signal at
    rm -f "$top/backing.release"
    WINEDEBUG=-all "$wine" "$program" "Z:$top/mount" </dev/null >"$top/out" 2>&1 &
    tool_pid=$!
    holds=0
    {
        while kill -0 "$tool_pid" 2>/dev/null; do
            if [ -e "$top/backing.held" ] && [ ! -e "$top/backing.release" ]; then
                holds=$((holds + 1))
                if [ "$holds" -eq "$2" ]; then kill "-$1" "$tool_pid"; fi
                touch "$top/backing.release"
            fi
            sleep 0.01
        done
        run_status=0
        wait "$tool_pid" || run_status=$?
    } 2>/dev/null
    tool_pid=
}

# The photo's picture, as an undisturbed run makes it.
mkdir -p "$top/reference"
cp "$photo" "$top/reference/photo"
WINEDEBUG=-all "$wine" "$program" "Z:$top/reference" </dev/null >/dev/null 2>&1

# Killed (taskkill /f): the temporary file goes with the program.
cp "$photo" "$top/backing/photo"
mount_fs hold-temporary-writes
run_releasing_holds KILL 1
no_temporary_left
echo "killed: no temporary file left"

# Ctrl-C (Wine passes SIGINT on as CTRL_C_EVENT): the save in hand is finished, the run stops
# between photos, and ends with the status of a run ended by Ctrl-C (0xC000013A, of which 0x3A
# remains). Wine hands the event to a handler thread of its own some time after the signal, so
# the run may begin another photo first: every temporary file's first write is held, and each
# hold let go only once it is seen, until the run ends. A run that never stops converts them all.
unmount_fs
rm -f "$top"/backing/*
photos="a b c d e f"
for photo_name in $photos; do cp "$photo" "$top/backing/$photo_name"; done
mount_fs hold-temporary-writes
run_releasing_holds INT 1
no_temporary_left
pictures=$(compgen -G "$top/backing/*.bmp" | wc -l)
if [ "$run_status" -ne 58 ] || [ "$pictures" -lt 1 ] || [ "$pictures" -ge 6 ]; then
    echo "FAIL: after Ctrl-C, status $run_status and $pictures of 6 pictures (58 and fewer expected):"
    cat "$top/out"
    exit 1
fi
for picture in "$top"/backing/*.bmp; do
    cmp -s "$picture" "$top/reference/photo.bmp" ||
        { echo "FAIL: the picture $picture saved after Ctrl-C is not the photo's"; exit 1; }
done
echo "Ctrl-C: the save in hand finished, the run stopped after $pictures of 6, status 58"

# A file system that refuses to write a temporary file once it is marked for deletion, as a
# share's server may: the picture is saved through an unmarked one, and none is left.
unmount_fs
rm -f "$top"/backing/* "$top"/backing/.velmoria-photos-*
for photo_name in a b; do cp "$photo" "$top/backing/$photo_name"; done
mount_fs refuse-first-temporary-write
WINEDEBUG=-all "$wine" "$program" "Z:$top/mount" </dev/null >"$top/out" 2>&1 ||
    { echo "FAIL: a refused write to the marked file failed the run:"; cat "$top/out"; exit 1; }
for photo_name in a b; do
    cmp -s "$top/backing/$photo_name.bmp" "$top/reference/photo.bmp" ||
        { echo "FAIL: no picture for $photo_name"; exit 1; }
done
no_temporary_left
echo "refused once marked: saved unmarked, none left"

# After such a refusal, the next file is marked again: killed (taskkill /f) while it writes the
# second photo's temporary file, the run leaves nothing. Each first write is held until seen:
# the refused marked one, its unmarked rewrite, then the second photo's, where the kill comes.
unmount_fs
rm -f "$top"/backing/* "$top"/backing/.velmoria-photos-*
for photo_name in a b; do cp "$photo" "$top/backing/$photo_name"; done
mount_fs refuse-first-temporary-write,hold-temporary-writes
run_releasing_holds KILL 3
[ "$holds" -eq 3 ] || { echo "FAIL: the run made $holds temporary files, not 3:"; cat "$top/out"; exit 1; }
no_temporary_left
echo "refused once marked, then killed: the next file was marked, none left"

# Killed between creating its temporary file and marking it: the next run removes what is left,
# since no live run holds it.
unmount_fs
rm -f "$top"/backing/* "$top"/backing/.velmoria-photos-*
cp "$photo" "$top/backing/photo"
abandoned="$top/backing/.velmoria-photos-0123456789abcdef.tmp"
: >"$abandoned"
WINEDEBUG=-all "$wine" "$program" "Z:$top/backing" </dev/null >"$top/out" 2>&1 ||
    { echo "FAIL: the run beside an abandoned temporary file failed:"; cat "$top/out"; exit 1; }
[ ! -e "$abandoned" ] || { echo "FAIL: the abandoned temporary file was left"; exit 1; }
echo "abandoned: the next run removed it"

exit 0
