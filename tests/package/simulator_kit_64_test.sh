#!/usr/bin/env bash
# The simulator kit on 64-bit Windows: in a 64-bit Wine prefix of its own
# (made on first use, BUILD/../wine-test64), install.cmd run by the 64-bit
# command prompt must put rapi.dll and CondMgr.dll into SysWOW64, where a
# 32-bit setup program's System32 leads, and none into the 64-bit System32.
# The package's 32-bit example installer then finds them and installs;
# uninstall.cmd takes all of it away.
#   simulator_kit_64_test.sh BUILD_DIR      exit code 77: no 64-bit Wine here
set -uo pipefail
BUILD="$1"
PKG="$BUILD/package-test/unpacked"
WORK="$BUILD/package-test/kit-64"
WINE64=/usr/lib/wine/wine64
[ -x "$WINE64" ] || { echo "no 64-bit Wine ($WINE64): skipped"; exit 77; }
[ -f "$PKG/simulator/install.cmd" ] || { echo "no unpacked package in $PKG"; exit 1; }
export WINEPREFIX="$(cd "$BUILD/.." && pwd)/wine-test64" WINEDEBUG=-all
unset WINEARCH
rm -rf "$WORK"; mkdir -p "$WORK"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    WINEARCH=win64 "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        </dev/null >/dev/null 2>&1
fi
# A wineserver of this prefix's own, detached from the test's output.
wineserver -p </dev/null >/dev/null 2>&1
"$WINE64" cmd /c exit </dev/null >/dev/null 2>&1
C="$WINEPREFIX/drive_c"
HOME_DIR="$C/Dockhand Simulator"
cleanup() {
    rm -rf "$HOME_DIR" "$C"/users/*/AppData/Local/Tallyrix; rm -f "$C"/windows/{system32,syswow64}/{rapi,CondMgr}.dll
    wineserver -k </dev/null >/dev/null 2>&1 || true
}
trap cleanup EXIT
rm -rf "$HOME_DIR"

fail=0
check() { if ! eval "$1"; then echo "FAILED ($step): $2"; fail=1; fi; }
kit() {
    "$WINE64" cmd /c "echo %PROCESSOR_ARCHITECTURE% & Z:$(tr / '\\' <<<"$PKG/simulator/$1.cmd") /quiet" \
        </dev/null >"$WORK/out" 2>&1; rc=$?
    out="$(tr -d '\r' <"$WORK/out")"
}
(cd "$PKG/examples/nsis" && makensis -V2 -DOUTFILE="$WORK/TallyrixSetup.exe" Tallyrix.nsi) ||
    { echo "makensis failed"; exit 1; }

step="install"
kit install
check '[ "$rc" -eq 0 ]' "exit code $rc: $out"
check 'head -1 <<<"$out" | grep -qx "AMD64 *"' "run by the 64-bit command prompt: $out"
for f in rapi.dll CondMgr.dll; do
    check 'cmp -s "$C/windows/syswow64/$f" "$PKG/simulator/$f"' "the kit's $f in SysWOW64"
    check '[ ! -e "$C/windows/system32/$f" ]' "no $f in the 64-bit System32"
done

step="use"
wine "$WORK/TallyrixSetup.exe" /S </dev/null >"$WORK/setup.log" 2>&1; rc=$?
check '[ "$rc" -eq 0 ]' "the 32-bit example installer's exit code $rc"
check 'grep -q "^Home	.*Tallyrix.prc" "$HOME_DIR/Palm Desktop/Queue.txt"' "Tallyrix.prc queued"
check 'cmp -s "$PKG/examples/nsis/payload/Tallyrix.cab" \
              "$HOME_DIR/Pocket PC/Device/Program Files/Tallyrix/Tallyrix.cab"' "Tallyrix.cab on the device"

step="uninstall"
kit uninstall
check '[ "$rc" -eq 0 ]' "exit code $rc: $out"
check '[ ! -e "$C/windows/syswow64/rapi.dll" ] && [ ! -e "$C/windows/syswow64/CondMgr.dll" ]' \
      "nothing left in SysWOW64"
check '[ ! -e "$HOME_DIR" ]' "no C:\\Dockhand Simulator"
[ "$fail" -eq 0 ] || exit 1
echo "simulator kit on 64-bit Windows: SysWOW64, used by a 32-bit installer, removed"
