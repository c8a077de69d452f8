#!/usr/bin/env bash
# The x86 build configured and its DLL built with the compilers named as an
# MSYS2 mingw32 shell names them (gcc, g++, windres, dlltool, as, ar ... on
# PATH): DOCKHAND_MINGW_PREFIX and DOCKHAND_MINGW_SUFFIX empty, as
# docs/release.md gives it for Windows. Here each name is a small script
# that runs Debian's i686 tool.
#   toolchain_names_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
SRC="$1" WORK="$2/toolchain-names-test"
rm -rf "$WORK"; mkdir -p "$WORK/tools"
for tool in gcc g++ windres dlltool as ar ranlib nm strip objdump; do
    real="$(command -v i686-w64-mingw32-$tool-posix || command -v i686-w64-mingw32-$tool)"
    printf '#!/bin/sh\nexec %s "$@"\n' "$real" >"$WORK/tools/$tool"
    chmod +x "$WORK/tools/$tool"
done
export PATH="$WORK/tools:$PATH"
fail=0
check() { if ! eval "$1"; then echo "FAILED: $2"; fail=1; fi; }

cmake -S "$SRC" -B "$WORK/build" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-i686.cmake" \
      -DDOCKHAND_MINGW_PREFIX= -DDOCKHAND_MINGW_SUFFIX= -DDOCKHAND_TESTS=OFF \
      >"$WORK/configure.log" 2>&1 || { echo "configuring failed:"; tail -30 "$WORK/configure.log"; exit 1; }
# What CMake found for each language.
found="$(cat "$WORK"/build/CMakeFiles/*/CMake{C,CXX,RC}Compiler.cmake 2>/dev/null)"
for want in "CMAKE_C_COMPILER \"$WORK/tools/gcc\"" "CMAKE_CXX_COMPILER \"$WORK/tools/g++\"" \
            "CMAKE_AR \"$WORK/tools/ar\""; do
    check 'grep -qF "set($want)" <<<"$found"' "found: $want
$(grep -E 'set\(CMAKE_(C|CXX|RC)_COMPILER |set\(CMAKE_AR ' <<<"$found")"
done
# windres is kept by the name that PATH resolves.
check 'grep -qE "set\(CMAKE_RC_COMPILER \"($WORK/tools/)?windres\"\)" <<<"$found"' \
      "found: $(grep -F 'set(CMAKE_RC_COMPILER ' <<<"$found")"
cmake --build "$WORK/build" --target Dockhand -j "$(nproc)" >"$WORK/build.log" 2>&1 ||
    { echo "building Dockhand.dll failed:"; tail -30 "$WORK/build.log"; exit 1; }
dll="$WORK/build/bin/Dockhand.dll"
check 'i686-w64-mingw32-objdump -f "$dll" | grep -c "file format pei-i386$" >/dev/null' "an x86 Dockhand.dll"
out="$(bash "$SRC/tests/core/check_dll.sh" x86 "$dll" 2>&1)" || check false "exports and imports: $out"
out="$(bash "$SRC/tests/core/check_import_library.sh" x86 "$WORK/build/lib/Dockhand.lib" 2>&1)" ||
    check false "import library: $out"
[ "$fail" -eq 0 ] || exit 1
rm -rf "$WORK"
echo "x86 configured and built with gcc, g++, windres and dlltool by their plain names"
