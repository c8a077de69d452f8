#!/usr/bin/env bash
# Wine prefixes of other ANSI code pages, for the tests of names that must
# keep their identity under every code page.
#
#   code_page_prefix.sh setup DIR             the locales and one prefix per code page
#   code_page_prefix.sh run DIR CP PROGRAM... PROGRAM in the prefix of code page CP
#   code_page_prefix.sh stop DIR              ends the prefixes' Wine servers
#
# Wine takes the ANSI code page from the Unix locale of its process (the
# registry's Nls\CodePage ACP value is not read), so each prefix is run with
# LC_ALL set to a locale whose Windows code page is the one wanted. The
# locales are compiled into DIR with localedef: the system needs none of
# them installed. A locale that Windows gives no ANSI code page (Hindi)
# runs with UTF-8, 65001.
#
# Everything is made once per build: one prefix by wineboot, and a copy of
# it for each code page that shares the base's system32 (and syswow64)
# through hard links. Wine writes those programs and libraries only when it
# updates a prefix, with the same bytes for each; every other file is copied,
# as Wine writes a registry file that has more than one link in place.
# WINEARCH, WINEDEBUG and the loader ($WINELOADER, else wine) come from the
# environment, so the same steps serve a 64-bit run.
set -euo pipefail
cmd="$1" dir="$2"
shift 2
loader="${WINELOADER:-wine}"
server="${WINESERVER:-wineserver}"
codepages=(1252 932 65001)

locale_of() {
    case "$1" in
        1252) echo en_US.UTF-8 ;;
        932) echo ja_JP.UTF-8 ;;
        65001) echo hi_IN.UTF-8 ;;
        *) echo "no locale for code page $1" >&2; return 1 ;;
    esac
}

# Every Wine run here is detached from the caller's streams: the first run
# of a prefix starts background processes that inherit them, and ctest would
# wait for those to end.
quiet() { "$@" </dev/null >/dev/null 2>&1; }

make_locale() {
    local name="$1" out="$dir/locales/$1"
    [ -f "$out/LC_CTYPE" ] && return 0
    mkdir -p "$dir/locales"
    # localedef exits 1 on mere warnings; the files it wrote are what counts.
    localedef --no-archive -i "${name%%.*}" -f UTF-8 "$out" >/dev/null 2>&1 || true
    [ -f "$out/LC_CTYPE" ] || { echo "localedef could not make $name" >&2; return 1; }
}

make_base() {
    local base="$dir/wine-base"
    [ -f "$base/.dh-made" ] && return 0
    rm -rf "$base"
    mkdir -p "$base"
    export WINEPREFIX="$base"
    quiet "$loader" wineboot -i
    # No window manager under Xvfb, and a crash must exit, not wait for a click.
    quiet "$loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f
    quiet "$loader" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
    quiet "$server" -w
    unset WINEPREFIX
    [ -f "$base/system.reg" ] || { echo "wineboot made no prefix in $base" >&2; return 1; }
    touch "$base/.dh-made"
}

make_prefix() {
    local prefix="$dir/wine-cp$1"
    [ -f "$prefix/.dh-code-page" ] && return 0
    rm -rf "$prefix"
    mkdir -p "$prefix"
    (cd "$dir/wine-base" &&
     tar --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/syswow64 -cf - .) |
        (cd "$prefix" && tar -xf -)
    for sys in system32 syswow64; do
        [ ! -d "$dir/wine-base/drive_c/windows/$sys" ] ||
            cp -al "$dir/wine-base/drive_c/windows/$sys" "$prefix/drive_c/windows/$sys"
    done
    mkdir -p "$prefix/drive_c/Temp"
    echo "$1" >"$prefix/.dh-code-page"
}

# The prefix's environment for code page $1, for the Wine processes only
# (this shell has no use for the locale).
enter() {
    export WINEPREFIX="$dir/wine-cp$1"
    [ -f "$WINEPREFIX/.dh-code-page" ] || { echo "no prefix $WINEPREFIX: run setup" >&2; exit 1; }
    in_locale=(env LOCPATH="$dir/locales" LC_ALL="$(locale_of "$1")" DH_ANSI_CODE_PAGE="$1")
}

# A server that outlives the last program by ten minutes at most, and the
# prefix's desktop processes, started detached. The first start in a locale
# also brings the prefix's registry to it (and a prefix made by another Wine
# up to date), so setup makes it once for each prefix in turn.
start() {
    quiet "$server" -p600 || true
    quiet "${in_locale[@]}" "$loader" cmd /c exit || true
}

case "$cmd" in
setup)
    for cp in "${codepages[@]}"; do make_locale "$(locale_of "$cp")"; done
    make_base
    for cp in "${codepages[@]}"; do make_prefix "$cp"; (enter "$cp"; start); done
    ;;
run)
    enter "$1"
    shift
    start
    exec "${in_locale[@]}" "$loader" "$@"
    ;;
stop)
    for cp in "${codepages[@]}"; do
        [ -d "$dir/wine-cp$cp" ] && WINEPREFIX="$dir/wine-cp$cp" quiet "$server" -k || true
    done
    ;;
*)
    echo "usage: $0 setup|run|stop DIR ..." >&2
    exit 2
    ;;
esac
