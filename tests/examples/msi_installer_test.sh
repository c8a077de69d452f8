#!/usr/bin/env bash
# Builds the example Windows Installer package examples/msi/Tallyrix.wxs
# with wixl for this architecture (x86: the 32-bit custom-action DLL and
# bin/Dockhand.dll; x64: -a x64, the 64-bit ones), installs it with
# msiexec /i ... /qn (UILevel 2: the actions turn the unattended mode on)
# against fresh simulators with a first HotSync user "Müller", and removes
# it again with msiexec /x ... /qn. Every run checks what the desktop and
# the device hold, the installer's log and Dockhand's trace:
#   full       the package carries the (32-bit) Conduit Manager stand-in,
#              and the x64 package the helper Dockhand32.exe: the conduit and its setting registered, the
#              Palm files queued for Müller from the installation folder,
#              the Pocket PC files on the device; the uninstall removes the
#              conduit and the files.
#   no device  a Pocket PC that never comes into the cradle: the wait ends
#              after DEVICEWAIT seconds, nothing is copied, the Palm part is
#              done, and the run takes no longer than the wait and a run
#              with the device.
#   no Palm    the package carries no Conduit Manager, and none is found:
#              the Palm part is left out with a log line that says why (the
#              x64 package says what its Palm part needs), the Pocket PC part
#              is done.
#   msi_installer_test.sh SOURCE_DIR BUILD_DIR x86|x64
set -euo pipefail
SRC="$1" BUILD="$2" ARCH="$3"
BIN="$BUILD/bin"
WORK="$BUILD/msi-test" PROFILE_ROOT=dh-msi
source "$(dirname "${BASH_SOURCE[0]}")/installer_run.sh"
winpath() { echo "Z:${1//\//\\}"; }
APP="$WINEPREFIX/drive_c/Program Files/Tallyrix"
APPW='C:\Program Files\Tallyrix'

# wixl takes relative paths only: the package's files are staged in $WORK.
STAGE="$WORK/stage"
mkdir -p "$STAGE"
cp -r "$WORK/payload" "$STAGE/payload"
cp "$BIN/Dockhand.dll" "$BIN/examples/TallyrixActions.dll" "$STAGE/"
[ "$ARCH" = x86 ] || cp "$BIN/Dockhand32.exe" "$STAGE/"
cp "$BIN/sim/condmgr/full/CondMgr.dll" "$STAGE/CondMgr.dll"
wixl_arch=(); [ "$ARCH" = x86 ] || wixl_arch=(-a x64)
# package NAME PRIVATE_CONDMGR: NAME.msi, built as the example says.
package() {
    (cd "$STAGE" && bash "$SRC/examples/msi/build-wixl.sh" "$ARCH" "$1.msi" \
         -D DockhandDll=Dockhand.dll -D ActionsDll=TallyrixActions.dll -D DockhandHelper=Dockhand32.exe \
         -D PrivateCondMgr="$2" -D Payload=payload) >"$WORK/wixl-$1.log" 2>&1 ||
        { echo "wixl failed:"; cat "$WORK/wixl-$1.log"; exit 1; }
}
package Tallyrix CondMgr.dll
package Tallyrix-no-condmgr ""
run=build
# Types: 1 a DLL action, 0x40 its result ignored, 0x100 rollback, 0x400
# in-script (deferred), 0x4000 terminal-server aware; impersonated (no 0x800).
actions="$(msiinfo export "$STAGE/Tallyrix.msi" CustomAction | tr -d '\r')"
for a in InstallPalm:17409 InstallPocketPC:17409 UninstallPalm:17409 RollbackPalm:17729; do
    check 'grep -qP "^${a%:*}\t${a#*:}\tTallyrixActions\t${a%:*}" <<<"$actions"' \
          "${a%:*} has the type ${a#*:}"
done
properties="$(msiinfo export "$STAGE/Tallyrix.msi" Property | tr -d '\r')"
check 'grep -qP "^SecureCustomProperties\t.*DEVICEWAIT;HOTSYNCUSER" <<<"$properties"' \
      "DEVICEWAIT and HOTSYNCUSER are secure"
[ "$fail" -eq 0 ] || { echo "$actions"; exit 1; }

# msi RUN PACKAGE [absent|failmove] [DEVICEWAIT]: installs PACKAGE.msi
# silently against fresh simulators (absent: no Pocket PC in the cradle;
# failmove: the device refuses to put a copied file in place), keeps what
# the desktop and the device hold in $out, then removes the package
# silently.
msi() {
    run="$1"
    out="$WORK/$run"
    mkdir -p "$out"
    SIM="$(bash "$SRC/scripts/simulator" "$BUILD")"
    printf 'User=%s\r\nUser=Home\r\nQueue=C:\\Dockhand Simulator\\Palm Desktop\\Queue.txt\r\n' \
           "$USER_1252" >"$SIM/Palm Desktop/InstAide.ini"
    [ "${3:-}" != absent ] || sed -i 's/^Connect=0\r$/Connect=never\r/' "$SIM/Pocket PC/rapi.ini"
    [ "${3:-}" != failmove ] || printf 'FailMove=1\r\n' >>"$SIM/Pocket PC/rapi.ini"
    local msi; msi="$(winpath "$STAGE/$2.msi")"
    local start; start=$(stat -c %s "$TRACE" 2>/dev/null || echo 0)
    rc=0
    local t0; t0=$(date +%s%N)
    wine msiexec /i "$msi" /qn DEVICEWAIT=${4:-$DEVICE_WAIT} /l*v "$(winpath "$out/install.log")" \
         </dev/null >"$out/msiexec.log" 2>&1 || rc=$?
    took=$(( ($(date +%s%N) - t0) / 1000000 ))
    trace="$(tail -c +$((start + 1)) "$TRACE" 2>/dev/null | tr -d '\r')"
    # The installer writes its log in the ANSI code page (1252 here).
    log="$(tr -d '\r\0' <"$out/install.log" 2>/dev/null | iconv -f CP1252 -t UTF-8 || true)"
    store="$(tr -d '\r' <"$SIM/Palm Desktop/Conduits.txt")"
    queue="$(tr -d '\r' <"$SIM/Palm Desktop/Queue.txt" | iconv -f CP1252 -t UTF-8)"
    cp -r "$SIM/Pocket PC/Device" "$out/Device"
    installed=0
    for f in Palm/Tallyrix.prc Palm/TallyrixDB.pdb "Pocket PC/Tallyrix.cab" "Pocket PC/Readme.txt"; do
        cmp -s "$WORK/payload/${f#*/}" "$APP/$f" && installed=$((installed + 1))
    done
    start=$(stat -c %s "$TRACE" 2>/dev/null || echo 0)
    un_rc=0
    wine msiexec /x "$msi" /qn /l*v "$(winpath "$out/uninstall.log")" \
         </dev/null >"$out/msiexec-x.log" 2>&1 || un_rc=$?
    un_trace="$(tail -c +$((start + 1)) "$TRACE" 2>/dev/null | tr -d '\r')"
    un_store="$(tr -d '\r' <"$SIM/Palm Desktop/Conduits.txt")"
    bash "$SRC/scripts/simulator" --remove
}
logged() { grep -qF "Tallyrix: $1" <<<"$log"; }
expect_installed() {
    check '[ "$rc" -eq 0 ]' "msiexec /i exit code $rc"
    check '[ "$installed" -eq 4 ]' "$installed of 4 files in $APPW"
    check 'logged "UILevel 2: unattended, a Pocket PC is waited for $DEVICE_WAIT seconds"' \
          "the actions saw UILevel 2 and turned the unattended mode on"
    check 'grep -qx "SetUnattended($DEVICE_WAIT)" <<<"$trace"' "SetUnattended($DEVICE_WAIT) in the trace"
    check '! grep -q "process terminated" <<<"$trace"' "each action unloaded Dockhand.dll"
}
expect_palm() {
    check 'grep -qx "\[TLRX\]" <<<"$store" && grep -qx "Name=Tallyrix Ledger" <<<"$store" &&
           grep -qx "Value.Server=ledger.local" <<<"$store"' "conduit TLRX and its setting registered"
    for f in Tallyrix.prc TallyrixDB.pdb; do
        check 'grep -qxF "Müller	$APPW\\Palm\\$f" <<<"$queue"' "$f queued for Müller from $APPW\\Palm"
    done
    check 'logged "HotSync user: Müller"' "the first HotSync user chosen"
}
expect_removed() {
    check '[ "$un_rc" -eq 0 ]' "msiexec /x exit code $un_rc"
    check 'grep -q "^UnInstallConduit()" <<<"$un_trace"' "the uninstall called UnInstallConduit"
    check '! grep -qx "\[TLRX\]" <<<"$un_store"' "no conduit TLRX after the uninstall"
    check '[ ! -e "$APP/Dockhand.dll" ] && [ ! -e "$APP/Palm/Tallyrix.prc" ]' "the files removed"
}
msi_report() {
    [ "$fail" -eq 0 ] && return 0
    echo "--- install log (Tallyrix lines)"; grep -a "Tallyrix:" <<<"$log" || true
    echo "--- trace"; tail -40 <<<"$trace"
    echo "--- uninstall trace"; tail -20 <<<"$un_trace"
    exit 1
}

msi full Tallyrix
expect_installed
palm_done=1
# The x64 package does the Palm part through the 32-bit helper beside its
# Dockhand.dll, against the 32-bit stand-ins, as the x86 package does.
expect_palm
on_device_all() { for f in Tallyrix.cab Readme.txt; do on_device "$f" || return 1; done; }
check 'on_device_all' "the Pocket PC files on the device, byte for byte"
expect_removed
msi_report
with_device=$took
echo "full: the $ARCH package registered the conduit and queued 2 files for Müller," \
     "put 2 files on the device ($with_device ms); msiexec /x removed the conduit"

msi no-device Tallyrix absent
expect_installed
[ "$palm_done" = 0 ] || expect_palm
check 'logged "No Pocket PC in the cradle: Tallyrix is not copied to a Pocket PC."' "the log says why nothing was copied"
check 'grep -qx "${TAB}Failed - the device did not connect within $DEVICE_WAIT s" <<<"$trace"' "the wait ended at its time"
check '[ ! -e "$out/Device/Program Files/Tallyrix" ]' "nothing on the device"
most=$((DEVICE_WAIT * 1000 + 2 * with_device + 1000))
check '[ "$took" -ge $((DEVICE_WAIT * 1000)) ] && [ "$took" -le "$most" ]' \
      "took $took ms: the wait of $DEVICE_WAIT s, at most $most ms in all"
expect_removed
msi_report
echo "no device: $took ms (a wait of $DEVICE_WAIT s), nothing copied; msiexec /x removed the conduit"

msi no-palm Tallyrix-no-condmgr
expect_installed
check '[ -z "$store" ] && [ -z "$queue" ]' "no conduit registered, nothing queued"
check 'logged "Palm Desktop was not found: Tallyrix is not installed for a Palm OS handheld."' \
      "the log says why the Palm part was left out"
[ "$ARCH" = x86 ] || check 'grep -qF "Dockhand32.exe beside it, which needs a Windows that runs 32-bit programs" <<<"$log"' \
                            "the x64 package says what its Palm part needs"
check 'on_device_all' "the Pocket PC files on the device"
check '[ "$un_rc" -eq 0 ]' "msiexec /x exit code $un_rc"
msi_report
echo "no Palm Desktop: the Palm part left out, and the log says why; 2 files on the device"

# A Pocket PC copy that fails after the Palm part was done: the installation
# fails (1603) and rolls back, and RollbackPalm runs with its data. Windows
# runs the rollback script backwards, RollbackPalm (which removes the
# conduit through INSTALLDIR\Dockhand.dll) before the files go; Wine 8 first
# removes the installed files and then runs the rollback actions, so here
# RollbackPalm finds no Dockhand.dll, says so and leaves the conduit, and the
# rollback still ends.
msi rollback Tallyrix failmove
check '[ $((rc % 256)) -eq $((1603 % 256)) ]' "msiexec /i exit code $rc, not 1603"
check 'logged "Copy the files to the Pocket PC failed"' "the log names the failed step"
check 'grep -qF "Property(S): RollbackPalm = 2|$DEVICE_WAIT|$APPW\||" <<<"$log"' "RollbackPalm got its data"
if grep -q "^UnInstallConduit()" <<<"$trace"; then
    check '! grep -qx "\[TLRX\]" <<<"$store"' "no conduit TLRX after the rollback"
else
    check 'grep -qF "Tallyrix: $APPW\\Dockhand.dll could not be loaded" <<<"$log"' "RollbackPalm says why the conduit stays"
fi
check '[ "$installed" -eq 0 ]' "no file left in $APPW"
msi_report
echo "rollback: the failed copy failed the installation (1603), and the rollback action ran"

# A DEVICEWAIT that is not a number of seconds above 0 is refused in the log.
msi bad-wait Tallyrix "" 0
check '[ "$rc" -eq 0 ]' "msiexec /i exit code $rc"
check 'logged "DEVICEWAIT \"0\" refused: it must be a number of seconds from 1 to 86400; the device is waited for 60 seconds"' \
      "the log refuses DEVICEWAIT=0"
check 'grep -qx "SetUnattended(60)" <<<"$trace"' "the default wait used"
msi_report
echo "DEVICEWAIT=0: refused in the log, the default of 60 seconds used"
