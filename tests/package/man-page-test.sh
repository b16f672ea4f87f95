#!/bin/sh
# Checks the manual page against the program it describes:
#
#   man-page-test.sh PROGRAM PAGE
#
# - groff formats PAGE with every warning on and gives none;
# - "PROGRAM --help" succeeds and lists options, and every one of them has
#   a paragraph of its own under OPTIONS (a .TP whose tag line names it);
# - the page's header carries the version "PROGRAM --version" prints.
#
# Exit status: 0 passed, 1 a check failed, 77 groff is missing.
set -u
test_name='man-page-test'
. "$(dirname "$0")/common.sh"
[ "$#" -eq 2 ] || { echo "usage: $0 PROGRAM PAGE" >&2; exit 2; }
program=$1
page=$2
need groff

warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
[ -z "$warnings" ] || fail "groff warns about $page:
$warnings"

# The tag lines of the OPTIONS section, with roff's "\-" as plain dashes.
tags=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed -n '/^\.TP/{n;p;}' | sed 's/\\-/-/g')
[ -n "$tags" ] || fail "$page has no tagged paragraph under OPTIONS"
options=$(help_options "$program") || fail "'$program --help' failed or listed no option"
checked=0
for option in $options; do
    printf '%s\n' "$tags" | grep -q -e "\\(^\\|[^-a-z]\\)$option\\([^-a-z]\\|\$\\)" ||
        fail "$option is listed by --help but has no paragraph under OPTIONS"
    checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "'$program --help' lists no option"

version=$("$program" --lang en --version </dev/null | sed -n 's/.* \([0-9][0-9.]*\)$/\1/p')
[ -n "$version" ] || fail "no version in '$program --version'"
grep -q "^\\.TH VEXLOR 1 .*\"Vexlor $version\"" "$page" ||
    fail "the page's .TH line does not carry version $version"
echo "$test_name: passed: $checked options"
