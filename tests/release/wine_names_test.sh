#!/usr/bin/env bash
# The Windows program under Wine on a Linux folder whose names hold separators, legal on Linux:
# "..\outside" and "sub\inner" must not reach outside the folder (a photo named "outside" and
# the user's "outside.bmp" beside it, a subfolder "sub").
#   wine_names_test.sh WINE PROGRAM.exe PHOTO
set -euo pipefail
wine=$1 program=$2 photo=$3
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/folder/sub"
cp "$photo" "$top/folder/..\\outside"
cp "$photo" "$top/folder/sub\\inner"
cp "$photo" "$top/folder/plain"
cp "$photo" "$top/outside"
printf 'mine' >"$top/outside.bmp"
cp "$top/outside.bmp" "$top/mine"
WINEDEBUG=-all "$wine" "$program" "Z:$top/folder" </dev/null >"$top.out" 2>/dev/null || true
status=0
cmp -s "$top/mine" "$top/outside.bmp" || { echo "outside.bmp was replaced"; status=1; }
[ ! -e "$top/outside.bmp.bmp" ] || { echo "a picture was written outside the folder"; status=1; }
[ -z "$(ls -A "$top/folder/sub")" ] || { echo "a picture was written into sub"; status=1; }
[ -f "$top/folder/plain.bmp" ] || { echo "plain was not converted"; status=1; }
if grep -q 'outside\|inner' "$top.out"; then echo "reported:"; cat "$top.out"; status=1; fi
rm -f "$top.out"
exit "$status"
