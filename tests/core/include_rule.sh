#!/usr/bin/env bash
# The include rule of src/, floor by floor (docs/source-tree.md draws it):
#   core/       core's own headers and include/Dockhand.h, nothing above
#   palm/       core, palm's own (x86/, x64/), helper/channel.h (the wire
#               format that the x64 side shares with the helper), Dockhand.h
#   pocketpc/   core, pocketpc's own, Dockhand.h, res/resource.h
#   helper/     core and the helper's own
#   dockhand.cpp, the top: core, palm, pocketpc and Dockhand.h
# Neither side includes the other or the top, and nothing anywhere includes
# src/dockhand.cpp. The rule is first shown to catch a tree that breaks it.
#
#   include_rule.sh ROOT
set -euo pipefail
root="$1"

# The quoted includes of one file, one a line.
includes() { sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"; }

# Every include of the tree at $1 (a src/ folder) that its floor may not
# make, one a line; nothing when the tree keeps the rule.
breaches() {
    local src="$1" f rel allowed inc
    while IFS= read -r -d '' f; do
        rel="${f#"$src"/}"
        case "$rel" in
            core/*) allowed='^(core/[^/]+\.h|Dockhand\.h)$' ;;
            palm/*) allowed='^(core/[^/]+\.h|palm/([^/]+/)?[^/]+\.h|helper/channel\.h|Dockhand\.h)$' ;;
            pocketpc/*) allowed='^(core/[^/]+\.h|pocketpc/[^/]+\.h|Dockhand\.h|resource\.h)$' ;;
            helper/*) allowed='^(core/[^/]+\.h|helper/[^/]+\.h)$' ;;
            dockhand.cpp) allowed='^((core|palm|pocketpc)/[^/]+\.h|Dockhand\.h)$' ;;
            *) echo "$rel: a room on no floor of the rule"; continue ;;
        esac
        while IFS= read -r inc; do
            [[ "$inc" =~ $allowed ]] || echo "$rel includes \"$inc\""
        done < <(includes "$f")
    done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z)
}

# Every file under the folders given that includes the top room.
includers_of_top() {
    grep -rliE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*[/\\])?dockhand\.cpp[">]' "$@" || true
}

# The check itself, on a small tree that breaks each part of the rule once.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src/core" "$scratch/src/palm/x64" "$scratch/src/pocketpc" "$scratch/src/helper"
printf '#include "core/text.h"\n#include "palm/palm.h"\n' >"$scratch/src/core/a.cpp"
printf '#include "helper/channel.h"\n#include "pocketpc/transfer.h"\n' >"$scratch/src/palm/x64/b.cpp"
printf '#include "Dockhand.h"\n  #  include "palm/palm_library.h"\n' >"$scratch/src/pocketpc/c.cpp"
printf '#include "../dockhand.cpp"\n' >"$scratch/src/helper/d.cpp"
printf '#include "core/module.h"\n#include "palm/palm.h"\n' >"$scratch/src/dockhand.cpp"
expected='core/a.cpp includes "palm/palm.h"
helper/d.cpp includes "../dockhand.cpp"
palm/x64/b.cpp includes "pocketpc/transfer.h"
pocketpc/c.cpp includes "palm/palm_library.h"'
found="$(breaches "$scratch/src")"
if [ "$found" != "$expected" ] || [ "$(includers_of_top "$scratch/src")" != "$scratch/src/helper/d.cpp" ]; then
    echo "the rule does not catch the tree that breaks it; it found:" >&2
    echo "$found" >&2
    exit 1
fi

status=0
found="$(breaches "$root/src")"
if [ -n "$found" ]; then
    echo "includes from a floor to one that it may not reach (docs/source-tree.md):"
    echo "$found"
    status=1
fi
top="$(includers_of_top "$root/src" "$root/tests" "$root/sim" "$root/tools" "$root/bench")"
if [ -n "$top" ]; then
    echo "files that include src/dockhand.cpp:"
    echo "$top"
    status=1
fi
[ $status -ne 0 ] || echo "the include rule holds: $(find "$root/src" -type f \( -name '*.cpp' -o -name '*.h' \) | wc -l) files"
exit $status
