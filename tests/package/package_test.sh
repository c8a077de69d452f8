#!/usr/bin/env bash
# Writes the release package from this build with CPack, unpacks it and
# checks it: the archive's name carries the project version, it holds every
# listed file and nothing else, its DLL, import library and header are the
# built ones, and the version shows in the version resources of the DLL and
# dockhand.exe and in dockhand.exe --version. Leaves the unpacked tree in
# BUILD/package-test/unpacked for the simulator kit tests.
#   package_test.sh SOURCE_DIR BUILD_DIR VERSION
set -uo pipefail
SRC="$1" BUILD="$2" VERSION="$3"
WORK="$BUILD/package-test"
rm -rf "$WORK"; mkdir -p "$WORK"
(cd "$BUILD" && cpack -G ZIP -B "$WORK" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; exit 1; }
zip="$WORK/Dockhand-$VERSION-win32.zip"
[ -f "$zip" ] || { echo "no $(basename "$zip")"; ls "$WORK"; exit 1; }
unzip -q "$zip" -d "$WORK/unpacked" || { echo "unzip failed"; exit 1; }
cd "$WORK/unpacked"

fail=0
check() { if ! eval "$1"; then echo "FAILED: $2"; fail=1; fi; }
expected="README.txt
bin/Dockhand.dll
bin/dockhand.exe
examples/nsis/Tallyrix.nsh
examples/nsis/Tallyrix.nsi
examples/nsis/TallyrixUnicode.nsi
examples/nsis/payload/Readme.txt
examples/nsis/payload/Tallyrix.cab
examples/nsis/payload/Tallyrix.prc
examples/nsis/payload/TallyrixDB.pdb
include/Dockhand.h
lib/Dockhand.def
lib/Dockhand.lib
simulator/CondMgr.dll
simulator/HotSync.exe
simulator/InstAide.dll
simulator/install.cmd
simulator/rapi.dll
simulator/simkit.exe
simulator/uninstall.cmd"
actual="$(find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
check '[ "$actual" = "$expected" ]' "the archive holds exactly the listed files:
$(diff <(echo "$expected") <(echo "$actual"))"

check 'cmp -s bin/Dockhand.dll "$BUILD/bin/Dockhand.dll"' "bin/Dockhand.dll is the built DLL"
check 'cmp -s lib/Dockhand.lib "$BUILD/lib/Dockhand.lib"' "lib/Dockhand.lib is the built import library"
check 'cmp -s include/Dockhand.h "$SRC/include/Dockhand.h"' "include/Dockhand.h"
check 'cmp -s lib/Dockhand.def "$SRC/Dockhand.def"' "lib/Dockhand.def"
check 'grep -q "^Dockhand $VERSION for 32-bit Windows" README.txt' "README.txt names the version"

# The version resources, read back on Linux; the file version is VERSION.0.
IFS=. read -r major minor patch <<<"$VERSION"
for f in bin/Dockhand.dll bin/dockhand.exe; do
    rc="$(i686-w64-mingw32-windres -i "$f" -O rc 2>/dev/null)"
    check 'grep -q "FILEVERSION $major, $minor, $patch, 0" <<<"$rc"' "$f: FILEVERSION $VERSION"
    check 'grep -q "VALUE \"FileVersion\", \"$VERSION.0\"" <<<"$rc"' "$f: FileVersion text $VERSION.0"
done
out="$(wine bin/dockhand.exe --version </dev/null 2>/dev/null | tr -d '\r')"
check 'grep -qx "dockhand.exe $VERSION" <<<"$out"' "dockhand.exe --version prints $VERSION: $out"
check 'grep -q "^Dockhand.dll $VERSION.0 " <<<"$out"' "dockhand.exe --version reads the DLL's version: $out"
[ "$fail" -eq 0 ] || exit 1
echo "$(basename "$zip"): $(wc -l <<<"$actual") files, the built DLL, version $VERSION"
