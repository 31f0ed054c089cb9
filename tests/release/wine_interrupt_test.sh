#!/usr/bin/env bash
# The Windows program under Wine, ended (as by taskkill /f) at the moment it holds a temporary
# file: the file goes with it. The FUSE file system holds the program in its first write to the
# temporary file, so the moment is certain.
#   wine_interrupt_test.sh FAULTY_FS WINE PROGRAM.exe PHOTO
# Exits 77, saying why, where FUSE cannot be mounted.
set -euo pipefail
faulty_fs=$1 wine=$2 program=$3 photo=$4
if [ "$(id -u)" != 0 ] || [ ! -w /dev/fuse ]; then
    echo "skipped: mounting FUSE needs root and /dev/fuse"
    exit 77
fi
top=$(mktemp -d)
fs_pid= tool_pid=
cleanup() {
    touch "$top/backing.release"
    if [ -n "$tool_pid" ]; then kill -9 "$tool_pid" 2>/dev/null || true; fi
    if [ -n "$fs_pid" ]; then kill "$fs_pid" 2>/dev/null || true; wait "$fs_pid" 2>/dev/null || true; fi
    if mountpoint -q "$top/mount"; then umount -l "$top/mount"; fi
    rm -rf "$top"
}
trap cleanup EXIT
mkdir -p "$top/backing" "$top/mount"
cp "$photo" "$top/backing/photo"
"$faulty_fs" "$top/backing" "$top/mount" hold-first-temporary-write >/dev/null 2>&1 &
fs_pid=$!
for _ in $(seq 100); do mountpoint -q "$top/mount" && break; sleep 0.05; done
mountpoint -q "$top/mount" || { echo "skipped: the FUSE file system did not mount"; exit 77; }

WINEDEBUG=-all "$wine" "$program" "Z:$top/mount" </dev/null >/dev/null 2>&1 &
tool_pid=$!
held=
for _ in $(seq 1000); do
    if compgen -G "$top/backing/.velmoria-photos-*" >/dev/null; then held=yes; break; fi
    sleep 0.01
done
[ -n "$held" ] || { echo "FAIL: the program never made its temporary file"; exit 1; }
sleep 0.2  # into the held write
# Killed in the held write, it ends once the write is let go.
kill -9 "$tool_pid"
touch "$top/backing.release"
wait "$tool_pid" 2>/dev/null || true
tool_pid=
# The Wine server closes the ended program's handles, and the marked file goes with them.
for _ in $(seq 100); do
    compgen -G "$top/backing/.velmoria-photos-*" >/dev/null || break
    sleep 0.05
done
if compgen -G "$top/backing/.velmoria-photos-*" >/dev/null; then
    echo "FAIL: a temporary file was left:" "$top"/backing/.velmoria-photos-*
    exit 1
fi
echo "no temporary file left"
exit 0
