#!/usr/bin/env bash
# The release package's simulator kit under Wine, as on a Windows test PC:
# install.cmd, then the package's own example installer built as it comes
# against what the kit installed, install.cmd again, uninstall.cmd; and the
# refusals: a rapi.dll, CondMgr.dll or InstAide.dll in the way that is not
# the kit's own is left as it is, and nothing is installed or removed.
#   simulator_kit_test.sh SOURCE_DIR BUILD_DIR
# Needs the tree that package_test.sh unpacked (BUILD/package-test/unpacked).
set -uo pipefail
SRC="$1" BUILD="$2"
PKG="$BUILD/package-test/unpacked"
WORK="$BUILD/package-test/kit-32"
[ -f "$PKG/simulator/install.cmd" ] || { echo "no unpacked package in $PKG"; exit 1; }
rm -rf "$WORK"; mkdir -p "$WORK"
C="$WINEPREFIX/drive_c"
SYS="$C/windows/system32"
HOME_DIR="$C/Dockhand Simulator"
kitw() { echo "Z:$(tr / '\\' <<<"$PKG/simulator/$1")"; }

# The tests' prefix may hold what scripts/simulator left (its own stand-in
# builds, which the kit rightly does not take for its own): start clean.
reset_prefix() {
    wine taskkill /f /im HotSync.exe </dev/null >/dev/null 2>&1 || true
    rm -rf "$HOME_DIR" "$C"/users/*/AppData/Local/Tallyrix; rm -f "$SYS/rapi.dll" "$SYS/CondMgr.dll"
    for v in DOCKHAND_CONDMGR_INI DOCKHAND_RAPI_INI; do
        wine reg delete 'HKCU\Environment' /v "$v" /f </dev/null >/dev/null 2>&1 || true
    done
}
reset_prefix
trap reset_prefix EXIT

fail=0
check() { if ! eval "$1"; then echo "FAILED ($step): $2"; fail=1; fi; }
# kit install|uninstall: runs the .cmd as a user would, output in $WORK/out.
kit() {
    wine cmd /c "$(kitw "$1.cmd")" /quiet </dev/null >"$WORK/out" 2>&1; rc=$?
    out="$(tr -d '\r' <"$WORK/out")"
}
env_var() { wine reg query 'HKCU\Environment' /v "$1" </dev/null 2>/dev/null | tr -d '\r' |
            sed -n "s/^ *$1 *REG_SZ *//p"; }
installed() {
    check '[ "$rc" -eq 0 ]' "exit code $rc: $out"
    for f in rapi.dll CondMgr.dll; do
        check 'cmp -s "$SYS/$f" "$PKG/simulator/$f"' "the kit's $f in the system folder"
    done
    for f in CondMgr.dll InstAide.dll HotSync.exe CondMgr.ini InstAide.ini Conduits.txt Queue.txt; do
        check '[ -f "$HOME_DIR/Palm Desktop/$f" ]' "Palm Desktop\\$f"
    done
    check '[ -f "$HOME_DIR/Pocket PC/rapi.ini" ] && [ -d "$HOME_DIR/Pocket PC/Device" ]' "Pocket PC"
    check '[ "$(env_var DOCKHAND_CONDMGR_INI)" = "C:\Dockhand Simulator\Palm Desktop\CondMgr.ini" ]' \
          "DOCKHAND_CONDMGR_INI"
    check '[ "$(env_var DOCKHAND_RAPI_INI)" = "C:\Dockhand Simulator\Pocket PC\rapi.ini" ]' \
          "DOCKHAND_RAPI_INI"
}
nothing_installed() {
    check '[ ! -e "$HOME_DIR" ]' "no C:\\Dockhand Simulator"
    check '[ ! -e "$SYS/CondMgr.dll" ]' "no CondMgr.dll in the system folder"
    check '[ -z "$(env_var DOCKHAND_CONDMGR_INI)$(env_var DOCKHAND_RAPI_INI)" ]' "no settings variables"
}

# The package's example, built as it comes (the DLL from ../../bin, the
# sample payload), with no private CondMgr.dll: the kit's is found by name.
(cd "$PKG/examples/nsis" && makensis -V2 -DOUTFILE="$WORK/TallyrixSetup.exe" Tallyrix.nsi) ||
    { echo "makensis failed"; exit 1; }

step="install"
kit install
installed
check 'grep -q "^  C:\\\\windows\\\\system32\\\\rapi.dll" <<<"$out"' "says where rapi.dll went: $out"

step="use"
wine "$WORK/TallyrixSetup.exe" /S </dev/null >"$WORK/setup.log" 2>&1; rc=$?
check '[ "$rc" -eq 0 ]' "the example installer's exit code $rc"
queue="$(tr -d '\r' <"$HOME_DIR/Palm Desktop/Queue.txt")"
check 'grep -q "^Home	.*\\\\Palm\\\\Tallyrix.prc$" <<<"$queue"' "Tallyrix.prc queued for Home"
check 'grep -qx "\[TLRX\]" < <(tr -d "\r" <"$HOME_DIR/Palm Desktop/Conduits.txt")' "conduit registered"
check 'cmp -s "$PKG/examples/nsis/payload/Tallyrix.cab" \
              "$HOME_DIR/Pocket PC/Device/Program Files/Tallyrix/Tallyrix.cab"' "Tallyrix.cab on the device"
check 'grep -q "^CeRapiInitEx" "$HOME_DIR/Pocket PC/rapi.log"' "the device logged the calls"

step="install again"
kit install
installed
check '[ ! -s "$HOME_DIR/Palm Desktop/Queue.txt" ]' "starts afresh: an empty queue"
check 'grep -q "stopped the simulated HotSync Manager" <<<"$out"' "stops the HotSync Manager it started"

step="uninstall"
kit uninstall
check '[ "$rc" -eq 0 ]' "exit code $rc: $out"
nothing_installed
check '[ ! -e "$SYS/rapi.dll" ]' "no rapi.dll in the system folder"

# Install with a foreign file in the way: refused, nothing changed.
foreign="$WORK/foreign.dll"
head -c 4096 /dev/urandom >"$foreign"
for target in "$SYS/rapi.dll" "$SYS/CondMgr.dll" "$HOME_DIR/Palm Desktop/InstAide.dll"; do
    step="install over a foreign ${target#$C/}"
    mkdir -p "$(dirname "$target")"; cp "$foreign" "$target"
    kit install
    check '[ "$rc" -eq 3 ]' "exit code $rc: $out"
    check 'grep -qF "$(basename "$target") is not the simulator'"'"'s own" <<<"$out"' "names the file: $out"
    check 'grep -q "nothing was installed or changed" <<<"$out"' "says nothing changed: $out"
    check 'cmp -s "$foreign" "$target"' "the foreign file is left as it was"
    rm -f "$target"
    [ "$(basename "$target")" = "InstAide.dll" ] && rmdir "$HOME_DIR/Palm Desktop" "$HOME_DIR"
    nothing_installed
    check '[ ! -e "$SYS/rapi.dll" ]' "no rapi.dll in the system folder"
done

# Uninstall after a foreign rapi.dll took the kit's place: refused, the
# simulator stays as it is.
step="uninstall under a foreign rapi.dll"
kit install
cp "$foreign" "$SYS/rapi.dll"
kit uninstall
check '[ "$rc" -eq 3 ]' "exit code $rc: $out"
check 'grep -qF "rapi.dll is not the simulator'"'"'s own" <<<"$out"' "names the file: $out"
check 'grep -q "nothing was removed or changed" <<<"$out"' "says nothing changed: $out"
check 'cmp -s "$foreign" "$SYS/rapi.dll"' "the foreign rapi.dll is left as it was"
check 'cmp -s "$SYS/CondMgr.dll" "$PKG/simulator/CondMgr.dll" && [ -d "$HOME_DIR/Pocket PC/Device" ]' \
      "the rest of the simulator is still there"
check '[ -n "$(env_var DOCKHAND_RAPI_INI)" ]' "the settings variables are still there"

[ "$fail" -eq 0 ] || exit 1
echo "simulator kit: installed, used by the example installer, reinstalled, removed; refused 4 times"
