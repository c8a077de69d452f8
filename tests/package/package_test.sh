#!/usr/bin/env bash
# Writes the release package with CPack as scripts/package does, from an x86
# build that also takes an x64 build's files, unpacks it and checks it on
# Linux: the archive's name carries the project version and its checksum
# holds, it holds every listed file and nothing else, this build's files are
# the built ones at this architecture's places, each program and DLL is of
# its architecture, both DLLs export the fourteen functions at their ordinals
# and import system DLLs only, both import libraries offer the names that a
# caller of that architecture asks for, and the version shows in the
# version resources. This build is one of the two; the other architecture
# is built for the package beside it (BUILD/package-peer-ARCH, without the
# tests: both are cross-compiles). Leaves the unpacked tree in
# BUILD/package-test/unpacked for the simulator kit tests.
#   package_test.sh SOURCE_DIR BUILD_DIR VERSION x86|x64
# With --run, checks instead that the unpacked dockhand.exe of ARCH prints
# VERSION and reads the version of the DLL beside it, under Wine.
#   package_test.sh --run BUILD_DIR VERSION x86|x64
set -uo pipefail
fail=0
check() { if ! eval "$1"; then echo "FAILED: $2"; fail=1; fi; }

if [ "$1" = "--run" ]; then
    BUILD="$2" VERSION="$3" ARCH="$4"
    bin="$BUILD/package-test/unpacked/bin$([ "$ARCH" = x64 ] && echo /x64)"
    [ -f "$bin/dockhand.exe" ] || { echo "no unpacked package in $BUILD/package-test"; exit 1; }
    # A program that printed nothing at all was not started: under a loaded
    # machine Wine now and then fails to start a process. Started, it must
    # print both lines.
    for try in 1 2 3; do
        out="$(wine "$bin/dockhand.exe" --version </dev/null 2>/dev/null | tr -d '\r')"
        [ -z "$out" ] || break
        sleep 1
    done
    check 'grep -qx "dockhand.exe $VERSION" <<<"$out"' "dockhand.exe --version prints $VERSION: $out"
    check 'grep -q "^Dockhand.dll $VERSION.0 " <<<"$out"' "dockhand.exe --version reads the DLL's version: $out"
    [ "$fail" -eq 0 ] || exit 1
    echo "$ARCH dockhand.exe of the package: $out"
    exit 0
fi

SRC="$1" BUILD="$2" VERSION="$3" ARCH="$4"
WORK="$BUILD/package-test"
case "$ARCH" in
    x86) other=x64 toolchain=mingw-x86_64.cmake ;;
    x64) other=x86 toolchain=mingw-i686.cmake ;;
    *) echo "unknown architecture $ARCH"; exit 2 ;;
esac
rm -rf "$WORK"; mkdir -p "$WORK"

# The other architecture's build, as scripts/package makes it. The x86
# build writes the zip: here this build, or the peer that names this x64
# build as its x64 side.
peer="$BUILD/package-peer-$other"
peer_args=(-DCMAKE_BUILD_TYPE=MinSizeRel -DDOCKHAND_TESTS=OFF)
[ "$ARCH" = x64 ] && peer_args+=("-DDOCKHAND_X64_BUILD=$BUILD")
{ cmake -S "$SRC" -B "$peer" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/$toolchain" "${peer_args[@]}" &&
  cmake --build "$peer" -j "$(nproc)"; } >"$WORK/peer.log" 2>&1 ||
    { echo "building the $other side failed:"; tail -30 "$WORK/peer.log"; exit 1; }
if [ "$ARCH" = x86 ]; then
    x86_build="$BUILD" x64_build="$peer"
    (cd "$BUILD" && cpack -G ZIP -B "$WORK" \
        -D "CPACK_INSTALL_CMAKE_PROJECTS=$BUILD;Dockhand;ALL;/;$peer;Dockhand;arch;/") \
        >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; exit 1; }
else
    x86_build="$peer" x64_build="$BUILD"
    (cd "$peer" && cpack -G ZIP -B "$WORK") >"$WORK/cpack.log" 2>&1 ||
        { cat "$WORK/cpack.log"; exit 1; }
fi
zip="$WORK/Dockhand-$VERSION-win32.zip"
[ -f "$zip" ] || { echo "no $(basename "$zip")"; ls "$WORK"; exit 1; }
check '(cd "$WORK" && sha256sum --quiet -c "$(basename "$zip").sha256")' "the checksum file holds"
unzip -q "$zip" -d "$WORK/unpacked" || { echo "unzip failed"; exit 1; }
cd "$WORK/unpacked"

expected="CHANGELOG.md
LICENSE
README.txt
bin/Dockhand.dll
bin/dockhand.exe
bin/x64/Dockhand.dll
bin/x64/Dockhand32.exe
bin/x64/dockhand.exe
docs/benchmarks-x64.md
docs/benchmarks-x86.md
docs/benchmarks.md
docs/calling.md
docs/commands.md
docs/exports.md
docs/fuzz.md
docs/libraries.md
docs/pacing.md
docs/ppc-install-flow.svg
docs/progress-dialog.png
docs/release.md
docs/simulators.md
docs/source-tree.md
docs/trace.md
docs/troubleshooting.md
docs/unattended.md
docs/x64-chain.svg
examples/README.md
examples/innosetup/Tallyrix.iss
examples/msi/Tallyrix.wxs
examples/msi/TallyrixActions.cpp
examples/msi/TallyrixActions.def
examples/msi/build-wixl.sh
examples/nsis/Tallyrix.nsh
examples/nsis/Tallyrix.nsi
examples/nsis/Tallyrix64.nsi
examples/nsis/TallyrixUnicode.nsi
examples/nsis/payload/Readme.txt
examples/nsis/payload/Tallyrix.cab
examples/nsis/payload/Tallyrix.prc
examples/nsis/payload/TallyrixDB.pdb
include/Dockhand.h
lib/Dockhand.def
lib/Dockhand.lib
lib/x64/Dockhand.def
lib/x64/Dockhand.lib
simulator/CondMgr.dll
simulator/HotSync.exe
simulator/InstAide.dll
simulator/README.md
simulator/install.cmd
simulator/rapi.dll
simulator/simkit.exe
simulator/uninstall.cmd
simulator/x64/rapi.dll
simulator/x64/simkit.exe"
actual="$(find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
check '[ "$actual" = "$expected" ]' "the archive holds exactly the listed files:
$(diff <(echo "$expected") <(echo "$actual"))"

# Each side's DLL and import library are its build's.
for a in x86 x64; do
    [ $a = x86 ] && { b="$x86_build" dir=""; } || { b="$x64_build" dir=/x64; }
    check 'cmp -s bin$dir/Dockhand.dll "$b/bin/Dockhand.dll"' "bin$dir/Dockhand.dll is the $a build's DLL"
    check 'cmp -s lib$dir/Dockhand.lib "$b/lib/Dockhand.lib"' "lib$dir/Dockhand.lib is the $a build's"
    check 'cmp -s bin$dir/dockhand.exe "$b/bin/dockhand.exe"' "bin$dir/dockhand.exe is the $a build's"
done
check 'cmp -s bin/x64/Dockhand32.exe "$x64_build/bin/Dockhand32.exe"' "bin/x64/Dockhand32.exe is the x64 build's helper"
check 'x86_64-w64-mingw32-objdump -p bin/x64/Dockhand32.exe | grep -c "Subsystem.*(Windows GUI)" >/dev/null' \
      "bin/x64/Dockhand32.exe has no console"
for f in include/Dockhand.h $(find examples docs -type f); do
    check 'cmp -s "$f" "$SRC/$f"' "$f is the source's"
done
for f in install.cmd uninstall.cmd; do
    check 'cmp -s "simulator/$f" "$SRC/sim/kit/$f"' "simulator/$f is the source's"
done
check 'cmp -s simulator/README.md "$SRC/sim/README.md"' "simulator/README.md is sim/README.md"
for f in LICENSE CHANGELOG.md; do
    check 'cmp -s "$f" "$SRC/$f"' "$f is the source's"
done
check 'cmp -s lib/Dockhand.def "$SRC/Dockhand.def"' "lib/Dockhand.def"
# The x64 export list: the plain names at the ordinals of Dockhand.def.
plain="$(sed -E 's/^([ \t]+[A-Za-z]+)[ \t]*=[ \t]*[A-Za-z]+@[0-9]+[ \t]+(@[0-9]+)/\1 \2/' "$SRC/Dockhand.def" |
         tr -s ' \t' ' ' | tr -d '\r')"
check '[ "$(tr -s " \t" " " <lib/x64/Dockhand.def | tr -d "\r")" = "$plain" ] &&
       ! grep -q "[A-Za-z]@[0-9]" lib/x64/Dockhand.def' "lib/x64/Dockhand.def: the plain names and ordinals:
$(cat lib/x64/Dockhand.def)"

# Every program and DLL is of its side's architecture.
for f in $(find bin simulator -name '*.dll' -o -name '*.exe'); do
    case "$f" in */x64/Dockhand32.exe) want=pei-i386 ;; */x64/*) want=pei-x86-64 ;; *) want=pei-i386 ;; esac
    check 'x86_64-w64-mingw32-objdump -f "$f" | grep -c "file format $want\$" >/dev/null' "$f is $want"
done
tests="$SRC/tests/core"
for a in x86 x64; do
    dir="$([ $a = x64 ] && echo /x64)"
    out="$(bash "$tests/check_dll.sh" $a "bin$dir/Dockhand.dll" 2>&1)" ||
        check false "bin$dir/Dockhand.dll: exports and imports: $out"
    out="$(bash "$tests/check_import_library.sh" $a "lib$dir/Dockhand.lib" 2>&1)" ||
        check false "lib$dir/Dockhand.lib: import names: $out"
done
check 'grep -q "^Dockhand $VERSION for 32-bit and 64-bit Windows" README.txt' "README.txt names the version"
# A Unicode setup program's author finds the three W exports and the NSIS
# line that calls each with "w" texts.
for e in "PPCInstallFileW @12" "InstallFileW @13" "SetLocalPathW @14"; do
    check 'grep -qE "^  @${e#* @} ${e% *}\(" README.txt' "README.txt lists ${e% *} at ordinal ${e#* @}"
    check 'grep -qF "::${e% *}(w \"" README.txt' "README.txt shows the NSIS call of ${e% *} with w texts"
done

check 'grep -qE "^  @15 SetUnattended\(" README.txt' "README.txt lists SetUnattended at ordinal 15"

# A setup author finds the Inno Setup example and its declarations, and
# every document that the package holds.
check 'grep -qE "^examples\\\\innosetup\\\\ .*Tallyrix\.iss" README.txt' \
      "README.txt names examples\\innosetup\\Tallyrix.iss"
check 'grep -qF "external '"'"'SetLocalPathW@files:Dockhand.dll stdcall'"'"'" README.txt' \
      "README.txt shows the Inno Setup declaration of SetLocalPathW"
for f in docs/*.md; do
    check 'grep -qF "  docs\\${f#docs/}  " README.txt' "README.txt names docs\\${f#docs/}"
done

# The version in one place: VERSION, which the zip's name and the version
# resources below take, and which CHANGELOG.md's newest entry names.
check '[ "$(tr -d " \r\n" <"$SRC/VERSION")" = "$VERSION" ]' "VERSION holds $VERSION"
newest="$(grep -m1 '^## ' CHANGELOG.md)"
check '[[ "$newest" == "## $VERSION "* ]]' "CHANGELOG.md's newest entry is $VERSION: $newest"

# Every file that the package's documents send their reader to is in the
# package: the relative links of the Markdown files; the paths in backquotes
# under the package's own folders, and sim/README.md, which the package
# carries as simulator/README.md; the paths that README.txt names.
# A link's #part names a heading of its target, as a Markdown viewer makes
# the names: lower case, without punctuation, spaces as hyphens.
anchors() { grep -E '^#+ ' "$1" | sed -E 's/^#+ //' | tr 'A-Z' 'a-z' | tr -d '\r' |
            sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'; }
for doc in docs/*.md examples/README.md simulator/README.md CHANGELOG.md; do
    while read -r link; do
        file="${link%%#*}" part="${link#*#}"
        target="$(dirname "$doc")/$file"
        [ -n "$file" ] || target="$doc"
        check '[ -e "$target" ]' "$doc links $link, which the package lacks"
        [ "$part" = "$link" ] || [ ! -f "$target" ] ||
            check 'anchors "$target" | grep -cxF -- "$part" >/dev/null' "$doc links $link, a heading that $file lacks"
    done < <(grep -oE '\]\([^) ]+\)' "$doc" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:')
    while read -r path; do
        [ "$path" = sim/README.md ] && path=simulator/README.md
        check '[ -e "$path" ]' "$doc names $path, which the package lacks"
    done < <(grep -oE '`((bin|lib|include|examples|docs|simulator)/[^` *<]*|sim/README\.md)`' "$doc" |
             tr -d '`' | grep -v 'VERSION\|ARCH')
done
while read -r path; do
    check '[ -e "$path" ]' "README.txt names $path, which the package lacks"
done < <(tr -d '\r' <README.txt | grep -oE '(bin|lib|include|examples|docs|simulator)\\[-A-Za-z0-9_.\\]*' |
         sed 's/\.$//' | tr '\\' /)

# docs/release.md's table of the archive covers every file in it: a row
# names the file, or a folder that holds it.
rows="$(grep -E '^\| `' docs/release.md | cut -d'|' -f2 | grep -oE '`[^`]+`' | tr -d '`')"
while read -r f; do
    covered=""
    while read -r row; do
        case "$row" in */) [[ "$f" == "$row"* ]] && covered=1 ;; *) [ "$f" = "$row" ] && covered=1 ;; esac
    done <<<"$rows"
    check '[ -n "$covered" ]' "docs/release.md's table of the archive has no row for $f"
done <<<"$actual"

# The version resources, read back on Linux; the file version is VERSION.0.
IFS=. read -r major minor patch <<<"$VERSION"
for f in bin/Dockhand.dll bin/dockhand.exe bin/x64/Dockhand.dll bin/x64/dockhand.exe; do
    case "$f" in */x64/*) windres=x86_64-w64-mingw32-windres ;; *) windres=i686-w64-mingw32-windres ;; esac
    rc="$($windres -i "$f" -O rc 2>/dev/null)"
    check 'grep -q "FILEVERSION $major, $minor, $patch, 0" <<<"$rc"' "$f: FILEVERSION $VERSION"
    check 'grep -q "VALUE \"FileVersion\", \"$VERSION.0\"" <<<"$rc"' "$f: FileVersion text $VERSION.0"
done
[ "$fail" -eq 0 ] || exit 1
echo "$(basename "$zip"): $(wc -l <<<"$actual") files, the x86 and x64 DLLs (this $ARCH build's" \
     "and its $other peer's), version $VERSION"
