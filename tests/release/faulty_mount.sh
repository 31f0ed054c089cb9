# Sourced by the Wine tests that run the Windows program on the FUSE file system of
# tests/faulty_fs.cpp: set faulty_fs (its program) and top (a scratch folder with backing/ and
# mount/ in it) first. A skip for want of what the tests need is a failure where scripts/check
# requires every test.

skip() {
    echo "skipped: $*"
    if [ -n "${VELMORIA_REQUIRE_ALL_TESTS:-}" ]; then exit 1; fi
    exit 77
}

require_fuse() {
    if [ "$(id -u)" != 0 ] || [ ! -w /dev/fuse ]; then skip "mounting FUSE needs root and /dev/fuse"; fi
}

# The table of mounts tells, where the mount's own status may fail (a card pulled out).
mounted() { grep -q " $top/mount fuse" /proc/self/mounts; }

fs_pid=
mount_fs() { # mode[,mode...]
    "$faulty_fs" "$top/backing" "$top/mount" "$1" >/dev/null 2>&1 &
    fs_pid=$!
    for _ in $(seq 100); do mounted && return 0; sleep 0.05; done
    skip "the FUSE file system did not mount"
}

unmount_fs() {
    if [ -n "$fs_pid" ]; then kill "$fs_pid" 2>/dev/null || true; wait "$fs_pid" 2>/dev/null || true; fi
    fs_pid=
    if mounted; then umount -l "$top/mount"; fi
}
