#!/usr/bin/env bash
# The .deb installs with apt-get as exactly one package into a minimal Debian root, and its
# program converts the sample photos there into the same pictures as the tarball's program.
#   deb_root_test.sh DEB TARBALL EXAMPLES bookworm|trixie
# Exits 77, saying why, where the root cannot be made (no debootstrap, no archive).
set -euo pipefail
# A skip for want of what the test needs; a failure where scripts/check requires every test.
skip() {
    echo "skipped: $*"
    if [ -n "${VELMORIA_REQUIRE_ALL_TESTS:-}" ]; then exit 1; fi
    exit 77
}
deb=$(realpath "$1") tarball=$(realpath "$2") examples=$(realpath "$3") suite=$4
cd "$(dirname "$0")/../.."
if [ "$(id -u)" != 0 ]; then skip "installing into a root needs root"; fi
status=0
base=$(scripts/make-root "$suite") || status=$?
if [ "$status" -eq 3 ]; then skip "no $suite root (see above)"; fi
[ "$status" -eq 0 ]

# The cached root stays as it was: the test works on an overlay of it.
work=$(mktemp -d)
root=$work/root
cleanup() {
    for mount in "$root/dev" "$root/proc" "$root"; do
        mountpoint -q "$mount" && umount -l "$mount"
    done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$root" "$work/upper" "$work/work" "$work/tarball"
mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/work" "$root"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"

before=$(chroot "$root" dpkg-query -W -f '${Package}\n' | sort)
cp "$deb" "$root/tmp/"
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "/tmp/${deb##*/}" </dev/null
after=$(chroot "$root" dpkg-query -W -f '${Package}\n' | sort)
added=$(comm -13 <(echo "$before") <(echo "$after"))
if [ "$added" != velmoria-photos ]; then
    echo "apt-get installed more than the one package:" $added
    exit 1
fi

# The desktop entry and its icons, for the menu and for dropping folders on.
for file in usr/share/applications/velmoria-photos.desktop \
    usr/share/icons/hicolor/48x48/apps/velmoria-photos.png \
    usr/share/icons/hicolor/256x256/apps/velmoria-photos.png; do
    [ -f "$root/$file" ] || { echo "the package did not install /$file"; exit 1; }
done

mkdir -p "$root/tmp/photos" "$work/photos"
for photo in "$examples"/*; do
    case "$photo" in *.bmp) continue ;; esac  # pictures of an earlier run
    cp "$photo" "$root/tmp/photos/"
    cp "$photo" "$work/photos/"
done
chroot "$root" velmoria-photos /tmp/photos </dev/null
tar -xzf "$tarball" -C "$work/tarball"
"$work"/tarball/*/velmoria-photos "$work/photos" </dev/null >/dev/null
count=0
for picture in "$work"/photos/*.bmp; do
    cmp "$picture" "$root/tmp/photos/${picture##*/}"
    count=$((count + 1))
done
[ "$count" -gt 0 ]
echo "$suite: one package installed; $count pictures the same as the tarball's"
