#!/usr/bin/env bash
# Checks the built Dockhand.dll: a PE32 for the 80386 (x86) or a PE32+ for
# x64, the fourteen exports under their undecorated names and fixed ordinals,
# and imports of system DLLs only.
#   check_dll.sh x86|x64 Dockhand.dll
set -u
arch="$1" dll="$2"
case "$arch" in
    x86) objdump=i686-w64-mingw32-objdump magic=010b format=pei-i386 ;;
    x64) objdump=x86_64-w64-mingw32-objdump magic=020b format=pei-x86-64 ;;
    *) echo "unknown architecture $arch"; exit 2 ;;
esac
dump="$($objdump -p "$dll")" || { echo "objdump failed"; exit 1; }
fail=0
check() { if ! grep -qE "$1" <<<"$dump"; then echo "missing: $2"; fail=1; fi; }

check "^Magic[[:space:]]+$magic" "optional header magic $magic"
check "file format $format\$" "$format format"
check '^Ordinal Base[[:space:]]+2$' "ordinal base 2"

# [index] Name, where ordinal = 2 + index
expected=(GetCorePath GetUserList InstallConduit InstallFile SetLocalPath
          StartHotSync UnInstallConduit InstallCondRegStr PPCAppPresent PPCInstallFile
          PPCInstallFileW InstallFileW SetLocalPathW SetUnattended)
table="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump")"
count=$(grep -cE '^\s+\[ *[0-9]+\]' <<<"$table")
[ "$count" -eq ${#expected[@]} ] || { echo "export count $count, expected ${#expected[@]}"; fail=1; }
for i in "${!expected[@]}"; do
    grep -qE "^\s+\[ *$i\] ${expected[$i]}$" <<<"$table" ||
        { echo "export ${expected[$i]} not at ordinal $((i + 2))"; fail=1; }
done
grep -qE '@[0-9]|^\s+\[ *[0-9]+\] _' <<<"$table" && { echo "decorated export name"; fail=1; }

imports="$(grep -E '^\s+DLL Name:' <<<"$dump" | awk '{print toupper($3)}' | sort -u | tr '\n' ' ')"
for dllname in $imports; do
    case "$dllname" in
        KERNEL32.DLL|USER32.DLL|MSVCRT.DLL) ;;
        *) echo "unexpected import $dllname"; fail=1 ;;
    esac
done
size=$(stat -c %s "$dll")
[ "$size" -le 65536 ] || { echo "size $size bytes, more than 64 KiB"; fail=1; }
echo "$arch imports: $imports"
echo "size: $size bytes"
exit $fail
