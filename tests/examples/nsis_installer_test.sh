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
#   x64: examples/nsis/Tallyrix64.nsi (amd64-unicode) with the setup
#        program's own copy of the x64 Conduit Manager stand-in, in both
#        profiles; and again as on a PC, where no Conduit Manager for 64-bit
#        programs exists: the Palm part is left out with the trace saying
#        why, the Pocket PC part is done.
#   nsis_installer_test.sh SOURCE_DIR BUILD_DIR x86|x64
set -euo pipefail
SRC="$1" BUILD="$2" ARCH="$3"
BIN="$BUILD/bin"
WORK="$BUILD/nsis-test"
case "$ARCH" in
    x86) kinds=(Tallyrix TallyrixUnicode) unicode=TallyrixUnicode format=pei-i386 ;;
    x64) kinds=(Tallyrix64) unicode=Tallyrix64 format=pei-x86-64 ;;
    *) echo "unknown architecture $ARCH"; exit 2 ;;
esac
# scripts/simulator installs into this test run's prefix, for this build.
export DOCKHAND_ARCH="$ARCH"
rm -rf "$WORK"; mkdir -p "$WORK/payload"
head -c 3000 /dev/urandom >"$WORK/payload/Tallyrix.prc"
head -c 7000 /dev/urandom >"$WORK/payload/TallyrixDB.pdb"
head -c 9000 /dev/urandom >"$WORK/payload/Tallyrix.cab"
printf 'Tallyrix\r\n' >"$WORK/payload/Readme.txt"
PALM_FILES=(Tallyrix.prc TallyrixDB.pdb)
PPC_FILES=(Tallyrix.cab Readme.txt)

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

# Wine takes the command line and the environment in the locale's
# encoding: UTF-8 here.
export LC_ALL=C.UTF-8
USER_1252=$'M\xfcller'
# A profile name that code page 1252 cannot write.
FOREIGN=Ирина
PROFILES='C:\Temp\dh-nsis'
PROFILES_UNIX="$WINEPREFIX/drive_c/Temp/dh-nsis"
TRACE="$WINEPREFIX/drive_c/Temp/InsTrace.txt"
# The simulator puts rapi.dll into the system folder and its settings into
# the user's environment: take both away again for the other tests.
cleanup() { bash "$SRC/scripts/simulator" --remove; rm -rf "$PROFILES_UNIX"; }
trap cleanup EXIT

# install RUN PROFILE: the installer RUN-setup.exe against fresh simulators,
# as the user of the profile folder PROFILE; what the simulators hold
# afterwards goes to $WORK/RUN, the trace it wrote to $trace, its exit code
# to $rc. Wine sets TEMP from the registry, so cmd sets it for the
# installer alone (unquoted: Wine would pass cmd a quote as \").
install() {
    run="$1" profile="$2"
    instdir="$PROFILES\\$profile\\AppData\\Local\\Tallyrix"
    local temp="$PROFILES\\$profile\\AppData\\Local\\Temp"
    rm -rf "$PROFILES_UNIX"
    mkdir -p "$PROFILES_UNIX/$profile/AppData/Local/Temp"
    SIM="$(bash "$SRC/scripts/simulator" "$BUILD")"
    printf 'User=%s\r\nUser=Home\r\nQueue=C:\\Dockhand Simulator\\Palm Desktop\\Queue.txt\r\n' \
           "$USER_1252" >"$SIM/Palm Desktop/InstAide.ini"
    local start; start=$(stat -c %s "$TRACE" 2>/dev/null || echo 0)
    local setup="Z:${WORK//\//\\}\\$run-setup.exe"
    # Output into a file: the HotSync Manager that the installer starts
    # keeps its inherited handles open.
    rc=0
    wine cmd /c "set TEMP=$temp&& set TMP=$temp&& $setup /S /D=$instdir" \
         </dev/null >"$WORK/$run-$profile.log" 2>&1 || rc=$?
    out="$WORK/$run-$profile"
    mkdir -p "$out"
    cp "$SIM/Palm Desktop/Conduits.txt" "$SIM/Palm Desktop/Queue.txt" "$out/"
    cp -r "$SIM/Pocket PC/Device" "$out/Device"
    trace="$(tail -c +$((start + 1)) "$TRACE" 2>/dev/null | tr -d '\r')"
    store="$(tr -d '\r' <"$out/Conduits.txt")"
    queue="$(tr -d '\r' <"$out/Queue.txt" | iconv -f CP1252 -t UTF-8)"
    bash "$SRC/scripts/simulator" --remove
}
# installed FOLDER FILE: FILE is in the profile's installation folder.
installed() { cmp -s "$WORK/payload/$2" "$PROFILES_UNIX/$profile/AppData/Local/Tallyrix/$1/$2"; }
# on_device FILE: FILE is on the device, byte for byte.
on_device() { cmp -s "$WORK/payload/$1" "$out/Device/Program Files/Tallyrix/$1"; }
# queued FILE: one line of the queue is for Müller and names FILE in the
# profile's installation folder (by its long path or by its short one).
queued() {
    local user path unix want
    want="$(realpath -m "$PROFILES_UNIX/$profile/AppData/Local/Tallyrix/Palm/$1")"
    while IFS=$'\t' read -r user path; do
        [ "$user" = "Müller" ] || continue
        unix="$(winepath -u "$path" 2>/dev/null </dev/null)" || continue
        [ "$(realpath -m "$unix")" = "$want" ] && return 0
    done <<<"$queue"
    return 1
}
# expect_done: the installer did all of it.
expect_done() {
    check '[ "$rc" -eq 0 ]' "installer exit code $rc"
    check 'grep -qx "\[TLRX\]" <<<"$store"' "conduit TLRX registered"
    check 'grep -qx "Name=Tallyrix Ledger" <<<"$store"' "conduit name set"
    check 'grep -qx "Value.Server=ledger.local" <<<"$store"' "conduit setting stored"
    for f in "${PALM_FILES[@]}"; do
        check 'installed Palm "$f"' "$f installed in $instdir\\Palm"
        check 'queued "$f"' "$f queued for Müller from there"
    done
    for f in "${PPC_FILES[@]}"; do
        check 'installed "Pocket PC" "$f"' "$f installed in $instdir\\Pocket PC"
    done
    expect_pocket_pc
}
expect_pocket_pc() {
    for f in "${PPC_FILES[@]}"; do
        check 'on_device "$f"' "$f on the device, byte for byte"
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
# What a run did, in one line: exit code, files installed in the profile,
# queued from there and on the device.
summary() {
    local ni=0 nq=0 nd=0 f
    for f in "${PALM_FILES[@]}"; do
        installed Palm "$f" && ni=$((ni + 1))
        queued "$f" && nq=$((nq + 1))
    done
    for f in "${PPC_FILES[@]}"; do
        installed "Pocket PC" "$f" && ni=$((ni + 1))
        on_device "$f" && nd=$((nd + 1))
    done
    echo "exit code $rc, $ni of 4 files installed in the profile, $nq of 2 queued from there," \
         "$nd of 2 on the device"
}

# Müller: a profile that the ANSI code page can write.
for kind in "${kinds[@]}"; do
    install "$kind" Müller
    expect_done
    for f in "${PALM_FILES[@]}"; do
        check 'grep -qxF "Müller	$instdir\\Palm\\$f" <<<"$queue"' \
              "$f queued by its long path, in code page 1252"
    done
    report
done
if [ "$ARCH" = x86 ]; then
    run="both"
    check 'cmp -s "$WORK/Tallyrix-Müller/Queue.txt" "$WORK/TallyrixUnicode-Müller/Queue.txt"' "the same queue"
    check 'cmp -s "$WORK/Tallyrix-Müller/Conduits.txt" "$WORK/TallyrixUnicode-Müller/Conduits.txt"' "the same conduit store"
    check 'diff -r "$WORK/Tallyrix-Müller/Device" "$WORK/TallyrixUnicode-Müller/Device" >/dev/null' "the same device"
    [ "$fail" -eq 0 ] || exit 1
    echo "Müller: both installers registered the conduit, queued 2 files for Müller and put 2 files on the device, alike"
else
    # As on a PC: the x64 DLL finds no Conduit Manager (the simulated Palm
    # Desktop's is not found by name, and the installer carries none).
    install "$kind-no-condmgr" Müller
    check '[ -z "$store" ] && [ -z "$queue" ]' "no conduit registered, nothing queued"
    check 'grep -q "Couldn.t load my CondMgr.dll" <<<"$trace"' "the trace says that no CondMgr.dll loaded"
    check '! grep -q "^InstallConduit(" <<<"$trace"' "the Palm part was left out after GetCorePath"
    expect_pocket_pc
    report
    echo "Müller: $kind registered the conduit, queued 2 files for Müller and put 2 files on the device;" \
         "without a 64-bit Conduit Manager it left the Palm part out and put the 2 files on the device"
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
report
echo "$FOREIGN: $unicode registered the conduit, queued 2 files for Müller and put 2 files on the device"
