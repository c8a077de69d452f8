#!/usr/bin/env bash
# The release package's simulator kit under Wine, as on a Windows test PC:
# install.cmd, then the package's own example installer built as it comes
# against what the kit installed, install.cmd again, uninstall.cmd; and the
# refusals: a rapi.dll, CondMgr.dll or InstAide.dll in the way that is not
# the kit's own is left as it is, and nothing is installed or removed.
# MODE names the Windows and the setup program that tries the kit:
#   win32  32-bit Windows (this test run's 32-bit prefix): simkit.exe puts
#          the 32-bit rapi.dll and CondMgr.dll into System32; the 32-bit
#          example installer.
#   wow64  64-bit Windows as a 32-bit program sees it (a 64-bit prefix of
#          its own, BUILD/../wine-test64, made on first use): install.cmd run
#          by the 32-bit command prompt still has x64\simkit.exe do the work,
#          and simkit.exe run by itself refuses; the 32-bit example installer
#          finds the 32-bit stand-ins in SysWOW64.
#   win64  64-bit Windows as a 64-bit program sees it (this test run's
#          64-bit prefix): install.cmd run by the 64-bit command prompt puts
#          x64\rapi.dll into System32 and the 32-bit ones into SysWOW64; the
#          64-bit example installer's DLL finds the 32-bit stand-ins in
#          SysWOW64 through its 32-bit helper, and puts the Pocket PC files
#          onto the device through the 64-bit rapi.dll.
# On 32-bit Windows the package's Inno Setup example, built as it comes
# with ISCC_EXE, is used as well.
#   simulator_kit_test.sh SOURCE_DIR BUILD_DIR win32|wow64|win64 [ISCC_EXE]
# Needs the tree that package_test.sh unpacked (BUILD/package-test/unpacked).
set -uo pipefail
SRC="$1" BUILD="$2" MODE="$3" ISCC="${4:-}"
PKG="$BUILD/package-test/unpacked"
WORK="$BUILD/package-test/kit-$MODE"
[ -f "$PKG/simulator/install.cmd" ] || { echo "no unpacked package in $PKG"; exit 1; }
rm -rf "$WORK"; mkdir -p "$WORK"

if [ "$MODE" = wow64 ]; then
    export WINEPREFIX="$(cd "$BUILD/.." && pwd)/wine-test64"
    unset WINEARCH
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        WINEARCH=win64 /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            </dev/null >/dev/null 2>&1
    fi
    # A wineserver of this prefix's own, detached from the test's output.
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
fi
C="$WINEPREFIX/drive_c"
SYS="$C/windows/system32"
WOW="$C/windows/syswow64"
HOME_DIR="$C/Dockhand Simulator"
# Where each system file goes (TARGET=KIT FILE), and what must stay absent.
case "$MODE" in
    win32) placed=("$SYS/rapi.dll=simulator/rapi.dll" "$SYS/CondMgr.dll=simulator/CondMgr.dll")
           absent=() example=Tallyrix ;;
    wow64|win64)
           placed=("$SYS/rapi.dll=simulator/x64/rapi.dll" "$WOW/rapi.dll=simulator/rapi.dll"
                   "$WOW/CondMgr.dll=simulator/CondMgr.dll")
           absent=("$SYS/CondMgr.dll")
           example=$([ "$MODE" = win64 ] && echo Tallyrix64 || echo Tallyrix) ;;
    *) echo "unknown mode $MODE"; exit 2 ;;
esac
kitw() { echo "Z:$(tr / '\\' <<<"$PKG/simulator/$1")"; }
winpath() { echo "Z:${1//\//\\}"; }

# The prefix may hold what scripts/simulator left (its own stand-in builds,
# which the kit rightly does not take for its own): start clean.
reset_prefix() {
    wine taskkill /f /im HotSync.exe </dev/null >/dev/null 2>&1 || true
    rm -rf "$HOME_DIR" "$C"/users/*/AppData/Local/Tallyrix
    rm -f "$SYS/rapi.dll" "$SYS/CondMgr.dll" "$WOW/rapi.dll" "$WOW/CondMgr.dll"
    for v in DOCKHAND_CONDMGR_INI DOCKHAND_RAPI_INI; do
        wine reg delete 'HKCU\Environment' /v "$v" /f </dev/null >/dev/null 2>&1 || true
    done
}
finish() {
    reset_prefix
    [ "$MODE" != wow64 ] || wineserver -k </dev/null >/dev/null 2>&1 || true
}
reset_prefix
trap finish EXIT

fail=0
check() { if ! eval "$1"; then echo "FAILED ($step): $2"; fail=1; fi; }
# kit install|uninstall: runs the .cmd as a user would, output in $WORK/out;
# the first line is the command prompt's architecture.
kit() {
    wine cmd /c "echo %PROCESSOR_ARCHITECTURE% & $(kitw "$1.cmd") /quiet" </dev/null >"$WORK/out" 2>&1
    rc=$?
    out="$(tr -d '\r' <"$WORK/out")"
}
env_var() { wine reg query 'HKCU\Environment' /v "$1" </dev/null 2>/dev/null | tr -d '\r' |
            sed -n "s/^ *$1 *REG_SZ *//p"; }
installed() {
    check '[ "$rc" -eq 0 ]' "exit code $rc: $out"
    for p in "${placed[@]}"; do
        check 'cmp -s "${p%%=*}" "$PKG/${p#*=}"' "the kit's ${p#*=} in ${p%%=*}"
    done
    for f in "${absent[@]}"; do
        check '[ ! -e "$f" ]' "no $f"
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
    for p in "${placed[@]}"; do
        check '[ ! -e "${p%%=*}" ]' "no ${p%%=*}"
    done
    check '[ -z "$(env_var DOCKHAND_CONDMGR_INI)$(env_var DOCKHAND_RAPI_INI)" ]' "no settings variables"
}

# The package's example, built as it comes (the DLL from ../../bin or
# ../../bin/x64, the sample payload), with no private CondMgr.dll: the
# kit's is found by name, where the setup program's bitness has one.
(cd "$PKG/examples/nsis" && makensis -V2 -DOUTFILE="$WORK/setup.exe" $example.nsi) ||
    { echo "makensis failed"; exit 1; }

if [ "$MODE" = wow64 ]; then
    step="simkit.exe by itself"
    wine "$(kitw simkit.exe)" install </dev/null >"$WORK/out" 2>&1; rc=$?
    out="$(tr -d '\r' <"$WORK/out")"
    check '[ "$rc" -eq 2 ]' "exit code $rc: $out"
    check 'grep -q "this is 64-bit Windows" <<<"$out" && grep -q "changed nothing" <<<"$out"' \
          "says why and that it changed nothing: $out"
    nothing_installed
fi

step="install"
kit install
installed
case "$MODE" in
    win32) check 'grep -q "^  C:\\\\windows\\\\system32\\\\rapi.dll and CondMgr.dll" <<<"$out"' \
                 "says where rapi.dll went: $out" ;;
    *) check 'grep -qx "  C:\\\\windows\\\\system32\\\\rapi.dll (the system folder of 64-bit programs)" <<<"$out" &&
              grep -q "^  C:\\\\windows\\\\syswow64\\\\rapi.dll and CondMgr.dll (the system folder of 32-bit" <<<"$out"' \
             "says where both rapi.dll went: $out"
       check 'cmp -s "$HOME_DIR/Kit/x64/rapi.dll" "$PKG/simulator/x64/rapi.dll"' "Kit\\x64 keeps a copy" ;;
esac
arch_line="$(head -1 <<<"$out" | tr -d ' ')"
case "$MODE" in
    win64) check '[ "$arch_line" = AMD64 ]' "run by the 64-bit command prompt: $arch_line" ;;
    *) check '[ "$arch_line" = x86 ]' "run by the 32-bit command prompt: $arch_line" ;;
esac

step="use"
wine "$WORK/setup.exe" /S </dev/null >"$WORK/setup.log" 2>&1; rc=$?
check '[ "$rc" -eq 0 ]' "the $example example installer's exit code $rc"
check 'cmp -s "$PKG/examples/nsis/payload/Tallyrix.cab" \
              "$HOME_DIR/Pocket PC/Device/Program Files/Tallyrix/Tallyrix.cab"' "Tallyrix.cab on the device"
check 'grep -q "^CeRapiInitEx" "$HOME_DIR/Pocket PC/rapi.log"' "the device logged the calls"
queue="$(tr -d '\r' <"$HOME_DIR/Palm Desktop/Queue.txt")"
conduits="$(tr -d '\r' <"$HOME_DIR/Palm Desktop/Conduits.txt")"
check 'grep -q "^Home	.*\\\\Palm\\\\Tallyrix.prc$" <<<"$queue"' "Tallyrix.prc queued for Home"
check 'grep -qx "\[TLRX\]" <<<"$conduits"' "conduit registered"

if [ "$MODE" = win32 ]; then
    step="use by the Inno Setup example"
    # Its DLL from ../../bin, the payload from ../nsis/payload. It must put
    # everything in place itself, so what the NSIS run left goes first: its
    # files on the device, the queue, the conduit, and the HotSync Manager
    # it started, whose stop would first ask the user in a box.
    [ -f "$ISCC" ] || { echo "no Inno Setup compiler at '$ISCC': run scripts/setup"; exit 1; }
    (cd "$PKG/examples/innosetup" &&
     wine "$ISCC" /Q "/O$(winpath "$WORK")" /Finno-setup Tallyrix.iss </dev/null >"$WORK/iscc.log" 2>&1) ||
        { echo "ISCC failed:"; tr -d '\r' <"$WORK/iscc.log"; exit 1; }
    wine taskkill /f /im HotSync.exe </dev/null >/dev/null 2>&1 || true
    rm -rf "$HOME_DIR/Pocket PC/Device/Program Files/Tallyrix"
    : >"$HOME_DIR/Palm Desktop/Queue.txt"; : >"$HOME_DIR/Palm Desktop/Conduits.txt"
    wine "$WORK/inno-setup.exe" /VERYSILENT /SUPPRESSMSGBOXES </dev/null >"$WORK/inno-setup.log" 2>&1; rc=$?
    check '[ "$rc" -eq 0 ]' "the Inno Setup example installer's exit code $rc"
    check 'cmp -s "$PKG/examples/nsis/payload/Tallyrix.cab" \
                  "$HOME_DIR/Pocket PC/Device/Program Files/Tallyrix/Tallyrix.cab"' "Tallyrix.cab on the device"
    check 'grep -q "^Home	.*\\\\Palm\\\\Tallyrix.prc\$" <(tr -d "\r" <"$HOME_DIR/Palm Desktop/Queue.txt")' \
          "Tallyrix.prc queued for Home"
    check 'grep -qx "\[TLRX\]" <(tr -d "\r" <"$HOME_DIR/Palm Desktop/Conduits.txt")' "conduit registered"
fi

step="install again"
kit install
installed
check '[ ! -s "$HOME_DIR/Palm Desktop/Queue.txt" ]' "starts afresh: an empty queue"
check '[ ! -e "$HOME_DIR/Pocket PC/Device/Program Files/Tallyrix" ]' "starts afresh: an empty device"
[ "$MODE" = win64 ] ||
    check 'grep -q "stopped the simulated HotSync Manager" <<<"$out"' "stops the HotSync Manager it started"

step="uninstall"
kit uninstall
check '[ "$rc" -eq 0 ]' "exit code $rc: $out"
nothing_installed

# Install with a foreign file in the way: refused, nothing changed.
foreign="$WORK/foreign.dll"
head -c 4096 /dev/urandom >"$foreign"
for target in "${placed[@]%%=*}" "$HOME_DIR/Palm Desktop/InstAide.dll"; do
    step="install over a foreign ${target#$C/}"
    mkdir -p "$(dirname "$target")"; cp "$foreign" "$target"
    kit install
    check '[ "$rc" -eq 3 ]' "exit code $rc: $out"
    check 'grep -qF "${target##*/} is not the simulator'"'"'s own" <<<"$out"' "names the file: $out"
    check 'grep -q "nothing was installed or changed" <<<"$out"' "says nothing changed: $out"
    check 'cmp -s "$foreign" "$target"' "the foreign file is left as it was"
    rm -f "$target"
    [ "${target##*/}" = "InstAide.dll" ] && rmdir "$HOME_DIR/Palm Desktop" "$HOME_DIR"
    nothing_installed
done

# Uninstall after a foreign rapi.dll took the kit's place in System32:
# refused, the simulator stays as it is.
step="uninstall under a foreign rapi.dll"
kit install
cp "$foreign" "$SYS/rapi.dll"
kit uninstall
check '[ "$rc" -eq 3 ]' "exit code $rc: $out"
check 'grep -qF "rapi.dll is not the simulator'"'"'s own" <<<"$out"' "names the file: $out"
check 'grep -q "nothing was removed or changed" <<<"$out"' "says nothing changed: $out"
check 'cmp -s "$foreign" "$SYS/rapi.dll"' "the foreign rapi.dll is left as it was"
rest="${placed[1]}"
check 'cmp -s "${rest%%=*}" "$PKG/${rest#*=}" && [ -d "$HOME_DIR/Pocket PC/Device" ]' \
      "the rest of the simulator is still there"
check '[ -n "$(env_var DOCKHAND_RAPI_INI)" ]' "the settings variables are still there"

[ "$fail" -eq 0 ] || exit 1
echo "simulator kit ($MODE): installed, used by the $example example installer, reinstalled," \
     "removed; refused $(( ${#placed[@]} + 2 )) times"
