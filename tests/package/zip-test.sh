#!/bin/sh
# Makes the Windows zip of the build folder with cpack, unpacks it and runs
# both programs from it under Wine:
#
#   zip-test.sh CPACK CMAKE OBJDUMP WINE_RUN BUILD_DIR SAMPLE_PDF WORK_DIR \
#       GUI_TESTS DRIVER PROBE RECORDER TEMPLATES LICENSES
#
# - the zip holds one folder, Vexlor-VERSION-win64, with exactly README.txt
#   (Windows line ends), Vexlor/ (Vexlor.exe and its two help documents),
#   command-line/ (vexlor.exe) and licenses/ (the files LICENSES names,
#   the licences of the libraries linked in, with Windows line ends), and
#   no two names of one folder differ only in letter case;
# - neither program imports a DLL of the compiler's runtime or of zlib;
# - the unpacked vexlor.exe, run through WINE_RUN (cmake/wine-run.sh),
#   prints its version and writes the same files from SAMPLE_PDF as the
#   build tree's vexlor.exe, with -a --png too (PNG files among them) where
#   it has the general reader (libqpdf's licence, qpdf.txt, is among
#   LICENSES; tests/windows_books.sh holds the reader itself against the
#   native program's);
# - the unpacked Vexlor.exe starts from its folder and passes the window
#   tests of its main window, a run and its help documents (GUI_TESTS is
#   scripts/gui-tests.sh with the window test driver DRIVER, PROBE and
#   RECORDER; its English template prefix is kept in TEMPLATES): each
#   scenario named below must have passed, so a name that matches no
#   scenario fails the test instead of running nothing.
#
# WORK_DIR is emptied first and kept for a look after a failure.
# Exit status: 0 passed, 1 a check failed, 77 a tool is missing.
set -u
test_name='zip-test'
. "$(dirname "$0")/common.sh"
if [ "$#" -ne 13 ]; then
    echo "usage: $0 CPACK CMAKE OBJDUMP WINE_RUN BUILD_DIR SAMPLE_PDF WORK_DIR" \
        "GUI_TESTS DRIVER PROBE RECORDER TEMPLATES LICENSES" >&2
    exit 2
fi
cpack=$1
cmake=$2
objdump=$3
wine_run=$4
build=$5
sample=$6
work=$7
gui_tests=$8
driver=$9
probe=${10}
recorder=${11}
templates=${12}
licenses=${13}
for tool in "$objdump" wine timeout; do
    need "$tool"
done
built=$build/vexlor.exe

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
(cd "$build" && timeout 240 "$cpack" -G ZIP -B "$work/package") >"$work/cpack.log" 2>&1 ||
    fail "cpack failed (log: $work/cpack.log)"
set -- "$work"/package/*.zip
[ "$#" -eq 1 ] && [ -f "$1" ] || fail "cpack made no single .zip in $work/package"
zip=$1
mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip") || fail "$zip cannot be unpacked"

# The layout.
set -- "$work"/unpacked/*
[ "$#" -eq 1 ] && [ -d "$1" ] || fail "the zip does not hold exactly one folder"
top=$1
version=$(timeout 60 "$wine_run" "$built" --lang en --version | tr -d '\r' |
    sed -n 's/.* \([0-9][0-9.]*\)$/\1/p')
[ -n "$version" ] || fail "no version from '$built --version'"
[ "$(basename "$top")" = "Vexlor-$version-win64" ] ||
    fail "the zip's folder is $(basename "$top"), not Vexlor-$version-win64"
files=$(cd "$top" && find . ! -type d | LC_ALL=C sort | tr '\n' ' ')
expected=$( (printf '%s\n' ./README.txt ./Vexlor/Vexlor.exe ./Vexlor/Vexlor.htm \
    ./Vexlor/VexlorE.htm ./command-line/vexlor.exe
    for name in $licenses; do printf './licenses/%s\n' "$name"; done) | LC_ALL=C sort | tr '\n' ' ')
[ "$files" = "$expected" ] || fail "the zip holds [$files], expected [$expected]"
for name in $licenses; do
    text=$top/licenses/$name
    [ -s "$text" ] && [ "$(wc -l <"$text")" -eq "$(tr -cd '\r' <"$text" | wc -c)" ] ||
        fail "licenses/$name is empty or has lines without carriage returns"
done
clashes=$(cd "$top" && find . | tr 'A-Z' 'a-z' | LC_ALL=C sort | uniq -d)
[ -z "$clashes" ] || fail "names that differ only in letter case: $clashes"
lines=$(wc -l <"$top/README.txt")
returns=$(tr -cd '\r' <"$top/README.txt" | wc -c)
[ "$lines" -gt 0 ] && [ "$lines" -eq "$returns" ] ||
    fail "README.txt has $lines lines but $returns carriage returns"

for program in "$top/Vexlor/Vexlor.exe" "$top/command-line/vexlor.exe"; do
    headers=$("$objdump" -p "$program" 2>&1) || fail "$objdump -p $program failed: $headers"
    imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
    # Every Windows program imports from KERNEL32.dll: none found means the
    # import table was not read.
    printf '%s\n' "$imports" | grep -qix 'kernel32\.dll' ||
        fail "no import of KERNEL32.dll found in $(basename "$program"): [$imports]"
    runtime=$(printf '%s\n' "$imports" | grep -Ei '^(lib.*|zlib.*)\.dll$')
    [ -z "$runtime" ] || fail "$(basename "$program") needs DLLs that are not in the zip: $runtime"
done

# The command line program from the zip against the build tree's.
cli=$top/command-line/vexlor.exe
timeout 120 "$wine_run" "$cli" -q -d "$work/out-zip" "$sample" >"$work/run-zip.log" 2>&1 ||
    fail "the unpacked vexlor.exe failed: $(cat "$work/run-zip.log")"
timeout 120 "$wine_run" "$built" -q -d "$work/out-built" "$sample" >"$work/run-built.log" 2>&1 ||
    fail "the build tree's vexlor.exe failed: $(cat "$work/run-built.log")"
count=$(find "$work/out-built" -type f | wc -l)
[ "$count" -gt 0 ] || fail "the build tree's vexlor.exe wrote nothing"
diff -r "$work/out-zip" "$work/out-built" >"$work/diff.log" 2>&1 ||
    fail "the unpacked vexlor.exe wrote other files: $(cat "$work/diff.log")"
case " $licenses " in
    *" qpdf.txt "*)
        for from in zip built; do
            program=$cli
            [ "$from" = built ] && program=$built
            timeout 120 "$wine_run" "$program" -q -a --png -d "$work/any-$from" "$sample" \
                >"$work/any-$from.log" 2>&1 ||
                fail "vexlor.exe -a --png ($from) failed: $(cat "$work/any-$from.log")"
        done
        [ -n "$(find "$work/any-built" -name '*.png')" ] || fail "vexlor.exe -a --png wrote no PNG file"
        diff -r "$work/any-zip" "$work/any-built" >"$work/diff-any.log" 2>&1 ||
            fail "the unpacked vexlor.exe -a --png wrote other files: $(cat "$work/diff-any.log")"
        ;;
esac

# The desktop program from the zip, driven by the window tests.
scenarios="main-window run-results help"
VEXLOR_GUI_LANGUAGES=en VEXLOR_GUI_SCENARIOS=$scenarios \
    VEXLOR_GUI_TEMPLATES=$templates \
    timeout 480 sh "$gui_tests" "$top/Vexlor/Vexlor.exe" "$driver" "$probe" "$recorder" \
    "$work/gui-run" </dev/null >"$work/gui.log" 2>&1
status=$?
[ "$status" -eq 77 ] && { cat "$work/gui.log" >&2; exit 77; }
[ "$status" -eq 0 ] || fail "the window tests of the unpacked Vexlor.exe failed:
$(cat "$work/gui.log")"
for scenario in $scenarios; do
    grep -q "^PASS en-$scenario " "$work/gui.log" ||
        fail "the window scenario $scenario did not pass (or did not run):
$(cat "$work/gui.log")"
done

echo "$test_name: passed: $(basename "$zip"), $count files from the command line," \
    "$(grep -c '^PASS' "$work/gui.log") window scenarios"
