#!/usr/bin/env bash
# One cell of the example matrix for the Inno Setup example
# (examples/innosetup/Tallyrix.iss, a 32-bit setup carrying the x86 DLL),
# compiled with ISCC under Wine and run in the scenario (see
# matrix_lib.sh), its log written with /LOG=.
#   matrix_inno.sh SOURCE_DIR BUILD_DIR ISCC_EXE SCENARIO
set -euo pipefail
SRC="$1" BUILD="$2" ISCC="$3" SCENARIO="$4" ARCH=x86
CELL="inno.$SCENARIO"
[ -f "$ISCC" ] || { echo "no Inno Setup compiler at $ISCC: run scripts/setup"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/matrix_lib.sh"
APPW='C:\Temp\Tallyrix'
APP_UNIX="$WINEPREFIX/drive_c/Temp/Tallyrix"
DIALOG_ATTENDED=yes

build_setup() {
    wine "$ISCC" /Q "/DDockhandDll=$(winpath "$BIN/Dockhand.dll")" \
         $([ "${1:-}" = no-condmgr ] || echo "/DPrivateCondMgr=$(winpath "$BIN/sim/condmgr/full/CondMgr.dll")") \
         "/DDeviceWait=$DEVICE_WAIT" "/DPayload=$(winpath "$WORK/payload")" "/O$(winpath "$WORK")" \
         "/Fsetup" "$(winpath "$SRC/examples/innosetup/Tallyrix.iss")" \
         </dev/null >"$WORK/iscc.log" 2>&1 || { tr -d '\r' <"$WORK/iscc.log"; exit 1; }
}
install() {
    local setup; setup="$(winpath "$WORK/setup.exe")"
    LAST_LOG="$WORK/setup-$n_run.log"
    local common=("/DIR=$APPW" "/LOG=$(winpath "$LAST_LOG")")
    case "$1" in
        attended) clicked install "${ATTENDED_RULES[@]}" -- "$setup" "${common[@]}" ;;
        cancel) clicked install "${CANCEL_RULES[@]}" -- "$setup" "${common[@]}" ;;
        silent) clicked install -- "$setup" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART "${common[@]}" ;;
    esac
}
second_install() { install silent; }
uninstall() {
    LAST_LOG="$WORK/uninstall-$n_run.log"
    clicked uninstall -- "$APPW\\unins000.exe" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART \
            "/LOG=$(winpath "$LAST_LOG")"
}
installed_dll() { echo "$APP_UNIX/Dockhand.dll"; }
removed() { [ ! -e "$APP_UNIX/unins000.exe" ] && [ ! -e "$APP_UNIX/Palm/Tallyrix.prc" ]; }
setup_log() { tr -d '\r' <"$LAST_LOG"; }
run_scenario
