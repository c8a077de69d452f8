#!/usr/bin/env bash
# Builds the example installers of one architecture and runs each silently
# under Wine against fresh simulators, with a first HotSync user "Müller"
# and an installation folder "...\Müller" that holds the payload (NSIS
# takes /D= unquoted, so without a space), and checks what each left there:
# the conduit and its setting registered, the Palm files queued for Müller,
# the Pocket PC files on the device.
#   x86: examples/nsis/Tallyrix.nsi (ANSI, "t" texts) and TallyrixUnicode.nsi
#        (Unicode, "m" texts); both must leave the same bytes, the names in
#        the ANSI code page (1252 here).
#   x64: examples/nsis/Tallyrix64.nsi (amd64-unicode, "m" texts, "p" where
#        a value is as wide as a pointer) with the setup program's own copy
#        of the x64 Conduit Manager stand-in; and again as on a PC, where no
#        Conduit Manager for 64-bit programs exists: the Palm part is left
#        out with the trace saying why, the Pocket PC part is done.
#   nsis_installer_test.sh SOURCE_DIR BUILD_DIR x86|x64
set -euo pipefail
SRC="$1" BUILD="$2" ARCH="$3"
BIN="$BUILD/bin"
WORK="$BUILD/nsis-test"
case "$ARCH" in
    x86) kinds=(Tallyrix TallyrixUnicode) format=pei-i386 ;;
    x64) kinds=(Tallyrix64) format=pei-x86-64 ;;
    *) echo "unknown architecture $ARCH"; exit 2 ;;
esac
# scripts/simulator installs into this test run's prefix, for this build.
export DOCKHAND_ARCH="$ARCH"
rm -rf "$WORK"; mkdir -p "$WORK/payload"
head -c 3000 /dev/urandom >"$WORK/payload/Tallyrix.prc"
head -c 7000 /dev/urandom >"$WORK/payload/TallyrixDB.pdb"
head -c 9000 /dev/urandom >"$WORK/payload/Tallyrix.cab"
printf 'Tallyrix\r\n' >"$WORK/payload/Readme.txt"

fail=0
check() { if ! eval "$1"; then echo "FAILED ($run): $2"; fail=1; fi; }
# build RUN KIND [PRIVATE_CONDMGR]: makensis of KIND.nsi into RUN-setup.exe.
build() {
    local run="$1" kind="$2"
    makensis -V2 -DDOCKHAND_DLL="$BIN/Dockhand.dll" ${3:+-DPRIVATE_CONDMGR="$3"} \
             -DPAYLOAD="$WORK/payload" -DOUTFILE="$WORK/$run-setup.exe" \
             "$SRC/examples/nsis/$kind.nsi"
    check 'x86_64-w64-mingw32-objdump -f "$WORK/$run-setup.exe" | grep -q "format $format\$"' \
          "a $format installer"
}
for kind in "${kinds[@]}"; do
    build "$kind" "$kind" "$BIN/sim/condmgr/full/CondMgr.dll"
done
[ "$ARCH" = x86 ] || build "$kind-no-condmgr" "$kind"

# Wine takes the command line in the locale's encoding: UTF-8 here.
export LC_ALL=C.UTF-8
USER_1252=$'M\xfcller'
INSTDIR_W='C:\Temp\dh-nsis\Müller'
INSTDIR_1252=$'C:\\Temp\\dh-nsis\\M\xfcller'
INSTDIR="$WINEPREFIX/drive_c/Temp/dh-nsis"
TRACE="$WINEPREFIX/drive_c/Temp/InsTrace.txt"
# The simulator puts rapi.dll into the system folder and its settings into
# the user's environment: take both away again for the other tests.
cleanup() { bash "$SRC/scripts/simulator" --remove; rm -rf "$INSTDIR"; }
trap cleanup EXIT

# install RUN: the installer RUN-setup.exe against fresh simulators; what
# they hold afterwards goes to $WORK/RUN, the trace it wrote to $trace.
install() {
    run="$1"
    rm -rf "$INSTDIR"
    SIM="$(bash "$SRC/scripts/simulator" "$BUILD")"
    printf 'User=%s\r\nUser=Home\r\nQueue=C:\\Dockhand Simulator\\Palm Desktop\\Queue.txt\r\n' \
           "$USER_1252" >"$SIM/Palm Desktop/InstAide.ini"
    local start; start=$(stat -c %s "$TRACE" 2>/dev/null || echo 0)
    # Output into a file: the HotSync Manager that the installer starts
    # keeps its inherited handles open.
    rc=0
    wine "$WORK/$run-setup.exe" /S "/D=$INSTDIR_W" </dev/null >"$WORK/$run.log" 2>&1 || rc=$?
    out="$WORK/$run"
    mkdir -p "$out"
    cp "$SIM/Palm Desktop/Conduits.txt" "$SIM/Palm Desktop/Queue.txt" "$out/"
    cp -r "$SIM/Pocket PC/Device" "$out/Device"
    trace="$(tail -c +$((start + 1)) "$TRACE" 2>/dev/null | tr -d '\r')"
    store="$(tr -d '\r' <"$out/Conduits.txt")"
    queue="$(tr -d '\r' <"$out/Queue.txt")"
    check '[ "$rc" -eq 0 ]' "installer exit code $rc"
    for f in Tallyrix.cab Readme.txt; do
        check 'cmp -s "$WORK/payload/$f" "$out/Device/Program Files/Tallyrix/$f"' \
              "$f on the device, byte for byte"
    done
    check '[ ! -e "$out/Device/Program Files/Tallyrix/tempfile.tmp" ]' "no tempfile.tmp left"
}
report() {
    [ "$fail" -eq 0 ] && return 0
    echo "--- Conduits.txt"; echo "$store"; echo "--- Queue.txt"; cat -v <<<"$queue"
    echo "--- device"; find "$out/Device" | sed "s|$out/||"
    echo "--- trace"; tail -40 <<<"$trace"
    exit 1
}

for kind in "${kinds[@]}"; do
    install "$kind"
    check 'grep -qx "\[TLRX\]" <<<"$store"' "conduit TLRX registered"
    check 'grep -qx "Name=Tallyrix Ledger" <<<"$store"' "conduit name set"
    check 'grep -qx "Value.Server=ledger.local" <<<"$store"' "conduit setting stored"
    for f in Tallyrix.prc TallyrixDB.pdb; do
        check 'grep -qxF "$USER_1252	$INSTDIR_1252\\Palm\\$f" <<<"$queue"' \
              "$f queued for Müller from the Müller folder, in code page 1252"
    done
    report
    bash "$SRC/scripts/simulator" --remove
done

if [ "$ARCH" = x86 ]; then
    run="both"
    check 'cmp -s "$WORK/Tallyrix/Queue.txt" "$WORK/TallyrixUnicode/Queue.txt"' "the same queue"
    check 'cmp -s "$WORK/Tallyrix/Conduits.txt" "$WORK/TallyrixUnicode/Conduits.txt"' "the same conduit store"
    check 'diff -r "$WORK/Tallyrix/Device" "$WORK/TallyrixUnicode/Device" >/dev/null' "the same device"
    [ "$fail" -eq 0 ] || exit 1
    echo "both installers registered the conduit, queued 2 files for Müller and put 2 files on the device, alike"
    exit 0
fi

# As on a PC: the x64 DLL finds no Conduit Manager (the simulated Palm
# Desktop's is not found by name, and the installer carries none).
install "$kind-no-condmgr"
check '[ -z "$store" ] && [ -z "$queue" ]' "no conduit registered, nothing queued"
check 'grep -q "Couldn.t load my CondMgr.dll" <<<"$trace"' "the trace says that no CondMgr.dll loaded"
check '! grep -q "^InstallConduit(" <<<"$trace"' "the Palm part was left out after GetCorePath"
report
echo "Tallyrix64: registered the conduit, queued 2 files for Müller and put 2 files on the device;" \
     "without a 64-bit Conduit Manager it left the Palm part out and put the 2 files on the device"
