#!/usr/bin/env bash
# Builds both example installers, examples/nsis/Tallyrix.nsi (ANSI, "t"
# texts) and TallyrixUnicode.nsi (Unicode, "m" texts), runs each silently
# under Wine against fresh simulators, with a first HotSync user "Müller"
# and an installation folder "...\Müller" that holds the payload (NSIS
# takes /D= unquoted, so without a space),
# and checks what each left there: the conduit and its setting registered,
# the Palm files queued for Müller, the Pocket PC files on the device. Both
# must leave the same bytes: the names in the ANSI code page (1252 here).
set -euo pipefail
SRC="$1" BUILD="$2"
BIN="$BUILD/bin"
WORK="$BUILD/nsis-test"
rm -rf "$WORK"; mkdir -p "$WORK/payload"
head -c 3000 /dev/urandom >"$WORK/payload/Tallyrix.prc"
head -c 7000 /dev/urandom >"$WORK/payload/TallyrixDB.pdb"
head -c 9000 /dev/urandom >"$WORK/payload/Tallyrix.cab"
printf 'Tallyrix\r\n' >"$WORK/payload/Readme.txt"

for kind in Tallyrix TallyrixUnicode; do
    makensis -V2 -DDOCKHAND_DLL="$BIN/Dockhand.dll" \
             -DPRIVATE_CONDMGR="$BIN/sim/condmgr/full/CondMgr.dll" \
             -DPAYLOAD="$WORK/payload" -DOUTFILE="$WORK/$kind-setup.exe" \
             "$SRC/examples/nsis/$kind.nsi"
done

# Wine takes the command line in the locale's encoding: UTF-8 here.
export LC_ALL=C.UTF-8
USER_1252=$'M\xfcller'
INSTDIR_W='C:\Temp\dh-nsis\Müller'
INSTDIR_1252=$'C:\\Temp\\dh-nsis\\M\xfcller'
INSTDIR="$WINEPREFIX/drive_c/Temp/dh-nsis"
# The simulator puts rapi.dll into the system folder and its settings into
# the user's environment: take both away again for the other tests.
cleanup() { bash "$SRC/scripts/simulator" --remove; rm -rf "$INSTDIR"; }
trap cleanup EXIT

fail=0
check() { if ! eval "$1"; then echo "FAILED ($kind): $2"; fail=1; fi; }
for kind in Tallyrix TallyrixUnicode; do
    rm -rf "$INSTDIR"
    SIM="$(bash "$SRC/scripts/simulator" "$BUILD")"
    printf 'User=%s\r\nUser=Home\r\nQueue=C:\\Dockhand Simulator\\Palm Desktop\\Queue.txt\r\n' \
           "$USER_1252" >"$SIM/Palm Desktop/InstAide.ini"
    # Output into a file: the HotSync Manager that the installer starts
    # keeps its inherited handles open.
    rc=0
    wine "$WORK/$kind-setup.exe" /S "/D=$INSTDIR_W" </dev/null >"$WORK/$kind.log" 2>&1 || rc=$?
    out="$WORK/$kind"
    mkdir -p "$out"
    cp "$SIM/Palm Desktop/Conduits.txt" "$SIM/Palm Desktop/Queue.txt" "$out/"
    cp -r "$SIM/Pocket PC/Device" "$out/Device"

    check '[ "$rc" -eq 0 ]' "installer exit code $rc"
    store="$(tr -d '\r' <"$out/Conduits.txt")"
    check 'grep -qx "\[TLRX\]" <<<"$store"' "conduit TLRX registered"
    check 'grep -qx "Name=Tallyrix Ledger" <<<"$store"' "conduit name set"
    check 'grep -qx "Value.Server=ledger.local" <<<"$store"' "conduit setting stored"
    queue="$(tr -d '\r' <"$out/Queue.txt")"
    for f in Tallyrix.prc TallyrixDB.pdb; do
        check 'grep -qxF "$USER_1252	$INSTDIR_1252\\Palm\\$f" <<<"$queue"' \
              "$f queued for Müller from the Müller folder, in code page 1252"
    done
    for f in Tallyrix.cab Readme.txt; do
        check 'cmp -s "$WORK/payload/$f" "$out/Device/Program Files/Tallyrix/$f"' \
              "$f on the device, byte for byte"
    done
    check '[ ! -e "$out/Device/Program Files/Tallyrix/tempfile.tmp" ]' "no tempfile.tmp left"
    if [ "$fail" -ne 0 ]; then
        echo "--- Conduits.txt"; echo "$store"; echo "--- Queue.txt"; cat -v <<<"$queue"
        echo "--- device"; find "$out/Device" | sed "s|$out/||"
        exit 1
    fi
    bash "$SRC/scripts/simulator" --remove
done

kind="both"
check 'cmp -s "$WORK/Tallyrix/Queue.txt" "$WORK/TallyrixUnicode/Queue.txt"' "the same queue"
check 'cmp -s "$WORK/Tallyrix/Conduits.txt" "$WORK/TallyrixUnicode/Conduits.txt"' "the same conduit store"
check 'diff -r "$WORK/Tallyrix/Device" "$WORK/TallyrixUnicode/Device" >/dev/null' "the same device"
[ "$fail" -eq 0 ] || exit 1
echo "both installers registered the conduit, queued 2 files for Müller and put 2 files on the device, alike"
