#!/usr/bin/env bash
# The Windows program under Wine on Linux folders whose names Windows' own path rules would read
# otherwise: each photo must get its own picture, the same as a plainly named copy's.
#   - trailing dots and spaces, device names, characters Windows refuses, paths past 260;
#   - a saved photo N.bmp beside the photo N at a path past 260 is kept;
#   - "..\outside" and "sub\inner" (legal on Linux) never reach outside the folder.
#   wine_names_test.sh WINE PROGRAM.exe PHOTO
set -euo pipefail
wine=$1 program=$2 photo=$3
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
run() { WINEDEBUG=-all "$wine" "$program" "Z:$1" </dev/null 2>"$top/err" || true; }
status=0
fail() { echo "FAIL: $*"; status=1; }

# Photos that differ in one byte of their pixels, so that every picture is a different one.
variant() { # number, path
    cp "$photo" "$2"
    printf "\\x$(printf '%02x' $((17 * $1 % 256)))" |
        dd of="$2" bs=1 seek=$((228 + 3 * 256 * (8 * $1 + 4) + 300)) conv=notrunc status=none
}
long=$(printf 'l%.0s' $(seq 1 240))
names=("snap" "snap." "snap " "nul" "con" "aux" "prn" "com1" "lpt1" "nul.txt" "CON.dat"
    "a*b" "q?" "lt<gt>" "pi|pe" 'dq"x' "$long")
mkdir -p "$top/folder" "$top/reference"
for i in "${!names[@]}"; do
    variant "$i" "$top/folder/${names[$i]}"
    variant "$i" "$top/reference/$i"
done
run "$top/reference" >/dev/null
run "$top/folder" >"$top/out"
# The picture is the name followed by .bmp, but where the name holds a character no Windows name
# may (a*b), under its short name followed by .bmp: the report says which.
tr -d '\r' <"$top/out" >"$top/report"
for i in "${!names[@]}"; do
    saved=$(awk -v line="Converting filename: ${names[$i]}" '$0 == line { getline; print; exit }' \
        "$top/report")
    saved=${saved# done. Saved to file: Z:}
    picture=${saved//\\//}
    if [ -z "$saved" ]; then
        fail "'${names[$i]:0:20}' not reported done"
    elif [ ! -f "$picture" ]; then
        fail "no picture for '${names[$i]:0:20}'"
    elif ! cmp -s "$picture" "$top/reference/$i.bmp"; then
        fail "'${names[$i]:0:20}' got another photo's picture"
    fi
done
[ "$(grep -c 'done. Saved' "$top/out")" -eq "${#names[@]}" ] || fail "not every photo reported done"

# A folder whose own path passes 260 characters.
deep="$top/$(printf 'd%.0s' $(seq 1 120))/$(printf 'e%.0s' $(seq 1 120))/$(printf 'f%.0s' $(seq 1 40))"
mkdir -p "$deep"
variant 1 "$deep/photo"
run "$deep" >/dev/null
cmp -s "$deep/photo.bmp" "$top/reference/1.bmp" || fail "the photo in a folder past 260 characters"

# The photo N at a path of 257 characters beside the saved photo N.bmp (261): N.bmp stays.
near="$top/near"
mkdir -p "$near"
n=$(printf 'n%.0s' $(seq 1 $((257 - ${#near} - 3 - 1))))  # "Z:" and the separator count too
variant 2 "$near/$n"
variant 3 "$near/$n.bmp"
cp "$near/$n.bmp" "$top/kept"
run "$near" >/dev/null
cmp -s "$near/$n.bmp" "$top/kept" || fail "the saved photo N.bmp was replaced"
grep -q "failed. Could not save file" "$top/err" || fail "the kept N.bmp was not reported"

# Names that Wine finds without regard to case: two photos never share one picture; the second
# save fails, and the first picture stays.
mkdir -p "$top/pairs"
variant 4 "$top/pairs/Shot"
variant 5 "$top/pairs/shot"
for i in 4 5; do variant "$i" "$top/reference/$i"; done
run "$top/reference" >/dev/null
run "$top/pairs" >"$top/out"
tr -d '\r' <"$top/out" >"$top/report"
[ "$(grep -c 'done. Saved' "$top/report")" -eq 1 ] || fail "not one picture for the pair"
[ "$(grep -c 'failed. Could not save file' "$top/err")" -eq 1 ] || fail "no failure for the pair"
[ "$(compgen -G "$top/pairs/*.bmp" | wc -l)" -eq 1 ] || fail "not one picture for the pair"
picture=$(compgen -G "$top/pairs/*.bmp")
saved=$(sed -n 's/^ done. Saved to file: .*\\//p' "$top/report")
[ "${picture##*/}" = "$saved" ] || fail "the picture is not the one reported: ${picture##*/}"
cmp -s "$picture" "$top/reference/$([ "$saved" = Shot.bmp ] && echo 4 || echo 5).bmp" ||
    fail "$saved shows the other photo"

# Names that are no UTF-8: Wine lists both as "caf\uFFFD", a name that reaches one of them; it
# is converted once for each listing, and never fails.
mkdir -p "$top/bytes"
variant 6 "$top/bytes/caf"$'\xe9'
variant 7 "$top/bytes/caf"$'\xe8'
run "$top/bytes" >"$top/out"
[ "$(grep -c 'done. Saved' "$top/out")" -eq 2 ] || fail "the names that are no UTF-8 failed"
[ "$(compgen -G "$top/bytes/*.bmp" | wc -l)" -eq 1 ] || fail "not one picture for caf\uFFFD"

# A name that Windows refuses is reached by its short name only where that short name names it:
# beside "a*b", a photo whose long name is a*b's short name keeps its own picture, and a*b, which
# neither name reaches then, is passed over. "a:b", which Wine opens by its long name, is
# converted under that name.
mkdir -p "$top/short"
variant 8 "$top/short/a*b"
run "$top/short" >"$top/out"
short=$(tr -d '\r' <"$top/out" | sed -n 's/^ done. Saved to file: .*\\\(.*\)\.bmp$/\1/p')
if [ -z "$short" ] || [ "$short" = "a*b" ]; then fail "a*b was not saved under its short name"; fi
rm -f "$top/short/$short.bmp"
variant 9 "$top/short/$short"
variant 9 "$top/reference/9"
variant 10 "$top/short/a:b"
variant 10 "$top/reference/10"
run "$top/reference" >/dev/null
run "$top/short" >"$top/out"
tr -d '\r' <"$top/out" >"$top/report"
cmp -s "$top/short/$short.bmp" "$top/reference/9.bmp" || fail "$short got another photo's picture"
if grep -qxF 'Converting filename: a*b' "$top/report"; then fail "a*b reached through another name"; fi
cmp -s "$top/short/a:b.bmp" "$top/reference/10.bmp" || fail "a:b was not converted under its name"
grep -qxF " done. Saved to file: Z:$top/short\\a:b.bmp" "$top/report" ||
    fail "a:b not reported under its name"

# Names that hold separators, as Wine lists a Linux name with a backslash. (NT itself refuses
# ".." in a name relative to the folder's handle.)
mkdir -p "$top/seps/sub"
cp "$photo" "$top/seps/..\\outside"
cp "$photo" "$top/seps/sub\\inner"
# A photo that the name with the separator would reach, were it taken as a path.
cp "$photo" "$top/seps/sub/inner"
cp "$photo" "$top/seps/plain"
cp "$photo" "$top/outside"
printf 'mine' >"$top/outside.bmp"
cp "$top/outside.bmp" "$top/mine"
run "$top/seps" >"$top/out"
cmp -s "$top/mine" "$top/outside.bmp" || fail "outside.bmp, outside the folder, was replaced"
[ ! -e "$top/outside.bmp.bmp" ] || fail "a picture was written outside the folder"
[ "$(ls -A "$top/seps/sub")" = inner ] || fail "a picture was written into sub"
[ -f "$top/seps/plain.bmp" ] || fail "plain was not converted"
if grep -q 'outside\|inner' "$top/out"; then fail "names with separators were reported"; fi
exit "$status"
