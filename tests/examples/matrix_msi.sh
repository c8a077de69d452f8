#!/usr/bin/env bash
# One cell of the example matrix for the Windows Installer example
# (examples/msi/Tallyrix.wxs and its actions) of one architecture, built
# with examples/msi/build-wixl.sh and run with msiexec in the scenario (see
# matrix_lib.sh): attended is msiexec's full UI level, silent /qn; the
# second install is an upgrade to a package of a higher version.
#   matrix_msi.sh SOURCE_DIR BUILD_DIR x86|x64 SCENARIO
set -euo pipefail
SRC="$1" BUILD="$2" ARCH="$3" SCENARIO="$4"
CELL="msi-$ARCH.$SCENARIO"
source "$(dirname "${BASH_SOURCE[0]}")/matrix_lib.sh"
APPW='C:\Program Files\Tallyrix'
APP_UNIX="$WINEPREFIX/drive_c/Program Files/Tallyrix"
# The actions turn the unattended mode on at every UI level: no Dockhand window.
DIALOG_ATTENDED=no

# package NAME VERSION [no-condmgr]: $WORK/NAME.msi.
package() {
    local stage="$WORK/stage"
    mkdir -p "$stage"
    cp -r "$WORK/payload" "$stage/"
    cp "$BIN/Dockhand.dll" "$BIN/examples/TallyrixActions.dll" "$BIN/sim/condmgr/full/CondMgr.dll" "$stage/"
    [ "$ARCH" = x86 ] || cp "$BIN/Dockhand32.exe" "$stage/"
    # The example's source, of the version asked for.
    mkdir -p "$stage/src"
    cp "$SRC/examples/msi/build-wixl.sh" "$stage/src/"
    sed "s/ Version=\"1\.0\.0\"/ Version=\"$2\"/" "$SRC/examples/msi/Tallyrix.wxs" >"$stage/src/Tallyrix.wxs"
    (cd "$stage" && bash src/build-wixl.sh "$ARCH" "$WORK/$1.msi" \
         -D DockhandDll=Dockhand.dll -D ActionsDll=TallyrixActions.dll \
         -D DockhandHelper=Dockhand32.exe -D Payload=payload \
         -D PrivateCondMgr="$([ "${3:-}" = no-condmgr ] || echo CondMgr.dll)") \
        >"$WORK/wixl-$1.log" 2>&1 || { cat "$WORK/wixl-$1.log"; exit 1; }
}
product_code() { msiinfo export "$WORK/$1.msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
registered() {
    wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$(product_code "$1")" \
         </dev/null >/dev/null 2>&1
}
build_setup() { package Tallyrix 1.0.0 "${1:-}"; PACKAGE=Tallyrix; }
install() {
    local msi; msi="$(winpath "$WORK/$PACKAGE.msi")"
    LAST_LOG="$WORK/install-$n_run.log"
    local common=("DEVICEWAIT=$DEVICE_WAIT" /l*v "$(winpath "$LAST_LOG")")
    case "$1" in
        attended) clicked install "${ATTENDED_RULES[@]}" -- msiexec /i "$msi" "${common[@]}" ;;
        cancel) clicked install "${CANCEL_RULES[@]}" -- msiexec /i "$msi" "${common[@]}" ;;
        silent) clicked install -- msiexec /i "$msi" /qn "${common[@]}" ;;
    esac
}
second_install() {
    package TallyrixNew 1.0.1
    PACKAGE=TallyrixNew
    install silent
    check '! registered Tallyrix && registered TallyrixNew' "the upgrade replaced the first product"
}
uninstall() {
    LAST_LOG="$WORK/uninstall-$n_run.log"
    clicked uninstall -- msiexec /x "$(winpath "$WORK/$PACKAGE.msi")" /qn /l*v "$(winpath "$LAST_LOG")"
}
installed_dll() { echo "$APP_UNIX/Dockhand.dll"; }
removed() { ! registered "$PACKAGE" && [ ! -e "$APP_UNIX/Palm/Tallyrix.prc" ]; }
# The installer writes its log in UTF-16 or the ANSI code page.
setup_log() { tr -d '\r\0' <"$LAST_LOG" | iconv -c -f CP1252 -t UTF-8; }
run_scenario
