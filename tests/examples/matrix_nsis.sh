#!/usr/bin/env bash
# One cell of the example matrix for an NSIS example: ansi (Tallyrix.nsi),
# unicode (TallyrixUnicode.nsi) or amd64 (Tallyrix64.nsi, with the x64
# DLL's helper), built with makensis and run in the scenario (see
# matrix_lib.sh). The example keeps its log in the installation folder.
#   matrix_nsis.sh SOURCE_DIR BUILD_DIR ARCH ansi|unicode|amd64 SCENARIO
set -euo pipefail
SRC="$1" BUILD="$2" ARCH="$3" KIND="$4" SCENARIO="$5"
case "$KIND" in
    ansi) script=Tallyrix ;; unicode) script=TallyrixUnicode ;; amd64) script=Tallyrix64 ;;
    *) echo "unknown NSIS example $KIND"; exit 2 ;;
esac
CELL="nsis-$KIND.$SCENARIO"
source "$(dirname "${BASH_SOURCE[0]}")/matrix_lib.sh"
APPW='C:\Temp\Tallyrix'
APP_UNIX="$WINEPREFIX/drive_c/Temp/Tallyrix"
DIALOG_ATTENDED=yes

# build_setup [no-condmgr]: makensis into $WORK/setup.exe.
build_setup() {
    makensis -V2 -DDOCKHAND_DLL="$BIN/Dockhand.dll" -DDEVICE_WAIT=$DEVICE_WAIT \
             $([ "${1:-}" = no-condmgr ] || echo "-DPRIVATE_CONDMGR=$BIN/sim/condmgr/full/CondMgr.dll") \
             $([ "$KIND" = amd64 ] && echo "-DDOCKHAND_HELPER=$BIN/Dockhand32.exe") \
             -DPAYLOAD="$WORK/payload" -DOUTFILE="$WORK/setup.exe" \
             "$SRC/examples/nsis/$script.nsi" >"$WORK/makensis.log" 2>&1 ||
        { cat "$WORK/makensis.log"; exit 1; }
}
install() {
    local setup; setup="$(winpath "$WORK/setup.exe")"
    case "$1" in
        attended) clicked install "${ATTENDED_RULES[@]}" -- "$setup" "/D=$APPW" ;;
        cancel) clicked install "${CANCEL_RULES[@]}" -- "$setup" "/D=$APPW" ;;
        silent) clicked install -- "$setup" /S "/D=$APPW" ;;
    esac
    LAST_LOG="$APP_UNIX/Tallyrix.log"
}
second_install() { install silent; }
# The uninstaller as the user starts it: it copies itself into TEMP and
# runs from there.
uninstall() {
    clicked uninstall -- "$APPW\\Uninstall.exe" /S
    LAST_LOG=/dev/null
}
# The uninstaller as a person starts it, its confirmation cancelled.
uninstall_cancelled() {
    clicked uninstall --press "Uninstall=>Cancel" -- "$APPW\\Uninstall.exe"
    LAST_LOG=/dev/null
}
installed_dll() { echo ""; }
removed() { [ ! -e "$APP_UNIX/Uninstall.exe" ] && [ ! -e "$APP_UNIX/Palm/Tallyrix.prc" ]; }
setup_log() { tr -d '\r' <"$LAST_LOG" | iconv -c -f CP1252 -t UTF-8; }
run_scenario
