#!/bin/sh
# Runs scripts/run-example.sh as a user does, from a folder other than the
# repository, in a copy of the repository's layout whose installer and
# cmake are stand-ins (no package is installed, nothing is built) and
# whose build/cli/vexlor is PROGRAM:
#
#   example-script-test.sh SCRIPT PROGRAM SAMPLE_PDF WORK_DIR
#
# - with arguments, relative paths among them (the PDF, -d) are taken from
#   the folder the script was called from, and the images land there;
# - with no arguments it prints the command it runs and extracts the
#   bundled example into out/sample-book/ of the repository, whatever the
#   folder it was called from;
# - the installer is asked for the cli group, and cmake runs in the
#   repository (where its presets are).
#
# WORK_DIR is emptied first and kept for a look after a failure.
# Exit status: 0 passed, 1 a check failed.
set -u
test_name='example-script-test'
. "$(dirname "$0")/common.sh"
[ "$#" -eq 4 ] || { echo "usage: $0 SCRIPT PROGRAM SAMPLE_PDF WORK_DIR" >&2; exit 2; }
script=$1
program=$2
sample=$3
work=$4

rm -rf "$work"
mkdir -p "$work" || fail "cannot make $work"
work=$(cd "$work" && pwd)
repo=$work/repo
mkdir -p "$repo/scripts" "$repo/examples" "$repo/build/cli" "$work/bin" "$work/elsewhere/books" ||
    fail "cannot make the layout in $work"
cp "$script" "$repo/scripts/run-example.sh"
cp "$sample" "$repo/examples/sample-book.pdf"
echo '{}' >"$repo/CMakePresets.json"
ln -s "$program" "$repo/build/cli/vexlor"
# The stand-ins write what they were asked, and where, to calls.log.
cat >"$repo/scripts/install-deps.sh" <<STUB
#!/bin/sh
echo "install-deps \$*" >>"$work/calls.log"
STUB
cat >"$work/bin/cmake" <<STUB
#!/bin/sh
echo "cmake \$* in \$(pwd)" >>"$work/calls.log"
[ -f CMakePresets.json ] || { echo "cmake: no CMakePresets.json in \$(pwd)" >&2; exit 1; }
STUB
chmod +x "$repo/scripts/install-deps.sh" "$work/bin/cmake"
cp "$sample" "$work/elsewhere/books/my-book.pdf"

# With arguments, from another folder, every path relative to it.
(cd "$work/elsewhere" && PATH="$work/bin:$PATH" sh ../repo/scripts/run-example.sh --lang en \
    -v -d pictures books/my-book.pdf) >"$work/with-arguments.out" 2>&1 ||
    fail "run-example.sh -v -d pictures books/my-book.pdf failed: $(cat "$work/with-arguments.out")"
count=$(find "$work/elsewhere/pictures" -type f -name 'my-book-*' 2>/dev/null | wc -l)
[ "$count" -eq 13 ] || fail "13 images expected in elsewhere/pictures, found $count:
$(cat "$work/with-arguments.out")"
grep -qx 'page 1: pictures/my-book-01.jpg' "$work/with-arguments.out" ||
    fail "no 'page 1: pictures/my-book-01.jpg' line: $(cat "$work/with-arguments.out")"
[ ! -e "$repo/pictures" ] || fail "the images went into the repository"
expected_calls="install-deps cli
cmake --preset cli in $repo
cmake --build --preset cli -j$(nproc) --target vexlor in $repo"
[ "$(cat "$work/calls.log")" = "$expected_calls" ] ||
    fail "the set-up ran [$(cat "$work/calls.log")], expected [$expected_calls]"

# Without arguments, from yet another folder: the bundled example into the
# repository's out/sample-book/.
rm -f "$work/calls.log"
(cd "$work/elsewhere/books" && PATH="$work/bin:$PATH" LC_ALL=C.UTF-8 sh "$repo/scripts/run-example.sh") \
    >"$work/no-arguments.out" 2>&1 ||
    fail "run-example.sh with no arguments failed: $(cat "$work/no-arguments.out")"
first=$(sed -n 1p "$work/no-arguments.out")
[ "$first" = "vexlor -v -d out/sample-book examples/sample-book.pdf" ] ||
    fail "the first line is '$first'"
grep -qx 'page 13: out/sample-book/sample-book-13.jpg' "$work/no-arguments.out" ||
    fail "no line for page 13: $(cat "$work/no-arguments.out")"
names=$(cd "$repo/out/sample-book" 2>/dev/null && ls | tr '\n' ' ')
expected_names="sample-book-01.jpg sample-book-02.jpg sample-book-03.jpg sample-book-04.jpg \
sample-book-05.jpg sample-book-06.jpg sample-book-07.jpg sample-book-08.bmp sample-book-09.bmp \
sample-book-10.bmp sample-book-11.bmp sample-book-12.bmp sample-book-13.jpg "
[ "$names" = "$expected_names" ] ||
    fail "out/sample-book holds [$names], expected [$expected_names]"
cmp -s "$repo/out/sample-book/sample-book-01.jpg" "$work/elsewhere/pictures/my-book-01.jpg" ||
    fail "the two runs wrote different first pages"
[ ! -e "$work/elsewhere/books/out" ] || fail "the example went into the folder it was called from"
[ "$(cat "$work/calls.log")" = "$expected_calls" ] ||
    fail "the set-up ran [$(cat "$work/calls.log")], expected [$expected_calls]"
echo "$test_name: passed"
