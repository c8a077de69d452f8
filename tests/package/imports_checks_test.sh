#!/usr/bin/env bash
# The import check itself, on a copy of the unpacked release and of the
# list: a missing line, a line that names a Windows later than the floor, a
# stale line and a PE header that asks for Vista each fail, with a message
# that names what is wrong.
#   imports_checks_test.sh LIST UNPACKED
set -uo pipefail
LIST="$1" UNPACKED="$2"
here="$(dirname "${BASH_SOURCE[0]}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0

# expect_failure WHAT PATTERN: the check of $work fails and prints PATTERN.
expect_failure() {
    local out rc=0
    out="$(bash "$here/imports_test.sh" "$work/imports.txt" "$work/unpacked")" || rc=$?
    if [ $rc -eq 0 ] || ! grep -qF -- "$2" <<<"$out"; then
        echo "FAILED: $1: exit $rc, no \"$2\" in:"; echo "$out"; fail=1
    else
        echo "$1: $2"
    fi
}
fresh() { rm -rf "$work/unpacked"; cp -r "$UNPACKED" "$work/unpacked"; cp "$LIST" "$work/imports.txt"; }

fresh
sed -i '/^bin\/Dockhand.dll$/,/^$/{/ CloseHandle /d}' "$work/imports.txt"
expect_failure "a missing line" "bin/Dockhand.dll imports KERNEL32.DLL CloseHandle, which has no line"

fresh
sed -i '/^bin\/Dockhand.dll$/,/^$/{s/\( GetTickCount \+\)2000/\1Vista/}' "$work/imports.txt"
expect_failure "a later Windows" "first in Windows Vista: later than its floor, Windows XP-SP3"

fresh
sed -i 's/^bin\/Dockhand.dll$/&\n    KERNEL32.DLL  GetTickCount64  Vista/' "$work/imports.txt"
expect_failure "a stale line" "bin/Dockhand.dll does not import KERNEL32.DLL GetTickCount64 (a stale line)"

# MajorSubsystemVersion: 48 bytes into the optional header, which follows
# the 24 bytes of the PE signature and file header.
fresh
dll="$work/unpacked/bin/x64/Dockhand.dll"
pe=$(od -An -tu4 -j60 -N4 "$dll" | tr -d ' ')
printf '\x06' | dd of="$dll" bs=1 seek=$((pe + 24 + 48)) conv=notrunc status=none
expect_failure "a PE header for Vista" "bin/x64/Dockhand.dll: subsystem version 6.2 in its PE header"

exit $fail
