#!/usr/bin/env bash
# Fails unless the notices file names the licence of every third-party part that the link map
# shows in the program: each object linked, and each archive that gave it a member.
#   check_notices.sh LINK_MAP NOTICES
set -euo pipefail
map=$1 notices=$2
[ -s "$notices" ] || { echo "no notices file at $notices"; exit 1; }
# Archives that gave members, and the members, as "archive(member)".
members=$(awk '/^Archive member included/ { on = 1; next } /^(Discarded|Allocating common|Merging)/ { on = 0 }
    on && /^[^ ]/ { sub(/.*\//, ""); print $1 }' "$map")
objects=$(awk '/^LOAD / { sub(/.*\//, ""); print }' "$map" | grep -E '\.(o|obj)$' || true)
inputs=$( (sed 's/(.*//' <<<"$members"; printf '%s\n' "$objects") | sort -u | grep -v '^$')

needs() { # what one input needs the notices to name, as phrases; "ours" for our own code
    case "$1" in
        libvelmoria_*.a | objects.a | *.cpp.o | *.cpp.obj) echo ours ;;  # our objects, linked loose
        libopencv_*.a) printf '%s\n' "Apache License" "Intel License Agreement" "3-clause BSD License" ;;
        libc.a | libm.a | libm-*.a | libmvec.a | libpthread.a | libdl.a | librt.a | crt1.o | rcrt1.o | crti.o | crtn.o)
            if grep -q mingw <<<"$map_kind"; then echo "winpthreads"; else echo "GNU C Library"; fi ;;
        libstdc++.a | libgcc.a | libgcc_eh.a | crtbegin.o | crtbeginT.o | crtbeginS.o | crtend.o | crtendS.o)
            echo "GCC RUNTIME LIBRARY EXCEPTION" ;;
        libmingw32.a | libmingwex.a | libmsvcrt.a | libmoldname.a | crt2.o | lib[a-z0-9]*32.a | libuuid.a | libwinspool.a | libole32.a | liboleaut32.a | libshell32.a | libcomdlg32.a | libgdi32.a | libuser32.a | libntdll.a)
            echo "mingw-w64" ;;
        libz.a) echo "zlib" ;;
        *) echo "UNKNOWN" ;;
    esac
}
map_kind=$(grep -m1 -o 'mingw32' "$map" || true)
status=0
require() {
    if ! grep -qF -- "$1" "$notices"; then
        echo "missing from the notices: $1 (for $2)"
        status=1
    fi
}
while read -r input; do
    while read -r phrase; do
        case "$phrase" in
            ours) ;;
            UNKNOWN) echo "no known licence for $input"; status=1 ;;
            *) require "$phrase" "$input" ;;
        esac
    done < <(needs "$input")
done <<<"$inputs"
# Parts inside archives that carry licences of their own.
grep -q 'softfloat\.cpp\.o' <<<"$members" && { require "SoftFloat" softfloat.cpp; require "FDLIBM" softfloat.cpp; }
grep -q 'rand\.cpp\.o' <<<"$members" && require "MT19937" rand.cpp
grep -qE 'libmingwex\.a\(.*(gdtoa|strtodg|gmisc|dmisc)\.o\)' <<<"$members" && require "gdtoa" libmingwex.a
echo "$(wc -l <<<"$inputs") inputs checked against $notices"
exit "$status"
