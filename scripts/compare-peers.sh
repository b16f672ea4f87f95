#!/bin/sh
# Compares the images `vexlor -a --png` takes out of every PDF of the
# corpus with those of `pdfimages -png -j -jp2` (poppler-utils, a peer only
# measured against): JPEG and JPEG 2000 images by their bytes, the others
# by their decoded pixels, matched by page and object number. Prints a
# table of counts per kind of image and lists every difference that no row
# of docs/peer-differences.tsv explains.
#
#   scripts/compare-peers.sh [options] [DIR | FILE.pdf ...]
#     DIR             the corpus (default: scripts/make-corpus.sh's folder,
#                     ${XDG_CACHE_HOME:-$HOME/.cache}/vexlor-corpus, made
#                     first when it is missing)
#     --vexlor PATH   the vexlor program (default build/native/vexlor,
#                     built first)
#     --jobs N        files compared at once (default 4)
#     --report FILE   also write every compared image as a line of a TSV file
#     --known FILE    the known differences (default docs/peer-differences.tsv)
#
# Exit status: 0 when every difference is a known one, 1 when some are not,
# 2 when the run could not be made.
set -e

here=$(cd "$(dirname "$0")/.." && pwd)
vexlor=
jobs=4
report=
known="$here/docs/peer-differences.tsv"
while [ $# -gt 0 ]; do
    case "$1" in
    --vexlor) vexlor=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --report) report=$2; shift 2 ;;
    --known) known=$2; shift 2 ;;
    -h|--help) sed -n '2,/^$/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "compare-peers.sh: unknown option $1" >&2; exit 64 ;;
    *) break ;;
    esac
done

if [ -z "$vexlor" ]; then
    cd "$here"
    cmake --preset native >/dev/null
    cmake --build --preset native -j4 --target vexlor vexlor_reader >/dev/null
    vexlor="$here/build/native/vexlor"
fi
command -v pdfimages >/dev/null 2>&1 || {
    echo "compare-peers.sh: no pdfimages (Debian package poppler-utils)" >&2
    exit 2
}
py=/usr/bin/python3
[ -x "$py" ] || py=python3

# The list of files stays in the corpus's own work folder or the build
# tree, since the comparer is run by exec.
list="$here/build/compare-peers-files.txt"
mkdir -p "$here/build"
: >"$list"
root=
if [ $# -eq 0 ]; then
    corpus="${XDG_CACHE_HOME:-$HOME/.cache}/vexlor-corpus"
    [ -d "$corpus" ] || "$here/scripts/make-corpus.sh" "$corpus" || exit 2
    set -- "$corpus"
fi
for target in "$@"; do
    if [ -d "$target" ]; then
        root=$target
        "$here/scripts/make-corpus.sh" --list "$target" >>"$list"
    else
        printf '%s\n' "$target" >>"$list"
    fi
done
[ -s "$list" ] || { echo "compare-peers.sh: no PDF files" >&2; exit 2; }

set -- --vexlor "$vexlor" --jobs "$jobs" --known "$known"
[ -z "$root" ] || set -- "$@" --root "$root"
[ -z "$report" ] || set -- "$@" --report "$report"
# File names are read line by line, so a name with spaces stays one name.
exec "$py" "$here/scripts/compare_peers.py" run "$@" --files-from "$list"
