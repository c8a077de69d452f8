#!/usr/bin/env bash
# What the System plug-in of the NSIS that scripts/setup installs does with
# Dockhand's texts, as docs/calling.md tells it, checked with small
# installers built by makensis and run under Wine:
# - a script that names no "Unicode" builds a Unicode installer;
# - in a Unicode installer a call with a "t" parameter goes to the export
#   named with a "W" after it where the DLL has one (SetLocalPath(t ...)
#   reaches SetLocalPathW with the whole text), and otherwise to the export
#   itself, which reads the 16-bit text as a one-letter one (GetCorePath);
#   "m" passes an 8-bit text to the 8-bit export, and "w" a 16-bit one to
#   the named export (SetLocalPath(w ...) reads one letter);
# - in an ANSI installer (x86) "t" passes an 8-bit text to the 8-bit export.
# Which text reached Dockhand shows in the trace, in the path of the private
# CondMgr.dll that the next Palm call tries (none is found here).
#   nsis_types_test.sh BUILD_DIR x86|x64
set -uo pipefail
BUILD="$1" ARCH="$2"
WORK="$BUILD/nsis-types-test"
TRACE="$WINEPREFIX/drive_c/Temp/InsTrace.txt"
rm -rf "$WORK"; mkdir -p "$WORK"
fail=0
check() { if ! eval "$1"; then echo "FAILED ($kind): $2"; fail=1; fi; }

# probe KIND HEADER: the installer KIND.exe with HEADER as its first lines;
# leaves the trace lines of its calls in $tried and its character size in $size.
probe() {
    kind="$1"
    cat >"$WORK/$kind.nsi" <<NSI
$2
OutFile "$WORK/$kind.exe"
SilentInstall silent
RequestExecutionLevel user
Section
  FileOpen \$9 "C:\\Temp\\dh-nsis-types-$kind.txt" w
  FileWrite \$9 "\${NSIS_CHAR_SIZE}"
  FileClose \$9
  InitPluginsDir
  File "/oname=\$PLUGINSDIR\\Dockhand.dll" "$BUILD/bin/Dockhand.dll"
  System::Call '\$PLUGINSDIR\\Dockhand.dll::SetLocalPath(t "C:\\ByT\\") i .r0'
  System::Call '\$PLUGINSDIR\\Dockhand.dll::GetCorePath(p 0) m .r1'
  System::Call '\$PLUGINSDIR\\Dockhand.dll::SetLocalPath(m "C:\\ByM\\") i .r0'
  System::Call '\$PLUGINSDIR\\Dockhand.dll::GetCorePath(p 0) m .r1'
  System::Call '\$PLUGINSDIR\\Dockhand.dll::SetLocalPath(w "C:\\ByW\\") i .r0'
  System::Call '\$PLUGINSDIR\\Dockhand.dll::GetCorePath(p 0) m .r1'
  System::Call '\$PLUGINSDIR\\Dockhand.dll::GetCorePath(t "C:\\CoreByT\\") m .r1'
SectionEnd
NSI
    makensis -V1 "$WORK/$kind.nsi" || { echo "makensis failed for $kind"; exit 1; }
    rm -f "$TRACE" "$WINEPREFIX/drive_c/Temp/dh-nsis-types-$kind.txt"
    wine "$WORK/$kind.exe" </dev/null >/dev/null 2>&1
    size="$(cat "$WINEPREFIX/drive_c/Temp/dh-nsis-types-$kind.txt" 2>/dev/null)"
    tried="$(grep -a 'Attempt to load my copy using path' "$TRACE" 2>/dev/null |
             sed 's/.*using path //' | tr -d '\r' | tr '\n' ' ')"
}

if [ "$ARCH" = x86 ]; then
    probe default ""
    check '[ "$size" = 2 ]' "a script without a Unicode line builds a Unicode installer (NSIS_CHAR_SIZE $size)"
    check '[ "$tried" = "C:\\ByT\\.\\CondMgr.dll C:\\ByM\\.\\CondMgr.dll C.\\CondMgr.dll C.\\CondMgr.dll " ]' \
          "t reaches SetLocalPathW whole, m SetLocalPath whole, w and GetCorePath(t) one letter: $tried"
    probe ansi "Unicode false"
    check '[ "$size" = 1 ]' "Unicode false builds an ANSI installer (NSIS_CHAR_SIZE $size)"
    check '[[ "$tried" == "C:\\ByT\\.\\CondMgr.dll C:\\ByM\\.\\CondMgr.dll "* ]] &&
           [[ "$tried" == *" C:\\CoreByT\\.\\CondMgr.dll " ]]' \
          "t and m pass 8-bit texts whole to the 8-bit exports: $tried"
else
    probe amd64 "Target amd64-unicode"
    check '[ "$size" = 2 ]' "a 64-bit installer is a Unicode one (NSIS_CHAR_SIZE $size)"
    check '[ "$tried" = "C:\\ByT\\.\\CondMgr.dll C:\\ByM\\.\\CondMgr.dll C.\\CondMgr.dll C.\\CondMgr.dll " ]' \
          "t reaches SetLocalPathW whole, m SetLocalPath whole, w and GetCorePath(t) one letter: $tried"
fi
rm -f "$WINEPREFIX"/drive_c/Temp/dh-nsis-types-*.txt
[ "$fail" -eq 0 ] || exit 1
echo "$ARCH: NSIS $(makensis -VERSION): the System plug-in's t, m and w as documented"
