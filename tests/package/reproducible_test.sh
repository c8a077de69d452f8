#!/usr/bin/env bash
# The same source gives the same bytes: scripts/package, run in two copies
# of this source tree at paths of different lengths, side by side, the
# second in another time zone, locale and umask, writes the same zip and
# the same checksum file, byte for byte. A copy is a clone of the source's
# commit with the tree's uncommitted changes laid over it, so that both
# take the zip's time from that commit. One machine cannot vary everything
# that another would, so the zip is also checked for what would differ
# there: its entries are in name order, each is dated with the commit's
# time, none carries an extra field (owner ids, Unix times), and no
# program or DLL in it holds a link time in its PE header.
#   reproducible_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
SRC="$1" WORK="$2"
fail=0
check() { if ! eval "$1"; then echo "FAILED: $2"; fail=1; fi; }
start=$(date +%s)
rm -rf "$WORK"; mkdir -p "$WORK"

# copy_source DIR: the source as it stands, at DIR.
copy_source() {
    if [ -n "$head" ]; then
        git clone -q --shared --no-checkout "$SRC" "$1" &&
            git -C "$1" checkout -q --detach "$head" || return 1
        (cd "$SRC" && git ls-files -z -c -o --exclude-standard) |
            (cd "$SRC" && while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
            tar -C "$SRC" --null -T - -cf - | tar -C "$1" -xf - || return 1
        (cd "$SRC" && git ls-files -z -d) | (cd "$1" && xargs -0r rm -f)
    else
        mkdir -p "$1" &&
            tar -C "$SRC" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$1" -xf -
    fi
    # scripts/setup would otherwise fetch Inno Setup's compiler again.
    mkdir -p "$1/build"
    [ ! -d "$SRC/build/innosetup" ] || ln -s "$SRC/build/innosetup" "$1/build/innosetup"
}
head="$(git -C "$SRC" rev-parse -q --verify HEAD 2>/dev/null)"
if [ -n "$head" ]; then
    epoch="$(git -C "$SRC" log -1 --format=%ct)"
else
    epoch=315532800
fi
a="$WORK/a" b="$WORK/second-copy"
for d in "$a" "$b"; do
    copy_source "$d" || { echo "cannot copy $SRC to $d"; exit 1; }
done

# Side by side, on a third of the processors and behind the suite's other
# tests, some of which measure how the dialog keeps pace.
allowed=($(for r in $(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status | tr , ' '); do
               seq "${r%-*}" "${r#*-}"; done))
third="${allowed[*]:0:$(( ${#allowed[@]} / 3 > 1 ? ${#allowed[@]} / 3 : 1 ))}"
behind=(nice -n 19)
! taskset -c "${third// /,}" true 2>/dev/null || behind+=(taskset -c "${third// /,}")
! ionice -c 3 true 2>/dev/null || behind=(ionice -c 3 "${behind[@]}")
(cd "$a" && env -u SOURCE_DATE_EPOCH "${behind[@]}" bash scripts/package) >"$WORK/a.log" 2>&1 &
pa=$!
(cd "$b" && umask 0002 &&
     env -u SOURCE_DATE_EPOCH TZ=XYZ-14 LC_ALL=C.UTF-8 "${behind[@]}" bash scripts/package) \
    >"$WORK/second-copy.log" 2>&1 &
pb=$!
ok=1
wait $pa || { echo "scripts/package failed in $a:"; tail -30 "$WORK/a.log"; ok=0; }
wait $pb || { echo "scripts/package failed in $b:"; tail -30 "$WORK/second-copy.log"; ok=0; }
[ $ok = 1 ] || exit 1
took=$(( $(date +%s) - start ))

za="$(ls "$a"/dist/Dockhand-*-win32.zip)" zb="$(ls "$b"/dist/Dockhand-*-win32.zip)"
name="$(basename "$za")"
check 'cmp "$za" "$zb"' "the two packagings wrote the same $name"
check 'cmp "$za.sha256" "$zb.sha256"' "the two packagings wrote the same $name.sha256"
if ! cmp -s "$za" "$zb"; then
    echo "The entries, as each zip lists them:"
    diff <(TZ=UTC zipinfo "$za" | tail -n +2) <(TZ=UTC zipinfo "$zb" | tail -n +2)
    mkdir -p "$WORK/unpacked-a" "$WORK/unpacked-b"
    unzip -qo "$za" -d "$WORK/unpacked-a" && unzip -qo "$zb" -d "$WORK/unpacked-b"
    for f in $(cd "$WORK/unpacked-a" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); do
        cmp -s "$WORK/unpacked-a/$f" "$WORK/unpacked-b/$f" && continue
        echo "$f differs: $(cmp "$WORK/unpacked-a/$f" "$WORK/unpacked-b/$f" 2>&1 | head -1)"
        ! grep -qaF "second-copy" "$WORK/unpacked-b/$f" || echo "  $f holds the path of its copy"
    done
fi

# What another machine, user or time zone would change.
entries="$(zipinfo -1 "$za")"
check '[ "$entries" = "$(LC_ALL=C sort <<<"$entries")" ]' "the entries are in name order:
$entries"
# A zip holds local times in steps of two seconds (an odd second goes to
# either side); these are UTC.
want="$(TZ=UTC date -d "@$epoch" +%Y%m%d.%H%M%S)"
sides="$(for t in $(( epoch / 2 * 2 )) $(( (epoch + 1) / 2 * 2 )); do
             TZ=UTC date -d "@$t" +%Y%m%d.%H%M%S; done)"
times="$(TZ=UTC zipinfo -T -s "$za" | grep -E '^[-d][-r]' | awk '{ print $7 }' | sort -u)"
check '[ "$(wc -l <<<"$times")" = 1 ] && grep -qxF -- "$times" <<<"$sides"' \
      "every entry is dated with the commit's time $want (UTC): $times"
extras="$(zipinfo -v "$za" | grep -c "subfield with ID")"
check '[ "$extras" = 0 ]' "no entry carries an extra field: $extras do"
mkdir -p "$WORK/unpacked"
unzip -qo "$za" -d "$WORK/unpacked"
for f in $(cd "$WORK/unpacked" && find . -iname '*.dll' -o -iname '*.exe' | LC_ALL=C sort); do
    pe=$(od -An -tu4 -j60 -N4 "$WORK/unpacked/$f" | tr -d ' ')
    stamp=$(od -An -tu4 -j$((pe + 8)) -N4 "$WORK/unpacked/$f" | tr -d ' ')
    check '[ "$stamp" = 0 ]' "${f#./} has no link time in its PE header: $stamp"
done

[ "$fail" -eq 0 ] || { echo "the copies and their logs stay in $WORK"; exit 1; }
echo "$name: the same $(wc -c <"$za") bytes from $a and $b (packaged side by side in ${took} s)," \
     "$(wc -l <<<"$entries") entries in name order dated $want UTC"
rm -rf "$a" "$b" "$WORK/unpacked"
