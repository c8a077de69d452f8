#!/usr/bin/env bash
# Holds every program and DLL of the unpacked release against the list of
# imports in the repository (tests/package/imports.txt): each import of each
# binary needs its line there, each line an import, and the oldest Windows
# that each line names must be no later than the binary's floor, Windows XP
# SP3 for a 32-bit binary and Windows XP x64 for a 64-bit one. The PE
# header's OS and subsystem versions must be no later than 5.1 (x64: 5.2),
# or XP's loader refuses the binary.
#   imports_test.sh LIST UNPACKED
# With --print, writes the binaries' sections of the list as they are built
# now, each line's Windows taken from LIST where it names that import and
# "?" where it does not: the lines to paste and complete after a change.
#   imports_test.sh --print LIST UNPACKED
set -uo pipefail
print=0
[ "${1:-}" = "--print" ] && { print=1; shift; }
LIST="$1" UNPACKED="$2"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
[ -f "$LIST" ] || { echo "no list $LIST"; exit 1; }
[ -d "$UNPACKED" ] || { echo "no unpacked release in $UNPACKED"; exit 1; }

# What objdump reads in one binary: "I DLL FUNCTION" for each import (a
# function imported by ordinal as #N), then "V MAGIC OS SUBSYSTEM".
pe_facts() {
    "$objdump" -p "$1" | awk '
        /^Magic/                 { magic = $2 }
        /^MajorOSystemVersion/   { osMajor = $2 }
        /^MinorOSystemVersion/   { osMinor = $2 }
        /^MajorSubsystemVersion/ { subMajor = $2 }
        /^MinorSubsystemVersion/ { subMinor = $2 }
        /^The Import Tables/     { inImports = 1; next }
        inImports && /^[^ \t]/   { inImports = 0 }
        inImports && /^\tDLL Name:/ { dll = toupper($3); next }
        inImports && dll && /^\t[0-9a-f]+\t/ {
            name = $3
            if (name == "<none>") name = "#" $2
            print "I", dll, name
        }
        END { print "V", magic, osMajor "." osMinor, subMajor "." subMinor }'
}

facts="$(mktemp)"
trap 'rm -f "$facts"' EXIT
(cd "$UNPACKED" && find . -type f \( -iname '*.dll' -o -iname '*.exe' \) | sed 's|^\./||' | sort) |
while read -r bin; do
    pe_facts "$UNPACKED/$bin" | sed "s|^|$bin |"
done >"$facts"
[ -s "$facts" ] || { echo "no program or DLL in $UNPACKED"; exit 1; }

# The failures sorted by what they name; the list printed as it comes.
order() { if [ $print = 1 ]; then cat; else sort; fi; }
awk -v print_mode=$print -v listName="$(basename "$LIST")" '
    BEGIN {
        n = split("2000 XP XP-SP2 XP-SP3 XP-x64 Vista 7 8 8.1 10", names, " ")
        for (i = 1; i <= n; i++) rank[names[i]] = i
        floorOf["010b"] = "XP-SP3"; versionOf["010b"] = 501
        floorOf["020b"] = "XP-x64"; versionOf["020b"] = 502
        fail = 0
    }
    function bad(text) { print "FAILED: " text; fail = 1 }
    function version(v,   p) { split(v, p, "."); return p[1] * 100 + p[2] }
    # The list: a binary at the start of a line, its imports indented below.
    FNR == NR {
        sub(/\r$/, "")
        if ($0 ~ /^[ \t]*(#|$)/) next
        if ($0 !~ /^[ \t]/) { bin = $1; listed[bin] = 1; next }
        key = bin SUBSEP toupper($1) SUBSEP $2
        if (NF != 3) { bad(listName ":" FNR ": not \"DLL FUNCTION WINDOWS\": " $0); next }
        if (!(bin in listed)) { bad(listName ":" FNR ": an import before any binary"); next }
        if (!($3 in rank)) { bad(listName ":" FNR ": " $3 " is none of: 2000 XP XP-SP2 XP-SP3 XP-x64 Vista 7 8 8.1 10"); next }
        if (key in oldest) bad(listName ":" FNR ": " bin " " $1 " " $2 " is listed twice")
        oldest[key] = $3; line[key] = FNR
        fn = toupper($1) SUBSEP $2
        if ((fn in anyOldest) && anyOldest[fn] != $3)
            bad(listName ":" FNR ": " $1 " " $2 " first in " $3 " here, in " anyOldest[fn] " at line " anyLine[fn])
        anyOldest[fn] = $3; anyLine[fn] = FNR
        next
    }
    # The built binaries.
    $2 == "V" {
        magic[$1] = $3; os[$1] = $4; subsystem[$1] = $5; built[$1] = 1
        order[++nBuilt] = $1
        next
    }
    $2 == "I" { imports[$1 SUBSEP $3 SUBSEP $4] = 1; importOrder[$1, ++nImports[$1]] = $3 " " $4 }
    END {
        if (print_mode) {
            for (b = 1; b <= nBuilt; b++) {
                bin = order[b]
                print ""
                print bin
                for (i = 1; i <= nImports[bin]; i++) {
                    split(importOrder[bin, i], p, " ")
                    fn = p[1] SUBSEP p[2]
                    printf "    %-13s %-36s %s\n", p[1], p[2], (fn in anyOldest) ? anyOldest[fn] : "?"
                }
            }
            exit 0
        }
        for (bin in built) {
            if (!(bin in listed)) { bad(bin " is in the release but not in " listName); continue }
            if (!(magic[bin] in floorOf)) { bad(bin ": a PE of unknown kind " magic[bin]); continue }
            floor = floorOf[magic[bin]]
            if (version(os[bin]) > versionOf[magic[bin]])
                bad(bin ": OS version " os[bin] " in its PE header, later than Windows " floor " takes")
            if (version(subsystem[bin]) > versionOf[magic[bin]])
                bad(bin ": subsystem version " subsystem[bin] " in its PE header, later than Windows " floor " takes")
        }
        for (bin in listed)
            if (!(bin in built)) bad(listName ": " bin " is not in the release")
        for (key in imports) {
            split(key, k, SUBSEP)
            if (!(k[1] in listed)) continue
            if (!(key in oldest)) {
                bad(k[1] " imports " k[2] " " k[3] ", which has no line in " listName)
                continue
            }
            floor = floorOf[magic[k[1]]]
            if (rank[oldest[key]] > rank[floor])
                bad(k[1] " imports " k[2] " " k[3] ", first in Windows " oldest[key] ": later than its floor, Windows " floor " (" listName ":" line[key] ")")
        }
        for (key in oldest) {
            split(key, k, SUBSEP)
            if ((k[1] in built) && !(key in imports))
                bad(listName ":" line[key] ": " k[1] " does not import " k[2] " " k[3] " (a stale line)")
        }
        if (!fail)
            for (b = 1; b <= nBuilt; b++)
                printf "%s: %d imports, OS %s, subsystem %s, floor Windows %s\n", order[b], nImports[order[b]], os[order[b]], subsystem[order[b]], floorOf[magic[order[b]]]
        exit fail
    }' "$LIST" "$facts" | order
exit "${PIPESTATUS[0]}"
