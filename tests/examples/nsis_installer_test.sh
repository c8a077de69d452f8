#!/usr/bin/env bash
# Builds examples/nsis/Tallyrix.nsi, runs the installer silently under Wine
# against the simulators and checks what it left there: the conduit and its
# setting registered, the Palm files queued, the Pocket PC files on the device.
set -euo pipefail
SRC="$1" BUILD="$2"
BIN="$BUILD/bin"
WORK="$BUILD/nsis-test"
rm -rf "$WORK"; mkdir -p "$WORK/payload"
head -c 3000 /dev/urandom >"$WORK/payload/Tallyrix.prc"
head -c 7000 /dev/urandom >"$WORK/payload/TallyrixDB.pdb"
head -c 9000 /dev/urandom >"$WORK/payload/Tallyrix.cab"
printf 'Tallyrix\r\n' >"$WORK/payload/Readme.txt"

makensis -V2 -DDOCKHAND_DLL="$BIN/Dockhand.dll" \
         -DPRIVATE_CONDMGR="$BIN/sim/condmgr/full/CondMgr.dll" \
         -DPAYLOAD="$WORK/payload" -DOUTFILE="$WORK/TallyrixSetup.exe" \
         "$SRC/examples/nsis/Tallyrix.nsi"

SIM="$(bash "$SRC/scripts/simulator" "$BUILD")"
# The simulator puts rapi.dll into the system folder and its settings into
# the user's environment: take both away again for the other tests.
cleanup() { bash "$SRC/scripts/simulator" --remove; }
trap cleanup EXIT
# Output into a file: the HotSync Manager that the installer starts keeps
# its inherited handles open.
rc=0
wine "$WORK/TallyrixSetup.exe" /S </dev/null >"$WORK/installer.log" 2>&1 || rc=$?

fail=0
check() { if ! eval "$1"; then echo "FAILED: $2"; fail=1; fi; }
check '[ "$rc" -eq 0 ]' "installer exit code $rc"
store="$(tr -d '\r' <"$SIM/Palm Desktop/Conduits.txt")"
check 'grep -qx "\[TLRX\]" <<<"$store"' "conduit TLRX registered"
check 'grep -qx "Name=Tallyrix Ledger" <<<"$store"' "conduit name set"
check 'grep -qx "Value.Server=ledger.local" <<<"$store"' "conduit setting stored"
queue="$(tr -d '\r' <"$SIM/Palm Desktop/Queue.txt")"
check 'grep -q "^Home	.*\\\\Tallyrix.prc$" <<<"$queue"' "Tallyrix.prc queued for Home"
check 'grep -q "^Home	.*\\\\TallyrixDB.pdb$" <<<"$queue"' "TallyrixDB.pdb queued for Home"
for f in Tallyrix.cab Readme.txt; do
    check 'cmp -s "$WORK/payload/$f" "$SIM/Pocket PC/Device/Program Files/Tallyrix/$f"' \
          "$f on the device, byte for byte"
done
check '[ ! -e "$SIM/Pocket PC/Device/Program Files/Tallyrix/tempfile.tmp" ]' "no tempfile.tmp left"
if [ "$fail" -ne 0 ]; then
    echo "--- Conduits.txt"; echo "$store"; echo "--- Queue.txt"; echo "$queue"
    echo "--- device"; find "$SIM/Pocket PC/Device" | sed "s|$SIM/||"
    exit 1
fi
echo "installer registered the conduit, queued 2 files and put 2 files on the device"
