#!/usr/bin/env bash
# Builds the example installers of one architecture and runs each silently
# under Wine against fresh simulators, with a first HotSync user "Müller",
# as a user whose profile folder is C:\Temp\dh-nsis\NAME: the installer's
# TEMP (so its $PLUGINSDIR, where the DLL and the private CondMgr.dll are
# unpacked) is NAME\AppData\Local\Temp and its installation folder (/D=,
# which NSIS takes unquoted, so without a space) NAME\AppData\Local\Tallyrix,
# which holds the payload. It checks what each left: the conduit and its
# setting registered, each Palm file queued for Müller (the queued path
# names that very file), each Pocket PC file on the device.
# Two profiles:
#   Müller  a name that the prefix's ANSI code page (1252) can write: every
#           installer does all of it.
#   Ирина   a name that code page 1252 cannot write: the Unicode installers
#           hand their paths to the Unicode exports as "w" texts and do all
#           of it; the ANSI installer cannot reach its own files there, and
#           its failure is expected and printed.
#   x86: examples/nsis/Tallyrix.nsi (ANSI) and TallyrixUnicode.nsi (Unicode);
#        in the Müller profile both must leave the same bytes, the names in
#        code page 1252.
#   x64: examples/nsis/Tallyrix64.nsi (amd64-unicode) with the x64 DLL's
#        32-bit helper beside it and the setup program's own copy of the
#        (32-bit) Conduit Manager stand-in, in both profiles: the helper
#        serves the Palm part.
# Every run is silent (/S), so unattended: each checks that Dockhand.dll is
# not left in TEMP and runs the uninstaller (/S, in place), which must leave
# no conduit. And per installer, in the Müller profile:
#   no device   a Pocket PC that never comes into the cradle: the wait ends
#               after DEVICE_WAIT seconds, the Palm part is done, nothing is
#               copied, and the run takes no longer than the wait and a run
#               with the device;
#   no Palm     no Conduit Manager to be found (the installer carries none):
#               the Palm part is left out, the Pocket PC part is done.
#   nsis_installer_test.sh SOURCE_DIR BUILD_DIR x86|x64
set -euo pipefail
SRC="$1" BUILD="$2" ARCH="$3"
BIN="$BUILD/bin"
case "$ARCH" in
    x86) kinds=(Tallyrix TallyrixUnicode) unicode=TallyrixUnicode format=pei-i386 ;;
    x64) kinds=(Tallyrix64) unicode=Tallyrix64 format=pei-x86-64 ;;
    *) echo "unknown architecture $ARCH"; exit 2 ;;
esac
WORK="$BUILD/nsis-test" PROFILE_ROOT=dh-nsis
source "$(dirname "${BASH_SOURCE[0]}")/installer_run.sh"
setup_switches() { echo "/S /D=$instdir"; }
uninstall_command() { echo "$instdir\\Uninstall.exe /S _?=$instdir"; }

# build RUN KIND [PRIVATE_CONDMGR]: makensis of KIND.nsi into RUN-setup.exe.
build() {
    local run="$1" kind="$2"
    makensis -V2 -DDOCKHAND_DLL="$BIN/Dockhand.dll" ${3:+-DPRIVATE_CONDMGR="$3"} \
             -DDEVICE_WAIT=$DEVICE_WAIT \
             $([ "$ARCH" = x64 ] && echo "-DDOCKHAND_HELPER=$BIN/Dockhand32.exe") \
             -DPAYLOAD="$WORK/payload" -DOUTFILE="$WORK/$run-setup.exe" \
             "$SRC/examples/nsis/$kind.nsi"
    check 'x86_64-w64-mingw32-objdump -f "$WORK/$run-setup.exe" | grep -c "format $format\$" >/dev/null' \
          "a $format installer"
}
for kind in "${kinds[@]}"; do
    build "$kind" "$kind" "$BIN/sim/condmgr/full/CondMgr.dll"
    build "$kind-no-condmgr" "$kind"
done

# Müller: a profile that the ANSI code page can write.
for kind in "${kinds[@]}"; do
    install "$kind" Müller
    expect_done
    expect_queued_in_1252
    expect_silent
    report
    with_device=$took
    install_no_device "$kind" "$with_device"
    echo "$kind silent: with the device $with_device ms; without it $took ms (a wait of" \
         "$DEVICE_WAIT s), the Palm part done, nothing copied; no Dockhand.dll left in TEMP;" \
         "each uninstall removed the conduit"
    install "$kind-no-condmgr" Müller
    expect_no_palm
    check 'grep -q "Couldn.t load my CondMgr.dll" <<<"$trace"' "the trace says that no CondMgr.dll loaded"
    expect_silent
    report
    echo "$kind without Palm Desktop: the Palm part left out, 2 files on the device"
done
if [ "$ARCH" = x86 ]; then
    run="both"
    check 'cmp -s "$WORK/Tallyrix-Müller/Queue.txt" "$WORK/TallyrixUnicode-Müller/Queue.txt"' "the same queue"
    check 'cmp -s "$WORK/Tallyrix-Müller/Conduits.txt" "$WORK/TallyrixUnicode-Müller/Conduits.txt"' "the same conduit store"
    check 'diff -r "$WORK/Tallyrix-Müller/Device" "$WORK/TallyrixUnicode-Müller/Device" >/dev/null' "the same device"
    [ "$fail" -eq 0 ] || exit 1
    echo "Müller: both installers registered the conduit, queued 2 files for Müller and put 2 files on the device, alike"
else
    echo "Müller: $kind registered the conduit, queued 2 files for Müller and put 2 files on the device," \
         "the Palm part through the 32-bit helper"
fi

# Ирина: a profile that code page 1252 cannot write. The ANSI installer
# first, so that what it did there is shown whatever follows.
if [ "$ARCH" = x86 ]; then
    install Tallyrix "$FOREIGN"
    done_all="$(summary)"
    check '[ "$done_all" != "exit code 0, 4 of 4 files installed in the profile, 2 of 2 queued from there, 2 of 2 on the device" ]' \
          "the ANSI installer did all of it in a folder outside its code page: $done_all"
    [ "$fail" -eq 0 ] || exit 1
    # The ANSI installer sees "?" in place of each letter of the name:
    # NSIS drops them from /D= and puts $PLUGINSDIR into the Windows TEMP folder.
    echo "$FOREIGN: the ANSI installer Tallyrix fails there, as expected: $done_all."
    echo "  What it queued:"
    sed 's/^/    /' <<<"${queue:-(nothing)}"
    echo "  Its Dockhand calls:"
    grep -aE '^(SetLocalPath|InstallFile|PPCAppPresent|PPCInstallFile)\(|Attempt to load my copy|^	returning|^	Failed' \
         <<<"$trace" | iconv -f CP1252 -t UTF-8 | sed 's/^/    /' || echo "    (none)"
fi
install "$unicode" "$FOREIGN"
expect_done
expect_silent
report
echo "$FOREIGN: $unicode registered the conduit, queued 2 files for Müller and put 2 files on the device"
