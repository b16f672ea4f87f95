#!/bin/sh
# Makes the Debian package of the build folder with cpack, unpacks it into a
# scratch root and checks it as an installed system would run it:
#
#   deb-test.sh CPACK BUILD_DIR SAMPLE_PDF WORK_DIR
#
# - the package is named vexlor, carries the program's version, depends
#   on the package of every shared library the program needs (ldd must
#   name at least one) and recommends bash-completion, which loads its
#   completion file;
# - it holds exactly the program, its manual page, its bash completion, the
#   README and the copyright file, and, where the build has the general
#   reader, its program vexlor-reader in /usr/lib/vexlor/, with no
#   build-tree search path in the program or the reader; Depends names the
#   packages of the reader's libraries (libqpdf and the rest) too;
# - the copyright file is in Debian's machine-readable format: its header
#   names the format and Vexlor, and every paragraph that names files
#   gives their copyright and licence;
# - the installed program, run with the system's libraries only, writes
#   the same files from SAMPLE_PDF as the build tree's vexlor; with the
#   general reader, so does its -a run on SAMPLE_PDF rewritten by qpdf
#   with object streams (which the Tarnel reader refuses), and that run
#   starts the installed reader;
# - man formats the installed page without a warning;
# - the installed completion registers itself for vexlor.
#
# WORK_DIR is emptied first and kept for a look after a failure.
# Exit status: 0 passed, 1 a check failed, 77 a tool is missing.
set -u
test_name='deb-test'
. "$(dirname "$0")/common.sh"
[ "$#" -eq 4 ] || { echo "usage: $0 CPACK BUILD_DIR SAMPLE_PDF WORK_DIR" >&2; exit 2; }
cpack=$1
build=$2
sample=$3
work=$4
for tool in dpkg-deb dpkg-shlibdeps man readelf ldd timeout bash; do
    need "$tool"
done
built=$build/vexlor
# The general reader's program, where the build has it.
module=$build/vexlor-reader
[ -f "$module" ] || module=
[ -z "$module" ] || need qpdf
unset LD_LIBRARY_PATH VEXLOR_GENERAL_MODULE

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
(cd "$build" && timeout 240 "$cpack" -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 ||
    fail "cpack failed (log: $work/cpack.log)"
set -- "$work"/package/*.deb
[ "$#" -eq 1 ] && [ -f "$1" ] || fail "cpack made no single .deb in $work/package"
deb=$1

# The control fields.
package=$(dpkg-deb -f "$deb" Package)
[ "$package" = vexlor ] || fail "package name '$package', not vexlor"
version=$("$built" --lang en --version </dev/null | sed -n 's/.* \([0-9][0-9.]*\)$/\1/p')
case $(dpkg-deb -f "$deb" Version) in
    "$version" | "$version"-*) ;;
    *) fail "package version '$(dpkg-deb -f "$deb" Version)' is not the program's $version" ;;
esac
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//')
[ -n "$depends" ] || fail "the package has no Depends field"
# The libraries the program and the reader name themselves (their NEEDED
# entries), where ldd finds them: the ones they load in turn are their own
# packages' Depends.
libraries=""
for binary in "$built" $module; do
    linked=$(ldd "$binary" 2>&1) || fail "ldd $binary failed: $linked"
    needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
    [ -n "$needed" ] || fail "readelf names no NEEDED library of $binary"
    own=$(printf '%s\n' "$linked" | awk -v needed="$needed" '
        BEGIN { n = split(needed, names, "\n"); for (i = 1; i <= n; ++i) own[names[i]] = 1 }
        $2 == "=>" && $3 ~ /^\// && ($1 in own) { print $3 }')
    [ -n "$own" ] || fail "ldd names no shared library of $binary: $linked"
    libraries="$libraries $own"
done
checked=0
for library in $(printf '%s\n' $libraries | sort -u); do
    # Debian registers a library under /lib or /usr/lib; try both spellings.
    real=$(readlink -f "$library")
    owner=""
    for path in "$library" "$real" "/usr$library" "/usr$real" "${library#/usr}" "${real#/usr}"; do
        owner=$(dpkg-query -S "$path" 2>/dev/null | sed -n '1s/[:,].*//p')
        [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "no Debian package holds $library"
    printf '%s\n' "$depends" | grep -qx "$owner" ||
        fail "the program needs $library of $owner, which Depends does not name"
    checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || fail "no library of $built was checked against Depends"
recommends=$(dpkg-deb -f "$deb" Recommends | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//')
printf '%s\n' "$recommends" | grep -qx bash-completion ||
    fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)', without bash-completion"

# The files.
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
files=$(cd "$work/root" && find . ! -type d | LC_ALL=C sort | tr '\n' ' ')
expected="./usr/bin/vexlor ${module:+./usr/lib/vexlor/vexlor-reader }\
./usr/share/bash-completion/completions/vexlor \
./usr/share/doc/vexlor/README.md ./usr/share/doc/vexlor/copyright ./usr/share/man/man1/vexlor.1.gz "
[ "$files" = "$expected" ] || fail "the package holds [$files], expected [$expected]"

# The copyright file: paragraphs apart by empty lines, the first the
# header. Each "Files" paragraph needs "Copyright" and "License" fields.
copyright=$work/root/usr/share/doc/vexlor/copyright
[ "$(sed -n 1p "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file does not start with the Format line of Debian's copyright format"
awk 'NR > 1 && /^$/ { exit } /^Upstream-Name: Vexlor$/ { found = 1 } END { exit !found }' \
    "$copyright" || fail "the copyright file's header does not name Vexlor (Upstream-Name)"
paragraphs=$(awk '
    function close_paragraph() {
        if (files) { count++; if (!copyright || !license) bad = bad " " files }
        files = ""; copyright = 0; license = 0
    }
    /^$/ { close_paragraph(); next }
    /^Files: ./ { files = $2 }
    /^Copyright: ./ { copyright = 1 }
    /^License: ./ { license = 1 }
    /^[ \t]/ { next }
    !/^[A-Za-z-]+:/ { bad = bad " (line " NR ")" }
    END { close_paragraph(); print count + 0 (bad != "" ? " incomplete:" bad : "") }
' "$copyright")
[ "$paragraphs" -gt 0 ] 2>/dev/null ||
    fail "the copyright file has no complete Files paragraph: $paragraphs"
installed=$work/root/usr/bin/vexlor
[ -x "$installed" ] || fail "$installed is not executable"
dynamic=$(readelf -d "$installed" 2>&1) || fail "readelf -d $installed failed: $dynamic"
printf '%s\n' "$dynamic" | grep -q '(NEEDED)' ||
    fail "readelf shows no dynamic section with libraries in $installed: $dynamic"
if printf '%s\n' "$dynamic" | grep -Eq 'RPATH|RUNPATH'; then
    fail "the installed program has a library search path: $(printf '%s\n' "$dynamic" | grep PATH)"
fi
installed_module=$work/root/usr/lib/vexlor/vexlor-reader
if [ -n "$module" ]; then
    dynamic=$(readelf -d "$installed_module" 2>&1) || fail "readelf -d $installed_module failed: $dynamic"
    if printf '%s\n' "$dynamic" | grep -Eq 'RPATH|RUNPATH'; then
        fail "the installed reader has a library search path: $(printf '%s\n' "$dynamic" | grep PATH)"
    fi
fi

# The installed program against the build tree's.
timeout 60 "$installed" -q -d "$work/out-installed" "$sample" </dev/null \
    >"$work/run-installed.log" 2>&1 || fail "the installed vexlor failed: $(cat "$work/run-installed.log")"
timeout 60 "$built" -q -d "$work/out-built" "$sample" </dev/null >"$work/run-built.log" 2>&1 ||
    fail "the build tree's vexlor failed: $(cat "$work/run-built.log")"
count=$(find "$work/out-built" -type f | wc -l)
[ "$count" -gt 0 ] || fail "the build tree's vexlor wrote nothing"
diff -r "$work/out-installed" "$work/out-built" >"$work/diff.log" 2>&1 ||
    fail "the installed vexlor wrote other files: $(cat "$work/diff.log")"

# -a on a file only the general reader reads: the installed program finds
# the installed reader (bin/../lib/vexlor/: it looks nowhere else, and
# without a reader -a ends before any file) and writes what the build
# tree's program writes.
if [ -n "$module" ]; then
    qpdf --object-streams=generate "$sample" "$work/any.pdf" >"$work/qpdf.log" 2>&1 ||
        fail "qpdf could not rewrite $sample: $(cat "$work/qpdf.log")"
    timeout 60 "$installed" -q -a -d "$work/any-installed" "$work/any.pdf" \
        </dev/null >"$work/any-installed.log" 2>&1 ||
        fail "the installed vexlor -a failed: $(cat "$work/any-installed.log")"
    timeout 60 "$built" -q -a -d "$work/any-built" "$work/any.pdf" </dev/null \
        >"$work/any-built.log" 2>&1 || fail "the build tree's vexlor -a failed: $(cat "$work/any-built.log")"
    any=$(find "$work/any-built" -type f | wc -l)
    [ "$any" -gt 0 ] || fail "the build tree's vexlor -a wrote nothing"
    diff -r "$work/any-installed" "$work/any-built" >"$work/any-diff.log" 2>&1 ||
        fail "the installed vexlor -a wrote other files: $(cat "$work/any-diff.log")"
fi

# The manual page as man shows it.
page=$work/root/usr/share/man/man1/vexlor.1.gz
LC_ALL=C.UTF-8 MANWIDTH=80 timeout 60 man --warnings -l "$page" \
    </dev/null >"$work/man.txt" 2>"$work/man.err" || fail "man -l failed: $(cat "$work/man.err")"
[ -s "$work/man.err" ] && fail "man warns about the page: $(cat "$work/man.err")"
grep -q -- '--output-dir' "$work/man.txt" || fail "the formatted page lacks the options"

# The completion as bash loads it.
bash -c '. "$1" && complete -p vexlor' sh "$work/root/usr/share/bash-completion/completions/vexlor" \
    >/dev/null 2>&1 || fail "the installed completion registers nothing for vexlor"

echo "$test_name: passed: $(basename "$deb"), $count files${module:+, $any with -a}, depends: $(dpkg-deb -f "$deb" Depends)"
