#!/bin/sh
# Runs the one-machine recipe of docs/batch.md, word for word, over a small
# shelf and checks the manifest it makes:
#
#   batch-test.sh PROGRAM BATCH_MD SAMPLE_PDF WORK_DIR
#
# The shelf: the sample book twice under the same name in two folders (one
# of them spelt .PDF) and a file that is no PDF. Every line of the manifest
# must be JSON, every written page's file must exist with the bytes the line
# gives, and the broken file must have its failure line.
#
# Exit status: 0 passed, 1 a check failed, 77 parallel or jq is missing.
set -u
test_name='batch-test'
. "$(dirname "$0")/common.sh"
[ "$#" -eq 4 ] || { echo "usage: $0 PROGRAM BATCH_MD SAMPLE_PDF WORK_DIR" >&2; exit 2; }
program=$1
recipe_doc=$2
sample=$3
work=$4
need parallel
need jq

rm -rf "$work"
mkdir -p "$work/bin" "$work/shelf/a" "$work/shelf/b" || fail "cannot make $work"
ln -s "$program" "$work/bin/vexlor"
cp "$sample" "$work/shelf/a/book.pdf"
cp "$sample" "$work/shelf/b/book.PDF"
echo 'not a book' > "$work/shelf/notes.pdf"

# The recipe: the indented lines between the markers.
recipe=$(sed -n '/<!-- local-recipe -->/,/<!-- end -->/p' "$recipe_doc" | sed -n 's/^    //p')
[ -n "$recipe" ] || fail "no local recipe in $recipe_doc"
(cd "$work" && PATH="$work/bin:$PATH" LANG=C.UTF-8 sh -c "$recipe") 2>"$work/stderr.txt"
[ -s "$work/manifest.jsonl" ] || fail "the recipe wrote no manifest: $(cat "$work/stderr.txt")"

jq -e . "$work/manifest.jsonl" >/dev/null || fail "the manifest is not JSON lines"
written=$(jq -r 'select(.outcome == "written") | .output' "$work/manifest.jsonl" | wc -l)
[ "$written" -eq 26 ] || fail "26 pages written expected, the manifest has $written"
jq -r 'select(.outcome == "written") | "\(.output) \(.bytes)"' "$work/manifest.jsonl" |
    while read -r output bytes; do
        [ -f "$work/$output" ] || fail "$output is in the manifest but not on disk"
        size=$(wc -c <"$work/$output")
        [ "$size" -eq "$bytes" ] || fail "$output has $size bytes, the manifest says $bytes"
    done || exit 1
[ -f "$work/out/shelf/a/book-01.jpg" ] && [ -f "$work/out/shelf/b/book-01.jpg" ] ||
    fail "the two books of the same name were not kept apart"
failed=$(jq -r 'select(.outcome == "failed" and .page == null) | .file' "$work/manifest.jsonl")
[ "$failed" = "shelf/notes.pdf" ] || fail "the broken file's line is missing: '$failed'"

# The recipe that reads the manifest, word for word: the failed file reads
# as one plain line.
reader=$(sed -n '/<!-- read-recipe -->/,/<!-- end -->/p' "$recipe_doc" | sed -n 's/^    //p' | head -n 1)
[ -n "$reader" ] || fail "no manifest recipe in $recipe_doc"
said=$(cd "$work" && sh -c "$reader")
expected='shelf/notes.pdf: not a PDF file, or cut short (no end-of-file marker or cross-reference offset) (xref -15)'
[ "$said" = "$expected" ] || fail "the manifest recipe printed '$said', not '$expected'"
echo "$test_name: passed"
