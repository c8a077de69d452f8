#!/usr/bin/env bash
# Checks Dockhand.lib as a C or C++ host's linker sees it: each of the ten
# exports under the decorated name that a WINAPI caller asks for
# (__imp__Name@N and the thunk _Name@N), importing the DLL's undecorated
# name; then runs the C host that was linked against it under Wine.
#   check_import_library.sh Dockhand.lib import_library_host.exe
set -u
lib="$1" host="$2"
fail=0
symbols="$(i686-w64-mingw32-nm "$lib")" || { echo "nm failed"; exit 1; }
# The import name of every member: the text after the two-byte hint in .idata$6.
names="$(i686-w64-mingw32-objdump -s -j '.idata$6' "$lib" |
         awk '/^ [0-9a-f][0-9a-f][0-9a-f][0-9a-f] /{ h = substr($0, 7, 35); gsub(/ /, "", h); printf "%s", h }
              /^$/{ print "" } END { print "" }' |
         while read -r hex; do printf "$(sed 's/../\\x&/g' <<<"${hex:4}")" | tr -d '\0'; echo; done |
         grep -v '^$' | sort)"
expected=(GetCorePath@4 GetUserList@4 InstallConduit@32 InstallFile@12 SetLocalPath@4
          StartHotSync@20 UnInstallConduit@8 InstallCondRegStr@16 PPCAppPresent@0
          PPCInstallFile@12)
for e in "${expected[@]}"; do
    grep -qE "^0+ I __imp__$e\$" <<<"$symbols" || { echo "missing __imp__$e"; fail=1; }
    grep -qE "^0+ T _$e\$" <<<"$symbols" || { echo "missing _$e"; fail=1; }
    grep -qx "${e%@*}" <<<"$names" || { echo "${e%@*} is not imported by its undecorated name"; fail=1; }
done
count=$(grep -c . <<<"$names")
[ "$count" -eq ${#expected[@]} ] || { echo "$count import names, expected ${#expected[@]}"; fail=1; }
echo "import names: $(tr '\n' ' ' <<<"$names")"

out="$(mktemp)"
wine "$host" </dev/null >"$out" 2>&1; rc=$?
tr -d '\r' <"$out"; rm -f "$out"
[ "$rc" -eq 0 ] || { echo "host exit code $rc"; fail=1; }
exit $fail
