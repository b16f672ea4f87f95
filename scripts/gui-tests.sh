#!/bin/sh
# Runs the window tests of Vexlor.exe under Wine on an X server of their
# own, once with a Japanese system (LANG=ja_JP.UTF-8: language 0x0411, code
# page 932) and once with an English one (en_US.UTF-8), and takes a
# screenshot of the main window in each language and one in English during
# a long run, its caption showing the progress.
#
#   gui-tests.sh PROGRAM DRIVER PROBE RECORDER WORK_DIR [NATIVE_PROGRAM SAMPLE_PDF]
#
# PROGRAM is the built Vexlor.exe (its help documents lie beside it),
# DRIVER, PROBE and RECORDER the test driver, its probe library and the
# stand-in browser; WORK_DIR receives the Wine prefixes, the logs and the
# screenshots (main-window-ja.png, main-window-en.png,
# main-window-running-en.png).
#
# With NATIVE_PROGRAM (the native build's vexlor) and SAMPLE_PDF, the books
# of the general reader's and the PNG item's scenarios are made here by
# qpdf, with the native program's files of them, and put beside the driver
# in "books": SAMPLE_PDF rewritten with object streams (streams.pdf, and
# `vexlor -a` of it in expected-any), encrypted with a user password
# (locked.pdf), and SAMPLE_PDF itself (sample.pdf, and `vexlor --png` and
# `vexlor` of it in expected-png and expected-bmp). Without them, or
# without qpdf or the native program, those scenarios say so and check
# nothing.
#
# Each language gets a fresh prefix copied from a template that is made
# once under WORK_DIR (with Wine managing its own windows, the test's
# ".htm" association and the Marlett font), and its own Wine server, whose
# processes keep their standard streams on /dev/null or on files so that
# nothing holds the caller's pipe. Every step is bounded by a timeout;
# Wine and the X server are shut down on every way out.
#
# Environment: VEXLOR_GUI_LANGUAGES (default "ja en"), VEXLOR_GUI_SCENARIOS
# (scenario names to run, default all), VEXLOR_GUI_TEMPLATES (the folder of
# the template prefixes, default WORK_DIR: another run that names the same
# folder reuses them; two such runs must not overlap),
# VEXLOR_UPDATE_SCREENSHOTS=1 copies the screenshots into docs/.
#
# Exit status: 0 all passed, 1 a check failed, 77 a tool or locale is
# missing (install them with scripts/install-deps.sh).
set -u

if [ "$#" -ne 5 ] && [ "$#" -ne 7 ]; then
    echo "usage: $0 PROGRAM DRIVER PROBE RECORDER WORK_DIR [NATIVE_PROGRAM SAMPLE_PDF]" >&2
    exit 2
fi
program=$1
driver=$2
probe=$3
recorder=$4
work=$5
native=${6:-}
sample=${7:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
languages=${VEXLOR_GUI_LANGUAGES:-ja en}
scenarios=${VEXLOR_GUI_SCENARIOS:-}

for tool in wine wineserver Xvfb import timeout; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "gui-tests: $tool is missing; run scripts/install-deps.sh" >&2
        exit 77
    fi
done
for locale_name in ja_JP.utf8 en_US.utf8; do
    if ! locale -a 2>/dev/null | grep -qix "$locale_name"; then
        echo "gui-tests: the locale $locale_name is missing; run scripts/install-deps.sh" >&2
        exit 77
    fi
done
program_dir=$(dirname "$program")
for file in "$program" "$program_dir/VexlorE.htm" "$program_dir/Vexlor.htm" "$driver" "$probe" \
    "$recorder"; do
    if [ ! -f "$file" ]; then
        echo "gui-tests: $file is missing; build the windows preset first" >&2
        exit 1
    fi
done

mkdir -p "$work"
work=$(cd "$work" && pwd)
templates=${VEXLOR_GUI_TEMPLATES:-$work}
mkdir -p "$templates"
templates=$(cd "$templates" && pwd)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d;winemenubuilder.exe=d"
unset LANGUAGE LC_MESSAGES LC_CTYPE

xvfb_pid=""
active_prefix=""

stop_wine() {
    if [ -n "$active_prefix" ]; then
        WINEPREFIX=$active_prefix wineserver -k </dev/null >/dev/null 2>&1
        WINEPREFIX=$active_prefix timeout 30 wineserver -w </dev/null >/dev/null 2>&1
        active_prefix=""
    fi
}

# Called by the EXIT trap.
# shellcheck disable=SC2317  # reached through the trap
clean_up() {
    stop_wine
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=""
    fi
}
trap clean_up EXIT
trap 'exit 1' INT TERM

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
    tries=0
    while ! eval "$1"; do
        tries=$((tries + 1))
        [ "$tries" -ge "$2" ] && return 1
        sleep 0.1
    done
    return 0
}

# An X server on a free display: it writes the number it took to fd 3.
rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" </dev/null \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
# shellcheck disable=SC2016  # wait_for evaluates the test itself, each try
if ! wait_for '[ -s "$work/display" ]' 100; then
    echo "gui-tests: Xvfb did not start (see $work/xvfb.log)" >&2
    exit 1
fi
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
echo "gui-tests: X server on $DISPLAY"

# Runs a Wine command with every stream away from the caller; $1 is the
# time limit in seconds.
wine_quiet() {
    limit=$1
    shift
    timeout "$limit" wine "$@" </dev/null >/dev/null 2>&1
}

# Makes the template prefix $1 for locale $2 once.
make_template() {
    template=$1
    [ -f "$template/.vexlor-template" ] && return 0
    rm -rf "$template"
    mkdir -p "$template"
    export WINEPREFIX="$template"
    active_prefix=$template
    LANG=$2 LC_ALL=$2 wine_quiet 180 wineboot -i || return 1
    LANG=$2 LC_ALL=$2 wine_quiet 60 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f ||
        return 1
    LANG=$2 LC_ALL=$2 wine_quiet 60 reg add 'HKCR\.htm' /ve /d VexlorTestHelp /f || return 1
    LANG=$2 LC_ALL=$2 wine_quiet 60 reg add 'HKCR\VexlorTestHelp\shell\open\command' /ve \
        /d '"C:\vexlor-test\help_recorder.exe" "%1"' /f || return 1
    stop_wine
    # Debian's Wine does not load the fonts of its data folder; the caption
    # buttons need Marlett.
    if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
        cp /usr/share/wine/fonts/marlett.ttf "$template/drive_c/windows/Fonts/"
    fi
    touch "$template/.vexlor-template"
}

# Takes a picture of the window rectangle in file $1 into $2 once two
# pictures in a row are the same (the window has finished painting).
take_screenshot() {
    read -r x y w h <"$1" || return 1
    previous=""
    tries=0
    while [ "$tries" -lt 20 ]; do
        import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$2.tmp.png" \
            </dev/null >/dev/null 2>&1 || return 1
        current=$(cksum <"$2.tmp.png")
        if [ "$current" = "$previous" ]; then
            mv "$2.tmp.png" "$2"
            return 0
        fi
        previous=$current
        tries=$((tries + 1))
        sleep 0.1
    done
    mv "$2.tmp.png" "$2"
}

# The books and the native program's files of them (see above); "books"
# stays empty when they cannot be made.
rm -rf "$work/books"
mkdir -p "$work/books"
if [ -z "$native" ] || [ ! -x "$native" ] || ! command -v qpdf >/dev/null 2>&1 ||
    [ ! -f "$sample" ]; then
    echo "gui-tests: no native program or qpdf: the general reader's and PNG scenarios are skipped"
else
    books=$work/books
    # qpdf's exit status 3 is a warning: the file is written.
    made=1
    cp "$sample" "$books/sample.pdf" || made=0
    qpdf --object-streams=generate "$sample" "$books/streams.pdf" >"$work/qpdf.log" 2>&1 ||
        [ "$?" -eq 3 ] || made=0
    qpdf --encrypt user owner 256 -- "$sample" "$books/locked.pdf" >>"$work/qpdf.log" 2>&1 ||
        [ "$?" -eq 3 ] || made=0
    mkdir -p "$books/expected-any" "$books/expected-png" "$books/expected-bmp"
    "$native" --lang en -q -a -d "$books/expected-any" "$books/streams.pdf" </dev/null \
        >"$work/native.log" 2>&1 || made=0
    "$native" --lang en -q --png -d "$books/expected-png" "$books/sample.pdf" </dev/null \
        >>"$work/native.log" 2>&1 || made=0
    "$native" --lang en -q -d "$books/expected-bmp" "$books/sample.pdf" </dev/null \
        >>"$work/native.log" 2>&1 || made=0
    if [ "$made" -ne 1 ]; then
        echo "gui-tests: the books cannot be made (logs: $work/qpdf.log, $work/native.log)" >&2
        exit 1
    fi
fi

status=0
for language in $languages; do
    case $language in
        ja) locale_name=ja_JP.UTF-8 ;;
        en) locale_name=en_US.UTF-8 ;;
        *) echo "gui-tests: unknown language $language" >&2; exit 2 ;;
    esac
    start_time=$(date +%s)
    if ! make_template "$templates/template-$language" "$locale_name"; then
        echo "gui-tests: the $language template prefix cannot be made" >&2
        status=1
        stop_wine
        continue
    fi
    prefix=$work/prefix-$language
    rm -rf "$prefix"
    cp -a "$templates/template-$language" "$prefix"
    bin=$prefix/drive_c/vexlor-test
    mkdir -p "$bin"
    cp "$program" "$program_dir/VexlorE.htm" "$program_dir/Vexlor.htm" "$driver" "$probe" \
        "$recorder" "$bin/"
    cp -R "$work/books" "$bin/"

    export WINEPREFIX="$prefix" LANG="$locale_name" LC_ALL="$locale_name"
    active_prefix=$prefix
    wineserver -p </dev/null >/dev/null 2>&1
    wine_quiet 120 wineboot

    log=$work/driver-$language.log
    # shellcheck disable=SC2086  # scenario names are words
    timeout 300 wine "$bin/gui_driver.exe" run "$language" $scenarios </dev/null >"$log" \
        2>"$work/driver-$language.err"
    result=$?
    if [ "$result" -ne 0 ] && ! grep -q '^\(PASS\|FAIL\) ' "$log"; then
        # The driver ended before its first scenario said anything (seen
        # about once in a few runs under Wine, never on a scenario's own
        # check): once more, on a fresh server; a failure then stands.
        echo "gui-tests: $language: the driver ended before its first scenario (status $result); once more"
        stop_wine
        active_prefix=$prefix
        wineserver -p </dev/null >/dev/null 2>&1
        wine_quiet 120 wineboot
        # shellcheck disable=SC2086  # scenario names are words
        timeout 300 wine "$bin/gui_driver.exe" run "$language" $scenarios </dev/null >"$log" \
            2>"$work/driver-$language.err"
        result=$?
    fi
    cat "$log"
    if [ "$result" -ne 0 ]; then
        echo "gui-tests: $language: driver exit status $result (log: $log)"
        status=1
    elif ! grep -q '^PASS ' "$log"; then
        # A scenario name that matches none runs nothing: that is no pass.
        # shellcheck disable=SC2016  # the quotes are part of the message
        echo "gui-tests: $language: no scenario ran${scenarios:+ for '$scenarios'} (log: $log)"
        status=1
    fi

    rm -f "$bin/rect.txt"
    shot=$work/main-window-$language.png
    if timeout 60 wine "$bin/gui_driver.exe" pose "$language" 'C:\vexlor-test\rect.txt' \
        </dev/null >"$work/pose-$language.log" 2>&1 && take_screenshot "$bin/rect.txt" "$shot"; then
        echo "gui-tests: $language: screenshot $shot"
        if [ "${VEXLOR_UPDATE_SCREENSHOTS:-0}" = 1 ]; then
            cp "$shot" "$source_dir/docs/main-window-$language.png"
        fi
    else
        echo "gui-tests: $language: no screenshot"
        status=1
    fi
    if [ "$language" = en ]; then
        # A fresh server, so that the posed window above is gone.
        stop_wine
        active_prefix=$prefix
        wineserver -p </dev/null >/dev/null 2>&1
        wine_quiet 120 wineboot
        rm -f "$bin/rect.txt"
        shot=$work/main-window-running-$language.png
        if timeout 120 wine "$bin/gui_driver.exe" pose-run "$language" 'C:\vexlor-test\rect.txt' \
            </dev/null >"$work/pose-run-$language.log" 2>&1 &&
            take_screenshot "$bin/rect.txt" "$shot"; then
            echo "gui-tests: $language: screenshot $shot"
            if [ "${VEXLOR_UPDATE_SCREENSHOTS:-0}" = 1 ]; then
                cp "$shot" "$source_dir/docs/main-window-running-$language.png"
            fi
        else
            echo "gui-tests: $language: no screenshot during a run"
            status=1
        fi
    fi
    stop_wine
    # A prefix is some 700 MB: keep it only when something failed.
    [ "$status" -eq 0 ] && rm -rf "$prefix"
    echo "gui-tests: $language done in $(( $(date +%s) - start_time )) s"
done
exit "$status"
