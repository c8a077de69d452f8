# Shared by scripts/test, scripts/demo and scripts/bench: paths, the Wine
# environment, the build, and running a command under a private X server.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The tests and the demonstration keep Wine prefixes of their own: the
# demonstration installs the simulated Remote API into the system folder.
export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wine-${BUILD_KIND:-test}}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/${BUILD_KIND:-test}}"
XVFB_ARGS=(-a -s "-screen 0 1024x768x24 -nolisten tcp")

# Starts a persistent wineserver and its desktop processes with all three
# streams detached, so that later captured runs (ctest, $(...)) do not wait
# for background processes that inherited their pipes.
wine_warm() {
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_stop() { wineserver -k </dev/null >/dev/null 2>&1 || true; }

configure_and_build() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
          "$@" >"$BUILD_DIR.configure.log" 2>&1 || { cat "$BUILD_DIR.configure.log"; return 1; }
    cmake --build "$BUILD_DIR" -j "$(nproc)" >"$BUILD_DIR.build.log" 2>&1 || {
        grep -E "error|Error|undefined" "$BUILD_DIR.build.log" | head -50; return 1; }
}
