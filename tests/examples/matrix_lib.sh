# Sourced by the drivers of the example matrix (matrix_nsis.sh,
# matrix_inno.sh, matrix_msi.sh): one cell is one example in one scenario,
# run in a Wine prefix of its own (a copy of the suite's, so that cells run
# side by side: each has its own trace file, simulators, HotSync Manager and
# desktop), against fresh simulators with the HotSync users Ann and Home,
# through dh_clicker, which presses the buttons of the setup's windows as a
# person would and logs every window it saw. The driver sets SRC, BUILD,
# ARCH, CELL and SCENARIO before sourcing, and defines what its example
# needs (build_setup, install, uninstall, and the setup's log).
#
# Scenarios:
#   attended-device   attended, the Pocket PC in the cradle
#   attended-cancel   attended, no Pocket PC: the user presses Cancel in
#                     Dockhand's dialog (where the example shows one)
#   silent-device     silent, the Pocket PC in the cradle
#   silent-no-device  silent, no Pocket PC: the wait ends, the part is skipped
#   no-palm           silent, without Palm Desktop (no Conduit Manager)
#   uninstall-hotsync installed, then removed silently while HotSync Manager runs
#   uninstall-no-dll  installed, Dockhand.dll deleted from the installed
#                     folder, then removed silently
#   second-install    installed twice (for a package: an upgrade)
#   no-hotsync-user   silent, Palm Desktop without a HotSync user, as a
#                     setup run as SYSTEM sees it
#   uninstall-cancelled  (NSIS) installed, then the uninstaller started and
#                     cancelled at its confirmation
DEVICE_WAIT=5
BIN="$BUILD/bin"
# A cell never ends without saying where.
trap 'echo "$CELL: failed (exit $?) at line $LINENO: $BASH_COMMAND"' ERR
export LC_ALL=C.UTF-8
WORK="$BUILD/matrix/$CELL"
rm -rf "$WORK"; mkdir -p "$WORK/payload"
head -c 3000 /dev/urandom >"$WORK/payload/Tallyrix.prc"
head -c 7000 /dev/urandom >"$WORK/payload/TallyrixDB.pdb"
head -c 9000 /dev/urandom >"$WORK/payload/Tallyrix.cab"
printf 'Tallyrix\r\n' >"$WORK/payload/Readme.txt"

winpath() { echo "Z:${1//\//\\}"; }

# The cell's own prefix, from the suite's, without what the suite's tests
# put into it.
SUITE_PREFIX="$WINEPREFIX"
export WINEPREFIX="$WORK/prefix"
# The suite's other tests write into it meanwhile: tar copies what it can
# read and says what changed under it; the registry files are written whole.
mkdir -p "$WINEPREFIX"
tar -C "$SUITE_PREFIX" --exclude=./drive_c/Temp --exclude='./drive_c/Dockhand Simulator' \
    --exclude=./drive_c/windows/system32/rapi.dll --exclude='./drive_c/Program Files/Tallyrix' \
    --ignore-failed-read -cf - . 2>/dev/null | tar -C "$WINEPREFIX" -xf - || true
[ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/user.reg" ] ||
    { echo "could not copy the suite's Wine prefix $SUITE_PREFIX"; exit 1; }
mkdir -p "$WINEPREFIX/drive_c/Temp/setup-temp"
WINESERVER_CMD="${WINESERVER:-wineserver}"
# A server that a loaded machine starts late is started by the first wine.
"$WINESERVER_CMD" -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
TEMP_WIN='C:\Temp\setup-temp'
TEMP_UNIX="$WINEPREFIX/drive_c/Temp/setup-temp"
TRACE="$WINEPREFIX/drive_c/Temp/InsTrace.txt"
fail=0
finish() {
    "$WINESERVER_CMD" -k </dev/null >/dev/null 2>&1 || true
    # The prefix is large: it goes; the logs stay in $WORK.
    rm -rf "$WINEPREFIX"
}
trap finish EXIT

export DOCKHAND_ARCH="$ARCH"
SIM="$(bash "$SRC/scripts/simulator" "$BUILD")"
printf 'User=Ann\r\nUser=Home\r\nQueue=C:\\Dockhand Simulator\\Palm Desktop\\Queue.txt\r\n' \
       >"$SIM/Palm Desktop/InstAide.ini"
HOTSYNC_WIN='C:\Dockhand Simulator\Palm Desktop\HotSync.exe'
no_device() { sed -i 's/^Connect=0\r$/Connect=never\r/' "$SIM/Pocket PC/rapi.ini"; }

CLICKER="$BIN/examples/dh_clicker.exe"
hotsync_running() { wine "$CLICKER" --running KittyHawk </dev/null >/dev/null 2>&1; }
# A HotSync Manager that a setup started just before its end shows its
# window a moment later.
hotsync_comes() {
    local i
    for i in $(seq 30); do hotsync_running && return 0; sleep 0.2; done
    return 1
}
start_hotsync() {
    wine "$CLICKER" --spawn "$HOTSYNC_WIN" </dev/null >"$WORK/hotsync.log" 2>&1
    local i
    for i in $(seq 50); do hotsync_running && return 0; sleep 0.1; done
    echo "HotSync Manager's stand-in did not start"; exit 1
}

# The buttons a person presses in the setups' windows: through each page,
# OK in each box, and in Dockhand's dialog Cancel only where the scenario
# says so.
ATTENDED_RULES=(--press "Connection Error=>OK" --press "Setup: Completed=>Close|Cancel"
                --press "*=>Install|Next >|Next|Finish|Close|OK|Yes")
CANCEL_RULES=(--press "Connecting to Pocket PC device...=>Cancel" "${ATTENDED_RULES[@]}")

# clicked NAME [RULES...] -- COMMAND...: the setup through dh_clicker, with
# the cell's TEMP; its exit code (8 bits) in $rc, the full one in $code,
# the windows it showed in $windows (one line each, "window ..." and "press ...").
n_run=0
clicked() {
    local name="$1"; shift
    local rules=()
    while [ "$1" != -- ]; do rules+=("$1"); shift; done
    shift
    n_run=$((n_run + 1))
    local log="$WORK/$n_run-$name.clicks"
    local start; start=$(stat -c %s "$TRACE" 2>/dev/null || echo 0)
    rc=0
    wine "$CLICKER" --log "$(winpath "$log")" --env "TEMP=$TEMP_WIN" --env "TMP=$TEMP_WIN" \
         --ignore HotSync.exe --timeout 150 ${rules[@]+"${rules[@]}"} -- "$@" \
         </dev/null >"$WORK/$n_run-$name.out" 2>&1 || rc=$?
    trace="$(tail -c +$((start + 1)) "$TRACE" 2>/dev/null | tr -d '\r' | iconv -c -f CP1252 -t UTF-8 || true)"
    windows="$(tr -d '\r' <"$log" 2>/dev/null | grep -E '^(window|press|timeout)' || true)"
    code="$(tr -d '\r' <"$log" 2>/dev/null | sed -n 's/^exit code //p')"
    echo "$name: exit code ${code:-?}"
    sed 's/^/    /' <<<"$windows" | grep -v '^    $' || true
}

check() { if ! eval "$1"; then echo "FAILED ($CELL): $2"; fail=1; fi; }
store() { tr -d '\r' <"$SIM/Palm Desktop/Conduits.txt"; }
queue() { tr -d '\r' <"$SIM/Palm Desktop/Queue.txt"; }
on_device() { cmp -s "$WORK/payload/$1" "$SIM/Pocket PC/Device/Program Files/Tallyrix/$1"; }
# What a setup left in TEMP, but the uninstallers' copies of themselves
# (NSIS's ~nsu*.tmp\Un.exe, Inno Setup's iu-*.tmp\_unins.tmp), which they
# leave for Windows to delete at its next start.
temp_left() {
    find "$TEMP_UNIX" -mindepth 1 2>/dev/null | sed "s|$TEMP_UNIX/||" |
        grep -vE '^(~nsu[^/]*\.tmp(/Un\.exe)?|iu-[^/]*\.tmp(/_unins\.tmp)?)$' || true
}

# The end states. APPW is the installation folder as Windows names it.
expect_code() { local want="$1"; check '[ "${code:-x}" = "$want" ]' "exit code ${code:-none}, not $want"; }
expect_palm_done() {
    check '[ "$(store | grep -cx "\[TLRX\]")" -eq 1 ]' "conduit TLRX registered once"
    check 'grep -qx "Value.Server=ledger.local" <<<"$(store)"' "conduit setting stored"
    local f
    for f in Tallyrix.prc TallyrixDB.pdb; do
        check 'grep -qiF "Ann	$APPW\\Palm\\$f" <<<"$(queue)"' "$f queued for Ann"
    done
}
expect_palm_untouched() {
    check '[ -z "$(store)" ] && [ -z "$(queue)" ]' "no conduit registered, nothing queued"
}
expect_on_device() {
    local f
    for f in Tallyrix.cab Readme.txt; do check 'on_device "$f"' "$f on the device"; done
    check '[ ! -e "$SIM/Pocket PC/Device/Program Files/Tallyrix/tempfile.tmp" ]' "no tempfile.tmp left"
}
expect_nothing_on_device() {
    check '[ ! -e "$SIM/Pocket PC/Device/Program Files/Tallyrix" ]' "nothing on the device"
}
expect_hotsync() {
    local want="$1"
    if [ "$want" = running ]; then
        check 'hotsync_comes' "HotSync Manager runs"
    else
        check '! hotsync_running' "HotSync Manager does not run"
    fi
}
expect_temp_clean() {
    check '[ -z "$(temp_left)" ]' "nothing left in TEMP: $(temp_left | tr '\n' ' ')"
}
expect_no_window() {
    check '! grep -q "^window" <<<"$windows"' "a silent run showed no window"
}
# expect_windows PATTERN N: N windows whose logged line holds PATTERN.
expect_windows() {
    local what="$1" n="$2"
    check '[ "$(grep -cF "$what" <<<"$(grep "^window" <<<"$windows")")" -eq "$n" ]' \
          "$n window(s) with \"$what\""
}
# (The producers are read whole first: a grep -q that ends at its match
# would cut a long one short, which pipefail counts as a failure.)
expect_log() { local line="$1"; check 'grep -qF "$line" <<<"$(setup_log)"' "the setup's log says \"$line\""; }
expect_trace() { local line="$1"; check 'grep -qF "$line" <<<"$trace"' "the trace holds \"$line\""; }
expect_unattended() { expect_trace "SetUnattended($DEVICE_WAIT)"; }

# The words each example uses for a part it leaves out, and the notice an
# attended run shows for the Pocket PC part.
NO_PALM_LINE="Palm Desktop was not found: Tallyrix is not installed for a Palm OS handheld."
NO_DEVICE_LINE="No Pocket PC in the cradle: Tallyrix is not copied to a Pocket PC."
NOTICE="Tallyrix was not copied to the Pocket PC"

# run_scenario: the cell's scenario, with the driver's build_setup
# [no-condmgr], install attended|cancel|silent, uninstall, installed_dll
# (the installed folder's Dockhand.dll, or "" where the uninstaller carries
# its own), removed (the product is gone), setup_log, APPW and
# DIALOG_ATTENDED ("yes" where the example shows Dockhand's dialog when
# attended).
run_scenario() {
    case "$SCENARIO" in
    attended-device)
        build_setup; start_hotsync
        install attended
        expect_code 0; expect_palm_done; expect_on_device; expect_hotsync running; expect_temp_clean
        if [ "$DIALOG_ATTENDED" = yes ]; then
            expect_windows "HotSync Manager will be closed" 1
        else
            expect_windows "Connecting to Pocket PC" 0; expect_unattended
        fi
        expect_windows "$NOTICE" 0
        expect_log "Copy the files to the Pocket PC" ;;
    attended-cancel)
        build_setup; no_device; start_hotsync
        install cancel
        expect_code 0; expect_palm_done; expect_nothing_on_device; expect_hotsync running
        expect_temp_clean
        if [ "$DIALOG_ATTENDED" = yes ]; then
            check 'grep -q "^press \"Cancel\" in \"Connecting to Pocket PC device" <<<"$windows"' \
                  "Cancel pressed in Dockhand's dialog"
            expect_windows "$NOTICE" 1
        else
            echo "($CELL: the package's actions show no window at any UI level: there is no" \
                 "Dockhand dialog to press Cancel in; the wait ends after $DEVICE_WAIT s)"
            expect_windows "Connecting to Pocket PC" 0
            # The installer's own box, where its UI level shows one.
            expect_windows "$NOTICE" 1
        fi
        check '! grep -q "^PPCInstallFile" <<<"$trace"' "the device is asked for once"
        expect_log "$NO_DEVICE_LINE" ;;
    silent-device)
        build_setup; start_hotsync
        install silent
        expect_code 0; expect_palm_done; expect_on_device; expect_hotsync running; expect_temp_clean
        expect_no_window; expect_unattended ;;
    silent-no-device)
        build_setup; no_device; start_hotsync
        install silent
        expect_code 0; expect_palm_done; expect_nothing_on_device; expect_hotsync running
        expect_temp_clean; expect_no_window; expect_unattended
        check '[ "$(grep -c "Failed - the device did not connect within $DEVICE_WAIT s" <<<"$trace")" -eq 1 ]' \
              "one wait of $DEVICE_WAIT s"
        check '! grep -q "^PPCInstallFile" <<<"$trace"' "no copy tried"
        expect_log "$NO_DEVICE_LINE" ;;
    no-palm)
        build_setup no-condmgr
        install silent
        expect_code 0; expect_palm_untouched; expect_on_device; expect_hotsync stopped
        expect_temp_clean; expect_no_window
        expect_log "$NO_PALM_LINE" ;;
    uninstall-hotsync)
        build_setup; start_hotsync
        install silent
        expect_code 0; expect_palm_done
        check 'hotsync_comes' "HotSync Manager runs before the uninstall"
        uninstall
        expect_code 0; expect_hotsync running; expect_temp_clean; expect_no_window
        check 'removed' "the product removed"
        check '! grep -qx "\[TLRX\]" <<<"$(store)"' "the conduit removed"
        expect_trace "UnInstallConduit()" ;;
    uninstall-no-dll)
        build_setup; start_hotsync
        install silent
        expect_code 0; expect_palm_done
        local dll; dll="$(installed_dll)"
        if [ -n "$dll" ]; then
            check '[ -f "$dll" ]' "Dockhand.dll installed"
            rm -f "$dll"
        else
            echo "($CELL: the uninstaller carries its own Dockhand.dll; the installed folder holds none)"
        fi
        uninstall
        expect_code 0; expect_hotsync running; expect_temp_clean; expect_no_window
        check 'removed' "the product removed"
        if [ -n "$dll" ]; then
            check 'grep -qx "\[TLRX\]" <<<"$(store)"' "the conduit left as it was"
            expect_uninstall_log "Dockhand.dll could not be loaded"
        else
            check '! grep -qx "\[TLRX\]" <<<"$(store)"' "the conduit removed"
        fi ;;
    second-install)
        build_setup; start_hotsync
        install silent
        expect_code 0
        second_install
        expect_code 0; expect_palm_done; expect_on_device; expect_hotsync running
        expect_temp_clean; expect_no_window ;;
    no-hotsync-user)
        build_setup
        printf 'Queue=C:\\Dockhand Simulator\\Palm Desktop\\Queue.txt\r\n' >"$SIM/Palm Desktop/InstAide.ini"
        start_hotsync
        install silent
        expect_code 0; expect_palm_untouched; expect_on_device; expect_temp_clean; expect_no_window
        check '! grep -q "^StartHotSync()" <<<"$trace"' "HotSync Manager left alone"
        expect_hotsync running
        expect_log "There is no HotSync user on this PC: Tallyrix is not installed for a Palm OS handheld." ;;
    uninstall-cancelled)
        build_setup
        install silent
        expect_code 0
        uninstall_cancelled
        check '! removed' "the product stays"
        check 'grep -qx "\[TLRX\]" <<<"$(store)"' "the conduit stays"
        expect_trace "Dockhand DLL_PROCESS_DETACH: FreeLibrary called"
        check '! grep -q "process terminated" <<<"$trace"' "the uninstaller unloaded Dockhand.dll before its end"
        expect_temp_clean ;;
    *) echo "unknown scenario $SCENARIO"; exit 2 ;;
    esac
    report
}

# The cell's result: what it left, printed on a failure.
report() {
    if [ "$fail" -ne 0 ]; then
        echo "--- Conduits.txt"; store
        echo "--- Queue.txt"; queue
        echo "--- device"; find "$SIM/Pocket PC/Device" | sed "s|$SIM/Pocket PC/||"
        echo "--- left in TEMP"; temp_left
        echo "--- the setup's log (last 40 lines)"; setup_log 2>/dev/null | tail -40 || true
        echo "--- trace (last 30 lines)"; tail -30 <<<"$trace"
        exit 1
    fi
    echo "$CELL: passed"
}
expect_uninstall_log() { expect_log "$1"; }
