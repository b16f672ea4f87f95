#!/bin/sh
# vexlor.exe's general reader and PNG output under Wine, held against the
# native program on the same books:
#
#   windows_books.sh WINE_RUN WINDOWS_PROGRAM NATIVE_PROGRAM SAMPLE_PDF WORK_DIR
#
# The books are made here by the Linux tools, as the native suites make
# theirs: an img2pdf book and a Pillow book of gray, RGB, black and white,
# palette, 16-bit gray, JPEG and CMYK pictures, a group 4 fax TIFF turned
# into a PDF by tiff2pdf, and SAMPLE_PDF rewritten by qpdf with object
# streams, linearized, and encrypted with RC4 40 and 128, AES-128 and
# AES-256. WINDOWS_PROGRAM (vexlor.exe, run through WINE_RUN,
# cmake/wine-run.sh) and NATIVE_PROGRAM (the native build's vexlor) each
# read every book with -a, with -a --png, and an encrypted one with its
# user and its owner password; both must end with the same exit status and
# write the same files, byte for byte. An encrypted book without its
# password, or with a wrong one, must be refused by both with the same
# status and no file. A reader's child that faults fails its book with one
# reason line. The listings of every book (--list, and --list
# --json) must be the same text but for the paths, which are made alike
# first (Z:\ and backslashes under Wine).
#
# WORK_DIR is emptied first and kept for a look after a failure.
# Exit status: 0 passed, 1 a check failed, 77 a tool or the native program
# is missing (scripts/install-deps.sh installs the tools; the native preset
# builds the program).
set -u
test_name='windows-books'
. "$(dirname "$0")/package/common.sh"
if [ "$#" -ne 5 ]; then
    echo "usage: $0 WINE_RUN WINDOWS_PROGRAM NATIVE_PROGRAM SAMPLE_PDF WORK_DIR" >&2
    exit 2
fi
wine_run=$1
windows=$2
native=$3
sample=$4
work=$5
for tool in wine timeout qpdf tiff2pdf cmp od; do
    need "$tool"
done
# Debian's own Python, the one its img2pdf and Pillow packages are for.
python=/usr/bin/python3
if ! "$python" -c 'import PIL, img2pdf' >/dev/null 2>&1; then
    echo "$test_name: python3-img2pdf or python3-pil is missing; run scripts/install-deps.sh" >&2
    exit 77
fi
if [ ! -x "$native" ]; then
    echo "$test_name: no native program at $native (cmake --preset native &&" \
        "cmake --build --preset native)" >&2
    exit 77
fi

rm -rf "$work"
mkdir -p "$work/books"
work=$(cd "$work" && pwd)
books=$work/books

# ---- The books ------------------------------------------------------------------------
cat >"$work/make.py" <<'EOF'
import sys, img2pdf
from PIL import Image
out = sys.argv[1]
w, h = 37, 23
def pattern(x, y): return (x * 7 + y * 11) % 256
gray = Image.new('L', (w, h)); gray.putdata([pattern(x, y) for y in range(h) for x in range(w)])
rgb = Image.new('RGB', (w, h)); rgb.putdata([(pattern(x, y), x * 6, y * 11) for y in range(h) for x in range(w)])
bw = gray.point(lambda v: 255 if v > 128 else 0).convert('1', dither=Image.NONE)
pal = rgb.quantize(colors=16)
gray16 = Image.new('I;16', (w, h)); gray16.putdata([pattern(x, y) * 257 + x for y in range(h) for x in range(w)])
files = []
for name, im, kind in [('gray', gray, 'PNG'), ('rgb', rgb, 'PNG'), ('bw', bw, 'PNG'),
                       ('pal', pal, 'PNG'), ('gray16', gray16, 'PNG'), ('photo', rgb, 'JPEG'),
                       ('cmyk', rgb.convert('CMYK'), 'JPEG')]:
    f = out + '/' + name + ('.png' if kind == 'PNG' else '.jpg')
    im.save(f, kind)
    files.append(f)
open(out + '/img2pdf.pdf', 'wb').write(img2pdf.convert(files))
first = [gray, rgb, bw, pal, rgb.convert('CMYK')]
first[0].save(out + '/pillow.pdf', save_all=True, append_images=first[1:], resolution=150)
bw.save(out + '/g4.tif', compression='group4')
EOF
"$python" "$work/make.py" "$work" >"$work/make.log" 2>&1 || fail "the books could not be made (log: $work/make.log)"
mv "$work/img2pdf.pdf" "$work/pillow.pdf" "$books/"
tiff2pdf -o "$books/fax.pdf" "$work/g4.tif" >"$work/tiff2pdf.log" 2>&1 ||
    fail "tiff2pdf failed (log: $work/tiff2pdf.log)"
rewrite() {
    qpdf "$@" >>"$work/qpdf.log" 2>&1 || [ "$?" -eq 3 ] || fail "qpdf $* failed (log: $work/qpdf.log)"
}
rewrite --object-streams=generate "$sample" "$books/streams.pdf"
rewrite --linearize "$sample" "$books/linearized.pdf"
rewrite --allow-weak-crypto --encrypt user owner 40 -- "$sample" "$work/rc4-40.pdf"
rewrite --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- "$sample" "$work/rc4-128.pdf"
rewrite --encrypt user owner 128 --use-aes=y -- "$sample" "$work/aes-128.pdf"
rewrite --encrypt user owner 256 -- "$sample" "$work/aes-256.pdf"
encrypted="rc4-40 rc4-128 aes-128 aes-256"

# ---- The runs ------------------------------------------------------------------------------
# A Windows path of a file of this machine: Wine's Z: drive is its root.
windows_path() {
    printf 'Z:%s' "$1" | tr '/' '\\'
}

failures=0
# compare NAME BOOK OPTION...: both programs read BOOK with the options into
# folders of their own under NAME; the statuses and the files must agree.
compare() {
    name=$1
    book=$2
    shift 2
    mkdir -p "$work/native/$name" "$work/windows/$name"
    "$native" --lang en -q "$@" -d "$work/native/$name" "$book" \
        >"$work/native/$name.log" 2>&1 </dev/null
    native_status=$?
    timeout 120 "$wine_run" "$windows" --lang en -q "$@" -d "$(windows_path "$work/windows/$name")" \
        "$(windows_path "$book")" >"$work/windows/$name.log" 2>&1
    windows_status=$?
    problem=""
    if [ "$native_status" -ne "$windows_status" ]; then
        problem="exit status $windows_status under Wine, $native_status natively"
    else
        native_files=$(cd "$work/native/$name" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
        windows_files=$(cd "$work/windows/$name" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
        if [ "$native_files" != "$windows_files" ]; then
            problem="files [$windows_files] under Wine, [$native_files] natively"
        elif [ -z "$native_files" ] && [ "$native_status" -eq 0 ]; then
            problem="no file written"
        else
            for file in $native_files; do
                cmp -s "$work/native/$name/$file" "$work/windows/$name/$file" ||
                    problem="$problem $file differs;"
            done
        fi
    fi
    if [ -n "$problem" ]; then
        echo "$test_name: $name ($*): $problem (logs: $work/native/$name.log," \
            "$work/windows/$name.log)" >&2
        failures=$((failures + 1))
    else
        echo "$name: $native_status, $(cd "$work/native/$name" && find . -type f | wc -l) files agree"
    fi
    # The statuses, for the checks below.
    last_status=$native_status
}

# The text a listing run prints, its paths made alike: Windows line ends
# and backslashes (JSON's doubled ones too) to slashes, drive Z: to the
# root, then the run's output folder to DIR.
alike() {
    tr -d '\r' <"$1" | tr '\\' '/' | sed -e 's|//*|/|g' -e 's|Z:/|/|g' -e "s|$2|DIR|g"
}

# compare_listing NAME BOOK OPTION...: both programs list BOOK with the
# options; their statuses and texts must agree.
compare_listing() {
    name=$1
    book=$2
    shift 2
    "$native" --lang en "$@" -d "$work/native/$name" "$book" >"$work/native/$name.out" \
        2>"$work/native/$name.log" </dev/null
    native_status=$?
    timeout 120 "$wine_run" "$windows" --lang en "$@" -d "$(windows_path "$work/windows/$name")" \
        "$(windows_path "$book")" >"$work/windows/$name.out" 2>"$work/windows/$name.log"
    windows_status=$?
    alike "$work/native/$name.out" "$work/native/$name" >"$work/native/$name.alike"
    alike "$work/windows/$name.out" "$work/windows/$name" >"$work/windows/$name.alike"
    if [ "$native_status" -ne "$windows_status" ]; then
        echo "$test_name: $name ($*): exit status $windows_status under Wine," \
            "$native_status natively" >&2
        failures=$((failures + 1))
    elif ! [ -s "$work/native/$name.alike" ] ||
        ! diff "$work/native/$name.alike" "$work/windows/$name.alike" >"$work/$name.diff"; then
        echo "$test_name: $name ($*): the listings differ (or are empty): $work/$name.diff" >&2
        failures=$((failures + 1))
    else
        echo "$name: $native_status, $(wc -l <"$work/native/$name.alike") lines agree"
    fi
}

for book in "$books"/*.pdf; do
    stem=$(basename "$book" .pdf)
    compare "$stem" "$book" -a
    compare "$stem-png" "$book" -a --png
    compare_listing "$stem-list" "$book" -a --list
    compare_listing "$stem-json" "$book" -a --list --json --png
done
for stem in $encrypted; do
    book=$work/$stem.pdf
    compare "$stem-user" "$book" -a --password user
    compare "$stem-owner-png" "$book" -a --png --password owner
    compare "$stem-none" "$book" -a
    [ "$last_status" -ne 0 ] || fail "$stem.pdf without a password was read"
    compare "$stem-wrong" "$book" -a --password wrong
    [ "$last_status" -ne 0 ] || fail "$stem.pdf with a wrong password was read"
done
# With --png the pictures keep their depth on Windows as natively: the
# gray, RGB, black and white, palette and 16-bit gray pictures of the
# img2pdf book (their IHDR's depth and colour type).
png_header() {
    od -An -tu1 -j24 -N2 "$work/windows/img2pdf-png/$1" 2>/dev/null | tr -s ' ' | sed 's/^ //'
}
for row in "img2pdf-1.png:8 0" "img2pdf-2.png:8 2" "img2pdf-3.png:1 0" "img2pdf-4.png:8 2" \
           "img2pdf-5.png:16 0"; do
    file=${row%%:*}
    [ "$(png_header "$file")" = "${row#*:}" ] ||
        fail "$file has depth and colour type [$(png_header "$file")], not [${row#*:}]"
done

# A reader's child that faults (the test hooks' fault): vexlor.exe fails
# the book with one reason line and nothing else on its standard error (no
# debugger started for the child, whose words would come through Wine's),
# status 2, no file.
mkdir -p "$work/windows/fault"
VEXLOR_READER_TEST=fault timeout 120 "$wine_run" "$windows" --lang en -q -a \
    -d "$(windows_path "$work/windows/fault")" "$(windows_path "$books/fax.pdf")" \
    >"$work/windows/fault.log" 2>&1
fault_status=$?
fault_said=$(tr -d '\r' <"$work/windows/fault.log")
fault_expected="vexlor: $(windows_path "$books/fax.pdf"): cannot be read as a general PDF: the general reader stopped: access violation"
[ "$fault_status" -eq 2 ] || fail "a child that faults: status $fault_status, not 2"
[ "$fault_said" = "$fault_expected" ] ||
    fail "a child that faults: its standard error is not the one reason line (log: $work/windows/fault.log)"
[ -z "$(find "$work/windows/fault" -type f)" ] || fail "a child that faults: a file was written"

[ "$failures" -eq 0 ] || fail "$failures run(s) of vexlor.exe differ from the native program's"
echo "$test_name: every run agrees"
