# Shared by the scripts: paths, the architectures, the Wine environment of
# each, the build, and running a command under a private X server.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_KIND="${BUILD_KIND:-test}"
export WINEDEBUG="${WINEDEBUG:--all}"
XVFB_ARGS=(-a -s "-screen 0 1024x768x24 -nolisten tcp")

# No script ends on a failed command without saying which one.
trap 'dh_rc=$?; echo "$(basename "$0"): failed (exit $dh_rc) at line $LINENO: $BASH_COMMAND" >&2' ERR

# What scripts/setup found out about this machine: DOCKHAND_RUNS, the
# architectures whose programs run here ("x86 x64" or "x64"), and
# DOCKHAND_NO_RUN_REASON, why x86 programs do not run when they do not.
load_machine() {
    [ -f "$ROOT/build/machine.env" ] || { echo "$(basename "$0"): run scripts/setup first" >&2; return 1; }
    source "$ROOT/build/machine.env"
}
runs_here() { [[ " $DOCKHAND_RUNS " == *" $1 "* ]]; }

# use_arch x86|x64: the build folder, toolchain and Wine environment of one
# architecture. Each has a Wine prefix of its own per kind of build; x64
# calls 64-bit Wine's own loader (scripts/wine64 puts it first on PATH as
# "wine"), since Debian's wine script starts the 32-bit one first.
use_arch() {
    ARCH="$1"
    export DOCKHAND_ARCH="$ARCH"
    BUILD_DIR="$ROOT/build/$BUILD_KIND-$ARCH"
    export WINEPREFIX="$ROOT/build/wine-$BUILD_KIND-$ARCH"
    PATH="${PATH#$ROOT/scripts/wine64:}"
    case "$ARCH" in
        x86) TOOLCHAIN="$ROOT/cmake/mingw-i686.cmake"
             export WINEARCH=win32
             unset WINELOADER WINESERVER ;;
        x64) TOOLCHAIN="$ROOT/cmake/mingw-x86_64.cmake"
             export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64
             export WINESERVER=/usr/lib/wine/wineserver64
             PATH="$ROOT/scripts/wine64:$PATH" ;;
        *) echo "$(basename "$0"): unknown architecture '$ARCH' (x86 or x64)" >&2; return 2 ;;
    esac
    export PATH
}

# Creates the current architecture's Wine prefix when it does not exist yet.
make_prefix() {
    [ -f "$WINEPREFIX/system.reg" ] && { mkdir -p "$WINEPREFIX/drive_c/Temp"; return 0; }
    echo "setup: creating the $ARCH Wine prefix $WINEPREFIX" >&2
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 || {
        echo "setup: wineboot failed for $WINEPREFIX:" >&2; tail -5 "$WINEPREFIX.log" >&2; return 1; }
    # No window manager under Xvfb: unmanaged windows close at once, and a
    # crash exits instead of opening a dialog that nobody answers.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        </dev/null >/dev/null 2>&1
    wineserver -w
    mkdir -p "$WINEPREFIX/drive_c/Temp"
}

# Starts a persistent wineserver and its desktop processes with all three
# streams detached, so that later captured runs (ctest, $(...)) do not wait
# for background processes that inherited their pipes.
wine_warm() {
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_stop() { wineserver -k </dev/null >/dev/null 2>&1 || true; }

configure_and_build() {
    mkdir -p "$BUILD_DIR"
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
          "$@" >"$BUILD_DIR.configure.log" 2>&1 || {
        echo "$(basename "$0"): configuring the $ARCH build failed:" >&2
        cat "$BUILD_DIR.configure.log" >&2; return 1; }
    cmake --build "$BUILD_DIR" -j "$(nproc)" >"$BUILD_DIR.build.log" 2>&1 || {
        echo "$(basename "$0"): building $ARCH failed ($BUILD_DIR.build.log):" >&2
        grep -E "error|Error|undefined" "$BUILD_DIR.build.log" | head -50 >&2; return 1; }
}

# The architecture that the demonstration and single calls use: x86, the
# product, where it runs; x64 elsewhere.
default_arch() { if runs_here x86; then echo x86; else echo x64; fi; }

# For the scripts that a top-level script calls (simulator, dockhand): the
# caller's Wine environment when it set one, else that of DOCKHAND_ARCH or
# the default architecture.
inherit_arch() {
    if [ -n "${WINEPREFIX:-}" ] && [ -n "${DOCKHAND_ARCH:-}" ]; then
        ARCH="$DOCKHAND_ARCH"
        BUILD_DIR="${BUILD_DIR:-$ROOT/build/$BUILD_KIND-$ARCH}"
    else
        load_machine
        use_arch "${DOCKHAND_ARCH:-$(default_arch)}"
    fi
}
