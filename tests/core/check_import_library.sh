#!/usr/bin/env bash
# Checks Dockhand.lib as a C or C++ host's linker sees it: each of the fourteen
# exports under the name that a WINAPI caller asks for, importing the DLL's
# undecorated name. On x86 that is the decorated name (__imp__Name@N and
# the thunk _Name@N), on x64 the plain one (__imp_Name and Name). With a
# host, then runs the C host that was linked against it under Wine.
#   check_import_library.sh x86|x64 Dockhand.lib [import_library_host.exe]
set -u
arch="$1" lib="$2" host="${3:-}"
case "$arch" in
    x86) tools=i686-w64-mingw32 ;;
    x64) tools=x86_64-w64-mingw32 ;;
    *) echo "unknown architecture $arch"; exit 2 ;;
esac
fail=0
if [ -n "$host" ]; then
    out="$(mktemp)"
    wine "$host" </dev/null >"$out" 2>&1; rc=$?
    tr -d '\r' <"$out"; rm -f "$out"
    [ "$rc" -eq 0 ] || { echo "host exit code $rc"; fail=1; }
    exit $fail
fi
symbols="$($tools-nm "$lib")" || { echo "nm failed"; exit 1; }
# The import name of every member: the text after the two-byte hint in .idata$6.
names="$($tools-objdump -s -j '.idata$6' "$lib" |
         awk '/^ [0-9a-f][0-9a-f][0-9a-f][0-9a-f] /{ h = substr($0, 7, 35); gsub(/ /, "", h); printf "%s", h }
              /^$/{ print "" } END { print "" }' |
         while read -r hex; do printf "$(sed 's/../\\x&/g' <<<"${hex:4}")" | tr -d '\0'; echo; done |
         grep -v '^$' | sort)"
expected=(GetCorePath@4 GetUserList@4 InstallConduit@32 InstallFile@12 SetLocalPath@4
          StartHotSync@20 UnInstallConduit@8 InstallCondRegStr@16 PPCAppPresent@0
          PPCInstallFile@12 PPCInstallFileW@12 InstallFileW@12 SetLocalPathW@4
          SetUnattended@4)
for e in "${expected[@]}"; do
    if [ "$arch" = x86 ]; then imp="__imp__$e" thunk="_$e"; else imp="__imp_${e%@*}" thunk="${e%@*}"; fi
    grep -qE "^0+ I $imp\$" <<<"$symbols" || { echo "missing $imp"; fail=1; }
    grep -qE "^0+ T $thunk\$" <<<"$symbols" || { echo "missing $thunk"; fail=1; }
    grep -qx "${e%@*}" <<<"$names" || { echo "${e%@*} is not imported by its undecorated name"; fail=1; }
done
grep -qE ' (I __imp_|T )_?[A-Za-z]+@[0-9]+$' <<<"$symbols" && [ "$arch" = x64 ] &&
    { echo "decorated name in the x64 import library"; fail=1; }
count=$(grep -c . <<<"$names")
[ "$count" -eq ${#expected[@]} ] || { echo "$count import names, expected ${#expected[@]}"; fail=1; }
echo "$arch import names: $(tr '\n' ' ' <<<"$names")"
exit $fail
