#!/bin/sh
# Runs two vexlor programs over the same inputs with the same options and
# compares what they do: standard output, standard error (with the scratch
# folder's path made the same), the exit code and every file written, byte
# for byte. For changes that must keep every result.
#
#   scripts/compare-runs.sh OLD_VEXLOR NEW_VEXLOR [MAKE_BOOKS]
#
# The inputs: the sample book, every file of tests/fixtures/bad/, the fuzz
# corpus of fuzz/corpus/extract/ and fuzz/corpus/general/ and, when
# MAKE_BOOKS (bench/make_books, default build/native/bench/make_books) is
# there, three generated books (one of them, large-jpeg, above the size
# from which the input is read as a snapshot) and, when img2pdf
# (python3-img2pdf) is there too, books img2pdf makes of its JPEG and PNG
# pictures (with each of its engines it has), one of them of all 200 large
# JPEG pictures, above that size too. Each input runs with --dump, -v, -v -b, -v -b --lang ja,
# --json, --list, --png and a page range, and with -a (the general reader
# for what the Tarnel reader refuses) -v, -v -b, --json, --png -j 1 and
# --list. Prints one line per difference and a summary; exits 1 on any
# difference, 2 on a usage error.
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 OLD_VEXLOR NEW_VEXLOR [MAKE_BOOKS]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
make_books=${3:-$here/build/native/bench/make_books}

if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch=$(mktemp -d /dev/shm/vexlor-compare.XXXXXX)
else
    scratch=$(mktemp -d)
fi
trap 'rm -rf "$scratch"' EXIT

inputs=$scratch/inputs
mkdir -p "$inputs"
cp "$here/examples/sample-book.pdf" "$inputs/"
for f in "$here"/tests/fixtures/bad/*.pdf; do
    cp "$f" "$inputs/bad-$(basename "$f")"
done
for f in "$here"/fuzz/corpus/extract/*; do
    cp "$f" "$inputs/fuzz-$(basename "$f").pdf"
done
for f in "$here"/fuzz/corpus/general/*; do
    cp "$f" "$inputs/general-$(basename "$f").pdf"
done
if [ -x "$make_books" ]; then
    "$make_books" "$inputs" small-100 bilevel-scans large-jpeg >/dev/null || {
        echo "compare-runs: $make_books failed" >&2
        exit 2
    }
    img2pdf_command=""
    if command -v img2pdf >/dev/null 2>&1; then
        img2pdf_command="img2pdf"
    elif [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import img2pdf' 2>/dev/null; then
        img2pdf_command="/usr/bin/python3 -m img2pdf"
    fi
    if [ -n "$img2pdf_command" ]; then
        pictures=$scratch/pictures
        mkdir -p "$pictures"
        "$make_books" "$pictures" img2pdf-jpeg img2pdf-gray >/dev/null || {
            echo "compare-runs: $make_books failed" >&2
            exit 2
        }
        # A few pages of each: JPEG pictures, PNG scans, and both mixed.
        jpegs="$pictures/img2pdf-jpeg/page-001.jpg $pictures/img2pdf-jpeg/page-002.jpg $pictures/img2pdf-jpeg/page-003.jpg $pictures/img2pdf-jpeg/page-004.jpg"
        pngs="$pictures/img2pdf-gray/page-001.png $pictures/img2pdf-gray/page-002.png"
        for engine in internal pikepdf; do
            # shellcheck disable=SC2086
            $img2pdf_command --engine $engine $jpegs -o "$inputs/img2pdf-$engine-jpeg.pdf" 2>/dev/null || continue
            # shellcheck disable=SC2086
            $img2pdf_command --engine $engine $pngs -o "$inputs/img2pdf-$engine-gray.pdf" 2>/dev/null
            # shellcheck disable=SC2086
            $img2pdf_command --engine $engine $pngs $jpegs -o "$inputs/img2pdf-$engine-mixed.pdf" 2>/dev/null
        done
        # All 200 large pictures: a book read as a snapshot under -a.
        # shellcheck disable=SC2086
        $img2pdf_command "$pictures"/img2pdf-jpeg/page-*.jpg -o "$inputs/img2pdf-large-jpeg.pdf" 2>/dev/null
        rm -rf "$pictures"
    fi
fi

# The option sets, one a line; a run is "OPTIONS -d OUT INPUT".
modes=$scratch/modes
cat > "$modes" <<'MODES'
--dump
-v
-v -b
-v -b --lang ja
--json
--list
--png
-v -f 2 -l 3
-a -v
-a -v -b
-a --json
-a --png -j 1
-a --list
MODES

# One case: mode number, mode, input. Runs both programs, each in a scratch
# folder of its own, and compares.
cat > "$scratch/case.sh" <<'CASE'
#!/bin/sh
set -u
scratch=$1 old=$2 new=$3 number=$4 mode=$5 input=$6
name=$(basename "$input")
for side in old new; do
    dir=$scratch/$side/$number-$name
    mkdir -p "$dir/out"
    if [ $side = old ]; then program=$old; else program=$new; fi
    # $mode is split into its words on purpose.
    (cd "$dir" && LANG=C LC_ALL= "$program" $mode -d "$dir/out" "$input" \
        >"$dir/stdout" 2>"$dir/stderr.raw" </dev/null)
    echo $? >"$dir/code"
    sed "s|$dir|DIR|g; s|$scratch/$side|SIDE|g" "$dir/stderr.raw" >"$dir/stderr"
    sed -i "s|$dir|DIR|g" "$dir/stdout"
done
a=$scratch/old/$number-$name
b=$scratch/new/$number-$name
bad=
cmp -s "$a/code" "$b/code" || bad="$bad code($(cat "$a/code")->$(cat "$b/code"))"
cmp -s "$a/stdout" "$b/stdout" || bad="$bad stdout"
cmp -s "$a/stderr" "$b/stderr" || bad="$bad stderr"
diff -r -q "$a/out" "$b/out" >/dev/null 2>&1 || bad="$bad files"
if [ -n "$bad" ]; then
    echo "DIFF [$mode] $name:$bad"
else
    # Keep the scratch small: a matching case's folders go.
    rm -rf "$a" "$b"
    echo "same"
fi
CASE
chmod +x "$scratch/case.sh"

list=$scratch/cases
: >"$list"
number=0
while read -r mode; do
    number=$((number + 1))
    for input in "$inputs"/*; do
        printf '%s\t%s\t%s\n' "$number" "$mode" "$input" >>"$list"
    done
done <"$modes"

results=$scratch/results
tr '\n' '\0' <"$list" | xargs -0 -P 4 -n 1 sh -c '
    IFS="	" read -r number mode input <<END
$1
END
    "$0" "'"$scratch"'" "'"$old"'" "'"$new"'" "$number" "$mode" "$input"' "$scratch/case.sh" >"$results"

total=$(wc -l <"$list")
same=$(grep -c '^same$' "$results")
grep '^DIFF' "$results" | sort
differ=$((total - same))
echo "compare-runs: $total runs of each program over $(ls "$inputs" | wc -l) inputs and $(wc -l <"$modes") option sets: $same the same, $differ different"
[ "$differ" -eq 0 ]
