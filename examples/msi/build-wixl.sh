#!/usr/bin/env bash
# Builds Tallyrix.wxs with wixl (Debian's packages wixl and msitools), in
# the current folder, which holds the package's files (wixl takes relative
# paths only), and then writes what wixl 0.101 leaves out, which WiX 3 and
# WiX 4 write from the source itself:
#   - TerminalServerAware: the in-script actions get the type bit 0x4000,
#     so that on a terminal server they run for the installing session;
#   - Execute="rollback": wixl writes RollbackPalm as an immediate action
#     (type 65), which would remove the conduit at once; it gets its
#     rollback type (0x100 | 0x400 | 0x40 ignore | 1 DLL);
#   - Secure properties: DEVICEWAIT and HOTSYNCUSER join
#     SecureCustomProperties, so that a command line's values reach the
#     server side of a per-machine installation.
#
#   build-wixl.sh x86|x64 OUT.msi [-D NAME=VALUE]...
#   build-wixl.sh x86 Tallyrix.msi -D DockhandDll=Dockhand.dll -D ActionsDll=TallyrixActions.dll \
#                 -D PrivateCondMgr= -D Payload=payload
set -euo pipefail
arch="$1" out="$2"; shift 2
case "$arch" in
    x86) wixl_arch=() ;;
    x64) wixl_arch=(-a x64) ;;
    *) echo "build-wixl.sh: x86 or x64, not $arch" >&2; exit 2 ;;
esac
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wixl "${wixl_arch[@]}" -D Arch="$arch" "$@" -o "$out" "$here/Tallyrix.wxs" 2>&1 |
    { grep -v "has no property named '\(Secure\|TerminalServerAware\)'" || true; } |
    { grep -v '^$' || true; } >&2
[ -f "$out" ] || exit 1

msibuild "$out" -q "UPDATE CustomAction SET Type = $((0x100 | 0x400 | 0x40 | 1)) WHERE Action = 'RollbackPalm'"
msiinfo export "$out" CustomAction | tr -d '\r' | tail -n +4 |
while IFS=$'\t' read -r action type _; do
    # 0x400: an in-script (deferred, rollback or commit) action.
    if (( type & 0x400 )) && ! (( type & 0x4000 )); then
        msibuild "$out" -q "UPDATE CustomAction SET Type = $((type | 0x4000)) WHERE Action = '$action'"
    fi
done
secure="$(msiinfo export "$out" Property | tr -d '\r' | sed -n 's/^SecureCustomProperties\t//p')"
if [ -n "$secure" ]; then
    msibuild "$out" -q "UPDATE Property SET Value = '$secure;DEVICEWAIT;HOTSYNCUSER' WHERE Property = 'SecureCustomProperties'"
else
    msibuild "$out" -q "INSERT INTO Property (Property, Value) VALUES ('SecureCustomProperties', 'DEVICEWAIT;HOTSYNCUSER')"
fi
