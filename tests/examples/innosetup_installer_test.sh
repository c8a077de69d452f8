#!/usr/bin/env bash
# Builds the example Inno Setup installer examples/innosetup/Tallyrix.iss
# with Inno Setup's compiler under Wine (the x86 DLL: Inno Setup's setups
# are 32-bit programs) and runs it with /VERYSILENT /SUPPRESSMSGBOXES
# against fresh simulators, as the NSIS test runs its installers: a first
# HotSync user "Müller", as the user of a profile folder
# C:\Temp\dh-inno\NAME that holds the setup's TEMP (so its {tmp}, where the
# DLL and the private CondMgr.dll are unpacked) and its installation folder
# (/DIR=). In both profiles it must leave what the Unicode NSIS installer
# leaves: the conduit and its setting registered, each Palm file queued for
# Müller (the queued path names that very file), each Pocket PC file on the
# device.
#   Müller  a name that the prefix's ANSI code page (1252) can write; the
#           Palm files are queued by their long paths, and the Conduit
#           Manager that Dockhand loaded first is the setup's own in {tmp}.
#   Ирина   a name that code page 1252 cannot write.
# Every run is very silent, so unattended: each checks that Dockhand.dll is
# not left in TEMP (the setup's {tmp} released and gone) and runs the
# uninstaller (/VERYSILENT), which must leave no conduit. In the Müller
# profile also:
#   no device   a Pocket PC that never comes into the cradle: the wait ends
#               after DEVICE_WAIT seconds, the Palm part is done, nothing is
#               copied, and the run takes no longer than the wait and a run
#               with the device;
#   no Palm     no Conduit Manager to be found (the setup carries none): the
#               Palm part is left out, the Pocket PC part is done.
# And a setup whose conduit registration the Conduit Manager refuses: its
# message names the call and the result, the rest of the Palm part is not
# done (nothing queued), the Pocket PC part is, and it ends with exit code 9.
#   innosetup_installer_test.sh SOURCE_DIR BUILD_DIR ISCC_EXE
set -euo pipefail
SRC="$1" BUILD="$2" ISCC="$3" ARCH=x86
BIN="$BUILD/bin"
[ -f "$ISCC" ] || { echo "no Inno Setup compiler at $ISCC: run scripts/setup"; exit 1; }
WORK="$BUILD/inno-test" PROFILE_ROOT=dh-inno
source "$(dirname "${BASH_SOURCE[0]}")/installer_run.sh"
setup_switches() {
    echo "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /DIR=$instdir /LOG=$(winpath "$WORK/$run-$profile.setup.log")"
}
winpath() { echo "Z:${1//\//\\}"; }
# setup_log: the log of the last run, whatever the code page of its lines.
setup_log() { tr -d '\r' <"$WORK/$run-$profile.setup.log"; }
uninstall_command() { echo "$instdir\\unins000.exe /VERYSILENT /SUPPRESSMSGBOXES /NORESTART"; }

# iscc NAME [PRIVATE_CONDMGR]: Tallyrix.iss compiled into NAME-setup.exe.
iscc() {
    run=build
    wine "$ISCC" /Q "/DDockhandDll=$(winpath "$BIN/Dockhand.dll")" \
         ${2:+"/DPrivateCondMgr=$(winpath "$2")"} "/DDeviceWait=$DEVICE_WAIT" \
         "/DPayload=$(winpath "$WORK/payload")" "/O$(winpath "$WORK")" "/F$1-setup" \
         "$(winpath "$SRC/examples/innosetup/Tallyrix.iss")" </dev/null >"$WORK/iscc.log" 2>&1 ||
        { echo "ISCC failed:"; tr -d '\r' <"$WORK/iscc.log"; exit 1; }
    setup_exe="$WORK/$1-setup.exe"
    check 'x86_64-w64-mingw32-objdump -f "$setup_exe" | grep -c "format pei-i386$" >/dev/null' \
          "a 32-bit setup"
}
iscc Tallyrix "$BIN/sim/condmgr/full/CondMgr.dll"
iscc Tallyrix-no-condmgr
[ "$fail" -eq 0 ] || exit 1

install Tallyrix Müller
expect_done
expect_queued_in_1252
check 'iconv -f CP1252 -t UTF-8 <<<"$trace" |
       grep -qF "Attempt to load my copy using path $PROFILES\\Müller\\AppData\\Local\\Temp\\is-"' \
      "the private CondMgr.dll loaded from {tmp} in the profile"
expect_silent
report
with_device=$took
echo "Müller: the Inno Setup installer registered the conduit, queued 2 files for Müller and put 2 files on the device" \
     "($with_device ms); the uninstaller removed the conduit"

install_no_device Tallyrix "$with_device"
echo "no device: $took ms (a wait of $DEVICE_WAIT s), the Palm part done, nothing copied"

install Tallyrix-no-condmgr Müller
expect_no_palm
check 'setup_log | grep -cF "Palm Desktop was not found: Tallyrix is not installed for a Palm OS handheld." >/dev/null' \
      "the log says why the Palm part was left out"
expect_silent
report
echo "no Palm Desktop: the Palm part left out, 2 files on the device"

install Tallyrix "$FOREIGN"
expect_done
expect_silent
report
echo "$FOREIGN: the Inno Setup installer registered the conduit, queued 2 files for Müller and put 2 files on the device"

ln -f "$WORK/Tallyrix-setup.exe" "$WORK/refused-setup.exe"
install refused Müller "Fail=CmInstallCreator:-1001"
check '[ "$rc" -eq 9 ]' "exit code $rc, not 9"
check 'setup_log | grep -cF "Register the conduit failed: InstallConduit returned -1." >/dev/null' \
      "the message names the call and its result"
check 'setup_log | grep -ci "suppressed message box" >/dev/null' "the message was a box, suppressed by /SUPPRESSMSGBOXES"
check '[ -z "$queue" ]' "nothing queued"
expect_pocket_pc
expect_silent
report
echo "refused: the conduit registration failed with -1, the setup said so and left the rest of the" \
     "Palm part undone, put the 2 files on the device, exit code 9"
