# Sourced by the tests of the example installers (nsis_installer_test.sh,
# innosetup_installer_test.sh): a random payload, one run of an installer
# against fresh simulators with a first HotSync user "Müller", as the user of
# a profile folder C:\Temp\PROFILE_ROOT\NAME (the installer's TEMP is
# NAME\AppData\Local\Temp, its installation folder NAME\AppData\Local\Tallyrix),
# and the checks of what it left.
# Set before sourcing: SRC, BUILD, ARCH, WORK (the test's scratch folder,
# made afresh) and PROFILE_ROOT. The test defines setup_switches, which
# prints the installer's command-line switches for the installation folder
# $instdir (unquoted: Wine would pass cmd a quote as \"; so without a space),
# and uninstall_command, which prints the silent uninstaller's command line
# (run with the same TEMP, to its end, before the simulators go). The
# installers are silent and so unattended: they wait DEVICE_WAIT seconds
# for a Pocket PC that is not in the cradle.
DEVICE_WAIT=5
TAB=$'\t'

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

# Wine takes the command line and the environment in the locale's
# encoding: UTF-8 here.
export LC_ALL=C.UTF-8
USER_1252=$'M\xfcller'
# A profile name that code page 1252 cannot write.
FOREIGN=Ирина
PROFILES="C:\\Temp\\$PROFILE_ROOT"
PROFILES_UNIX="$WINEPREFIX/drive_c/Temp/$PROFILE_ROOT"
TRACE="$WINEPREFIX/drive_c/Temp/InsTrace.txt"
# The simulator puts rapi.dll into the system folder and its settings into
# the user's environment: take both away again for the other tests.
cleanup() { bash "$SRC/scripts/simulator" --remove; rm -rf "$PROFILES_UNIX"; }
trap cleanup EXIT

# install RUN PROFILE [CONDMGR_LINE] [DEVICE]: the installer RUN-setup.exe
# against fresh simulators (CONDMGR_LINE added to the Conduit Manager's
# settings; DEVICE "absent" for a Pocket PC that never comes into the
# cradle), as the user of the profile folder PROFILE; what the simulators
# hold afterwards goes to $WORK/RUN-PROFILE ($out), the trace it wrote to
# $trace, its exit code to $rc and the milliseconds it took to $took, what
# it left in TEMP to $temp_left. The simulators stay for uninstall, whose
# exit code goes to $un_rc, the conduit store after it to $un_store, its
# trace to $un_trace. Wine sets TEMP from the registry, so cmd sets it for
# the installer alone.
install() {
    run="$1" profile="$2"
    instdir="$PROFILES\\$profile\\AppData\\Local\\Tallyrix"
    local temp="$PROFILES\\$profile\\AppData\\Local\\Temp"
    rm -rf "$PROFILES_UNIX"
    mkdir -p "$PROFILES_UNIX/$profile/AppData/Local/Temp"
    SIM="$(bash "$SRC/scripts/simulator" "$BUILD")"
    printf 'User=%s\r\nUser=Home\r\nQueue=C:\\Dockhand Simulator\\Palm Desktop\\Queue.txt\r\n' \
           "$USER_1252" >"$SIM/Palm Desktop/InstAide.ini"
    [ -z "${3:-}" ] || printf '%s\r\n' "$3" >>"$SIM/Palm Desktop/CondMgr.ini"
    [ "${4:-}" != absent ] || sed -i 's/^Connect=0\r$/Connect=never\r/' "$SIM/Pocket PC/rapi.ini"
    local start; start=$(stat -c %s "$TRACE" 2>/dev/null || echo 0)
    local setup="Z:${WORK//\//\\}\\$run-setup.exe"
    # Output into a file: the HotSync Manager that the installer starts
    # keeps its inherited handles open.
    # A setup that cmd could not find was never started (seen now and then
    # on a loaded machine, for a file made a moment before): it is started
    # once more; what it does when started is checked in full.
    local try t0
    for try in 1 2; do
        rc=0
        t0=$(date +%s%N)
        wine cmd /c "set TEMP=$temp&& set TMP=$temp&& $setup $(setup_switches)" \
             </dev/null >"$WORK/$run-$profile.log" 2>&1 || rc=$?
        took=$(( ($(date +%s%N) - t0) / 1000000 ))
        grep -q "^Can't recognize" "$WORK/$run-$profile.log" || break
        sleep 1
    done
    temp_left="$(find "$PROFILES_UNIX/$profile/AppData/Local/Temp" -mindepth 1 2>/dev/null |
                 sed "s|$PROFILES_UNIX/$profile/AppData/Local/Temp/||")"
    out="$WORK/$run-$profile"
    mkdir -p "$out"
    cp "$SIM/Palm Desktop/Conduits.txt" "$SIM/Palm Desktop/Queue.txt" "$out/"
    cp -r "$SIM/Pocket PC/Device" "$out/Device"
    trace="$(tail -c +$((start + 1)) "$TRACE" 2>/dev/null | tr -d '\r')"
    store="$(tr -d '\r' <"$out/Conduits.txt")"
    queue="$(tr -d '\r' <"$out/Queue.txt" | iconv -f CP1252 -t UTF-8)"
}
# uninstall: the silent uninstaller of the last run, to its end, with the
# same TEMP and simulators; then the simulators go.
uninstall() {
    local temp="$PROFILES\\$profile\\AppData\\Local\\Temp"
    local start; start=$(stat -c %s "$TRACE" 2>/dev/null || echo 0)
    un_rc=0
    wine cmd /c "set TEMP=$temp&& set TMP=$temp&& $(uninstall_command)" \
         </dev/null >"$WORK/$run-$profile.uninstall.log" 2>&1 || un_rc=$?
    un_store="$(tr -d '\r' <"$SIM/Palm Desktop/Conduits.txt")"
    un_trace="$(tail -c +$((start + 1)) "$TRACE" 2>/dev/null | tr -d '\r')"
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
# expect_silent: the run was unattended (Dockhand showed no window: each box
# it did not show is traced), it left no copy of Dockhand.dll in TEMP (the
# plug-in folder empty or gone) and had unloaded it before its end (Wine
# deletes a loaded DLL, Windows does not), and the uninstaller, which
# unloaded it too, left no conduit.
expect_silent() {
    uninstall
    check 'grep -qx "SetUnattended($DEVICE_WAIT)" <<<"$trace"' "the unattended mode turned on"
    check '! grep -qi "dockhand.dll" <<<"$temp_left"' "Dockhand.dll left in TEMP: $temp_left"
    check 'grep -qx "Dockhand DLL_PROCESS_DETACH: FreeLibrary called" <<<"$trace" &&
           ! grep -q "process terminated" <<<"$trace"' "the setup unloaded Dockhand.dll"
    check 'grep -qx "Dockhand DLL_PROCESS_DETACH: FreeLibrary called" <<<"$un_trace" &&
           ! grep -q "process terminated" <<<"$un_trace"' "the uninstaller unloaded Dockhand.dll"
    check '[ "$un_rc" -eq 0 ]' "uninstaller exit code $un_rc"
    check 'grep -q "^UnInstallConduit()" <<<"$un_trace"' "the uninstaller called UnInstallConduit"
    check '! grep -qx "\[TLRX\]" <<<"$un_store"' "no conduit TLRX after the uninstall"
}
# expect_no_device WITH: a Pocket PC that never came: one wait of
# DEVICE_WAIT seconds and no second one (the run took at most the wait, twice
# WITH, the milliseconds of the same run with the device, and a second for
# the machine's load), 1201, nothing copied; the rest done.
expect_no_device() {
    local most=$((DEVICE_WAIT * 1000 + 2 * $1 + 1000))
    check '[ "$(grep -c "^${TAB}Unattended: message box not shown: Connection Error" <<<"$trace")" -eq 1 ]' \
          "one Connection Error box not shown"
    check 'grep -qx "${TAB}Failed - the device did not connect within $DEVICE_WAIT s" <<<"$trace"' \
          "the wait ended at its time"
    check '! grep -q "^PPCInstallFile(" <<<"$trace"' "no copy tried after the device did not come"
    check '[ ! -e "$out/Device/Program Files/Tallyrix" ]' "nothing on the device"
    check '[ "$took" -ge $((DEVICE_WAIT * 1000)) ] && [ "$took" -le "$most" ]' \
          "took $took ms: the wait of $DEVICE_WAIT s, at most $most ms in all"
}
# install_no_device SETUP WITH: SETUP-setup.exe once more, as SETUP-no-device,
# with no Pocket PC in the cradle; the Palm files queued, expect_no_device
# WITH and expect_silent.
install_no_device() {
    cp -f "$WORK/$1-setup.exe" "$WORK/$1-no-device-setup.exe"
    install "$1-no-device" Müller "" absent
    for f in "${PALM_FILES[@]}"; do
        check 'queued "$f"' "$f queued for Müller"
    done
    expect_no_device "$2"
    expect_silent
    report
}
# expect_no_palm: no Palm Desktop found: no conduit, nothing queued, the
# Pocket PC part done.
expect_no_palm() {
    check '[ -z "$store" ] && [ -z "$queue" ]' "no conduit registered, nothing queued"
    check '! grep -q "^InstallConduit(" <<<"$trace"' "the Palm part was left out after GetCorePath"
    check '[ "$rc" -eq 0 ]' "installer exit code $rc"
    expect_pocket_pc
}
# expect_queued_in_1252: each Palm file queued for Müller by its long path,
# the names in code page 1252.
expect_queued_in_1252() {
    for f in "${PALM_FILES[@]}"; do
        check 'grep -qxF "Müller	$instdir\\Palm\\$f" <<<"$queue"' \
              "$f queued by its long path, in code page 1252"
    done
}
report() {
    [ "$fail" -eq 0 ] && return 0
    echo "--- Conduits.txt"; echo "$store"; echo "--- Queue.txt"; cat -v <<<"$queue"
    echo "--- device"; find "$out/Device" | sed "s|$out/||"
    echo "--- trace"; tail -40 <<<"$trace"
    echo "--- uninstall trace"; tail -20 <<<"$un_trace"
    echo "--- left in TEMP"; echo "$temp_left"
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
