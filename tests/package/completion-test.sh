#!/bin/bash
# Checks the bash completion of vexlor:
#
#   completion-test.sh PROGRAM COMPLETION
#
# - its option list is exactly the options "PROGRAM --help" lists;
# - a table of command lines, each completed in a folder of PDF files (in
#   both letter cases), other files and folders, against the replies
#   expected.
#
# Exit status: 0 passed, 1 a check failed.
set -u
test_name='completion-test'
. "$(dirname "$0")/common.sh"
[ "$#" -eq 2 ] || { echo "usage: $0 PROGRAM COMPLETION" >&2; exit 2; }
program=$1
. "$2" || fail "$2 cannot be sourced"
complete -p vexlor >/dev/null 2>&1 || fail "$2 registers no completion for vexlor"

listed=$(help_options "$program" | LC_ALL=C sort | tr '\n' ' ')
offered=$(printf '%s\n' $_vexlor_options | LC_ALL=C sort | tr '\n' ' ')
[ "$listed" = "$offered" ] ||
    fail "the completion offers [$offered] but --help lists [$listed]"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "no scratch folder"
mkdir shelf shelf/inner 'old scans'
touch book.pdf SCAN.PDF Mixed.Pdf notes.txt pdf 'two words.pdf' -- -odd.pdf \
    shelf/a.pdf shelf/b.txt

# Each row: the words of the command line, separated by "|", the last one
# being the word completed (empty for a Tab after a space), a tab, and the
# replies expected, sorted and separated by "|". "=" is a word of its own,
# as bash splits "--output-dir=x" by default.
rows=$(cat <<'ROWS'
vexlor|--ou	--outline-names|--output-dir
vexlor|--outp	--output-dir
vexlor|--ver	--verbose|--version
vexlor|-q	-q
vexlor|--nothing	
vexlor|	-odd.pdf|Mixed.Pdf|SCAN.PDF|book.pdf|old scans|shelf|two words.pdf
vexlor|b	book.pdf
vexlor|shelf/	shelf/a.pdf|shelf/inner
vexlor|o	old scans
vexlor|-d|	old scans|shelf
vexlor|--output-dir|s	shelf
vexlor|--output-dir|=|	old scans|shelf
vexlor|--output-dir=sh	shelf
vexlor|-v|-d|shelf/	shelf/inner
vexlor|--lang|	en|ja
vexlor|--lang|=|j	ja
vexlor|-f|	
vexlor|--last|=|	
vexlor|--|-	-odd.pdf
vexlor|-f|2|	-odd.pdf|Mixed.Pdf|SCAN.PDF|book.pdf|old scans|shelf|two words.pdf
ROWS
)

failures=0
tab=$(printf '\t')
while IFS=$tab read -r line expected; do
    IFS='|' read -r -a COMP_WORDS <<<"$line"
    # A line ending in "|" completes an empty word.
    [[ $line == *'|' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vexlor
    got=$(printf '%s\n' "${COMPREPLY[@]}" | grep -v '^$' | LC_ALL=C sort -u | tr '\n' '|')
    got=${got%|}
    if [ "$got" != "$expected" ]; then
        echo "$test_name: '${line//|/ }': got [$got], expected [$expected]" >&2
        failures=$((failures + 1))
    fi
done <<<"$rows"
[ "$failures" -eq 0 ] || fail "$failures row(s) failed"
echo "$test_name: passed"
