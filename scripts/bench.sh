#!/bin/sh
# The comparing benchmark: times vexlor on generated books against the
# tools a user would pick instead (pdfimages -j from poppler-utils, mutool
# extract from mupdf-tools; measured only, never used by the project) and
# against the limit (writing the same JPEG bytes; one whole-buffer inflate
# of the same Flate streams plus writing as many bytes as the bitmaps;
# writing the bitmaps' bytes alone from memory), then the figures the
# program is to reach, each against its target, and writes both, with the
# machine it ran on, to docs/performance.md.
#
#   scripts/bench.sh [options]
#     --runs N         runs of each tool on each book (default 5); the
#                      tools take turns run by run, each turn starting one
#                      tool further on, the table shows medians
#     --label TEXT     title of the table's section in docs/performance.md
#                      (default "latest"); a section of the same title is
#                      replaced where it stands, any other kept; a new
#                      title's section goes before the others
#     --baseline PATH  another vexlor program to time in the same turns
#                      (for before and after figures in one run)
#     --vexlor PATH    time this vexlor program instead of the one built
#     --jobs "N ..."   worker counts for the vexlor columns, once vexlor
#                      knows -j; "default" runs vexlor without -j (default
#                      "1 default")
#     --books "B ..."  only these books (names as in bench/make_books.cpp)
#     --startup-runs N runs of `vexlor --version` and `cp --version` (and
#                      the baseline's) for the start-up figure, taking
#                      turns (default 200; 0 leaves the figure out)
#     --no-peers       do not time pdfimages and mutool
#     --keep           keep the scratch folder
#     --output FILE    where the table goes (default docs/performance.md)
#     --corpus DIR     instead of the generated books, time `vexlor -a --png`
#                      (default workers and -j 1) and `mutool extract` over
#                      every PDF of DIR (scripts/make-corpus.sh's corpus),
#                      each file in a fresh folder, one process at a time
#                      (--procs N at a time), and list the files on which
#                      vexlor is slowest against mutool
#     --procs N        processes at a time in the corpus passes (default 1)
#     --memory         instead of the generated books, the peak memory of
#                      one huge page against its decoded size: make_books'
#                      huge-gray and huge-rgb (600 MB of samples each in a
#                      file of 584 KB) written as bitmaps and as PNG files,
#                      by the Tarnel reader and with -a, each run --runs
#                      times (medians; the baseline's in the same turns)
#

# Builds the native preset (RelWithDebInfo) first. A program is timed with
# the general reader's program (vexlor-reader) that lies beside it, which
# is copied with it. The books go to a scratch
# folder on a tmpfs (/dev/shm) when there is one. Missing peers are
# installed with apt-get when running as root; otherwise their columns
# stay empty. The books of img2pdf's layout (read with -a) are made by
# img2pdf (python3-img2pdf) from the pictures make_books writes; without
# it their rows are left out.
set -e

here=$(cd "$(dirname "$0")/.." && pwd)
runs=5
label=latest
baseline=
vexlor_given=
jobs_list=
books_list=
peers=1
keep=0
startup_runs=200
output="$here/docs/performance.md"
corpus=
procs=1
memory=0

while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs=$2; shift 2 ;;
    --label) label=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --vexlor) vexlor_given=$2; shift 2 ;;
    --jobs) jobs_list=$2; shift 2 ;;
    --books) books_list=$2; shift 2 ;;
    --startup-runs) startup_runs=$2; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --keep) keep=1; shift ;;
    --output) output=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    --procs) procs=$2; shift 2 ;;
    --memory) memory=1; shift ;;
    *) echo "bench.sh: unknown option $1" >&2; exit 64 ;;
    esac
done

# Writes $table into $output as the section of $label: replaces the section
# of the same label where it stands; a new label's
# section goes before the first section, so the newest table comes first
# and the older ones stay after it (at the end when there is none).
write_section() {
    mkdir -p "$(dirname "$output")"
    if [ ! -f "$output" ]; then
        {
            echo "# Performance"
            echo
            echo "Figures written by scripts/bench.sh (see the top of that script for its"
            echo "options). Compare figures taken in one run: the machines are shared."
            echo
        } >"$output"
    fi
    present=0
    grep -qxF -- "<!-- bench: $label -->" "$output" && present=1
    awk -v label="$label" -v table="$table" -v present="$present" '
        $0 == "<!-- bench: " label " -->" { skipping = 1; while ((getline line < table) > 0) print line; replaced = 1; next }
        skipping && $0 == "<!-- /bench: " label " -->" { skipping = 0; next }
        skipping { next }
        !present && !replaced && index($0, "<!-- bench: ") == 1 {
            while ((getline line < table) > 0) print line
            print ""
            replaced = 1
        }
        { print }
        END { if (!replaced) { print ""; while ((getline line < table) > 0) print line } }
    ' "$output" >"$output.new"
    mv "$output.new" "$output"
    echo "Written to $output" >&2
}

# ---- Build ------------------------------------------------------------------
cd "$here"
cmake --preset native >/dev/null
cmake --build --preset native -j4 --target vexlor vexlor_reader make_books bench_limit bench_budget >/dev/null
commit="$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$here" diff --quiet HEAD 2>/dev/null || echo ' with uncommitted changes')"

# ---- Peers ------------------------------------------------------------------
# The first lines of a table's section: its marker and title, then the
# start of the line that says when and on what it was measured (the caller
# ends that line).
section_head() {
    echo "<!-- bench: $label -->"
    echo "## $label"
    echo
    cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null)
    printf 'Measured %s on %s, %s cores, %s; ' "$(date -u '+%Y-%m-%d %H:%M UTC')" \
        "${cpu:-an unknown CPU}" "$(nproc)" "$(uname -sr)"
}
have() { command -v "$1" >/dev/null 2>&1; }
if [ "$peers" = 1 ] && { ! have pdfimages || ! have mutool; } && [ "$(id -u)" -eq 0 ]; then
    for _ in 1 2 3 4 5 6; do
        if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq poppler-utils mupdf-tools \
            >/dev/null 2>&1; then
            break
        fi
        # Another apt may hold the lock.
        sleep 10
    done
fi
use_pdfimages=0
use_mutool=0
if [ "$peers" = 1 ]; then
    have pdfimages && use_pdfimages=1
    have mutool && use_mutool=1
fi

# Median of the numbers on standard input; seconds as 0.123; a ratio of
# two figures (3 or 2 decimals); a row of the figures' table: what,
# measured, target (at most).
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fmt_s() { [ -n "$1" ] && printf '%.3f' "$1" || printf -- '-'; }
ratio3() { if [ -n "$1" ] && [ -n "$2" ]; then awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; else printf -- '-'; fi; }
ratio() { if [ -n "$1" ] && [ -n "$2" ]; then awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; else printf -- '-'; fi; }
figure() {
    # what, measured, target (at most), unit of the note
    if [ "$2" = - ] || [ -z "$2" ]; then
        echo "| $1 | - | <= $3 | not measured |"
    else
        met=$(awk -v m="$2" -v t="$3" 'BEGIN { print (m <= t) ? "yes" : "NO" }')
        echo "| $1 | $2 | <= $3 | $met |"
    fi
}

# ---- Books ------------------------------------------------------------------
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    scratch=$(mktemp -d /dev/shm/vexlor-bench.XXXXXX)
else
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-bench.XXXXXX")
fi
cleanup() { [ "$keep" = 1 ] || rm -rf "$scratch"; }
trap cleanup EXIT INT TERM

# The programs are copied first, so that a build during the run changes
# nothing that is timed; each with the general reader's module beside it,
# where it has one, in a folder of its own.
mkdir -p "$scratch/bin" "$scratch/baseline"
# Copies the program $1 into the folder $2, and its general reader with it
# (the reader's program, or the module of an older build).
copy_program() {
    cp "$1" "$2/vexlor"
    for reader in vexlor-reader vexlor-general.so; do
        if [ -f "$(dirname "$1")/$reader" ]; then
            cp "$(dirname "$1")/$reader" "$2/"
        fi
    done
}
if [ -n "$vexlor_given" ]; then
    copy_program "$vexlor_given" "$scratch/bin"
    commit="the program $vexlor_given"
else
    copy_program "$here/build/native/vexlor" "$scratch/bin"
fi
cp "$here/build/native/bench/make_books" "$here/build/native/bench/bench_limit" \
    "$here/build/native/bench/bench_budget" "$scratch/bin/"
if [ -n "$baseline" ]; then
    copy_program "$baseline" "$scratch/baseline"
    baseline="$scratch/baseline/vexlor"
fi
vexlor="$scratch/bin/vexlor"
make_books="$scratch/bin/make_books"
limit="$scratch/bin/bench_limit"

# ---- The corpus -------------------------------------------------------------
# With --corpus: whole passes over the corpus's files, the tools taking
# turns pass by pass, each file in a fresh folder below the scratch folder
# (removed after the pass, outside the timing); then each file timed alone
# once by each tool, for the list of the files vexlor is slowest on.
if [ -n "$corpus" ]; then
    [ -d "$corpus" ] || { echo "bench.sh: no corpus folder $corpus (scripts/make-corpus.sh makes one)" >&2; exit 2; }
    files="$scratch/corpus-files"
    "$here/scripts/make-corpus.sh" --list "$corpus" >"$files"
    count=$(wc -l <"$files")
    [ "$count" -gt 0 ] || { echo "bench.sh: no PDF files in $corpus" >&2; exit 2; }
    bytes=$(tr '\n' '\0' <"$files" | xargs -0 cat | wc -c)
    # One pass (pass.sh FOLDER PROCS LIST COMMAND...): runs COMMAND on every
    # file of LIST, PROCS at a time, each in a fresh folder below FOLDER; the
    # file's name is COMMAND's last argument.
    cat >"$scratch/pass.sh" <<'PASS'
#!/bin/sh
where=$1; shift
procs=$1; shift
files=$1; shift
mkdir -p "$where"
tr '\n' '\0' <"$files" | xargs -0 -P "$procs" -I{} sh -c '
    where=$1; shift
    file=$1; shift
    folder=$(mktemp -d "$where/f.XXXXXX") || exit 1
    cd "$folder" && "$@" "$file" >/dev/null 2>&1
    exit 0' pass "$where" {} "$@"
PASS
    chmod +x "$scratch/pass.sh"
    # The tools of the passes: name|command (the file is appended).
    tools="vexlor|$vexlor -a --png -q -d out
vexlor-j1|$vexlor -a --png -q -j 1 -d out"
    [ -n "$baseline" ] && tools="$tools
baseline|$baseline -a --png -q -d out"
    [ "$use_mutool" = 1 ] && tools="$tools
mutool|mutool extract"
    passes="$scratch/passes"
    : >"$passes"
    run=1
    while [ "$run" -le "$runs" ]; do
        echo "Corpus pass $run of $runs ($count files) ..." >&2
        # Each pass starts one tool further on, so that no tool always
        # follows the same one.
        tool_count=$(printf '%s\n' "$tools" | wc -l)
        shift_by=$(((run - 1) % tool_count))
        { printf '%s\n' "$tools" | tail -n +$((shift_by + 1)); printf '%s\n' "$tools" | head -n "$shift_by"; } |
            while IFS='|' read -r name command; do
                rm -rf "$scratch/pass-out"
                # shellcheck disable=SC2086
                echo "$name $("$limit" run -- "$scratch/pass.sh" "$scratch/pass-out" "$procs" "$files" $command)" >>"$passes"
                rm -rf "$scratch/pass-out"
            done
        run=$((run + 1))
    done
    # Each file alone, once per tool: seconds of vexlor (default workers) and
    # of mutool, and the pages and the images vexlor writes.
    echo "Timing each file alone ..." >&2
    alone="$scratch/alone"
    : >"$alone"
    while IFS= read -r f; do
        rm -rf "$scratch/one" && mkdir -p "$scratch/one"
        v=$("$limit" run -C "$scratch/one" -- "$vexlor" -a --png -q -d out "$f" | cut -d' ' -f1)
        images=$(find "$scratch/one/out" -type f 2>/dev/null | wc -l)
        rm -rf "$scratch/one" && mkdir -p "$scratch/one"
        m=-
        [ "$use_mutool" = 1 ] && m=$("$limit" run -C "$scratch/one" -- mutool extract "$f" | cut -d' ' -f1)
        pages=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ { print $2 }')
        printf '%s\t%s\t%s\t%s\t%s\n' "$v" "$m" "${pages:-?}" "$images" "${f#"$corpus"/}" >>"$alone"
    done <"$files"
    rm -rf "$scratch/one"
    pass_of() { awk -v t="$1" '$1 == t { print $2 }' "$passes" | median; }
    table="$scratch/table.md"
    {
        section_head
        echo "the corpus of scripts/make-corpus.sh: $count PDF files, $(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB;" \
            "each file in a fresh folder on $(df -P "$scratch" | awk 'NR == 2 { print $1 }'), $procs process(es) at a time;" \
            "medians of $runs whole passes, the tools taking turns."
        echo "vexlor: commit $commit${baseline:+; baseline: the program given with --baseline}."
        echo
        echo "| tool | seconds for the corpus | / mutool extract |"
        echo "|---|---:|---:|"
        m=$(pass_of mutool)
        printf '%s\n' "$tools" | while IFS='|' read -r name command; do
            s=$(pass_of "$name")
            echo "| \`$(echo "$command" | sed "s|$scratch/[a-z]*/||")\` | $(fmt_s "$s") | $(ratio "$s" "$m") |"
        done
        echo
        echo "Figure to reach:"
        echo
        echo "| figure | measured | target | met |"
        echo "|---|---:|---:|---|"
        figure "the corpus: \`vexlor -a --png\` / \`mutool extract\`" "$(ratio "$(pass_of vexlor)" "$m")" 0.50
        echo
        echo "The files on which vexlor takes longest against mutool (each alone, once;" \
            "seconds; images: the files vexlor writes):"
        echo
        echo "| file | pages | images | vexlor s | mutool s | vexlor / mutool |"
        echo "|---|---:|---:|---:|---:|---:|"
        awk -F'\t' '{ d = $1 - ($2 == "-" ? 0 : $2); print d "\t" $0 }' "$alone" | sort -rn | head -n 12 |
            while IFS='	' read -r _ v mt pages images name; do
                echo "| $name | $pages | $images | $(fmt_s "$v") | $(fmt_s "$mt") | $(ratio "$v" "$mt") |"
            done
        echo
        echo "<!-- /bench: $label -->"
    } >"$table"
    cat "$table"
    write_section
    exit 0
fi

# ---- The memory of one huge page -------------------------------------------
# With --memory: each book and options run by vexlor (and the baseline, in
# the same turns) in a fresh folder, its peak resident size and seconds
# taken; the figure is the peak against the page's decoded samples.
if [ "$memory" = 1 ]; then
    "$make_books" "$scratch" huge-gray huge-rgb >/dev/null
    samples_bytes=600005025
    memory_rows="huge-gray|
huge-gray|--png
huge-gray|-a
huge-gray|-a --png
huge-rgb|
huge-rgb|--png"
    measured="$scratch/memory"
    : >"$measured"
    programs="vexlor|$vexlor"
    [ -n "$baseline" ] && programs="$programs
baseline|$baseline"
    run=1
    while [ "$run" -le "$runs" ]; do
        echo "Memory run $run of $runs ..." >&2
        printf '%s\n' "$memory_rows" | while IFS='|' read -r book flags; do
            printf '%s\n' "$programs" | while IFS='|' read -r name program; do
                rm -rf "$scratch/one" && mkdir -p "$scratch/one"
                # shellcheck disable=SC2086
                echo "$book|$flags|$name $("$limit" run -C "$scratch/one" -- "$program" -q $flags -d out "$scratch/$book.pdf")" >>"$measured"
            done
        done
        run=$((run + 1))
    done
    rm -rf "$scratch/one"
    # Median of field $3 (1 seconds, 2 peak KiB) of the runs of $1 by $2.
    memory_of() { awk -v key="$1|$2" -v f="$3" 'index($0, key " ") == 1 { split(substr($0, length(key) + 2), v, " "); print v[f] }' "$measured" | median; }
    table="$scratch/table.md"
    {
        section_head
        echo "one page of 600 MB of 8-bit samples (make_books' huge-gray, 24495 x 24495 gray, and huge-rgb, 14142 x 14142 RGB, each in a file of 584 KB)," \
            "written into a fresh folder on $(df -P "$scratch" | awk 'NR == 2 { print $1 }'); medians of $runs runs, the programs taking turns;" \
            "peak memory is the largest resident size (MiB), against the samples' 572 MiB."
        echo "vexlor: commit $commit${baseline:+; baseline: the program given with --baseline}."
        echo
        if [ -n "$baseline" ]; then
            echo "| book | options | peak MiB | / samples | seconds | baseline peak MiB | / samples | baseline seconds |"
            echo "|---|---|---:|---:|---:|---:|---:|---:|"
        else
            echo "| book | options | peak MiB | / samples | seconds |"
            echo "|---|---|---:|---:|---:|"
        fi
        printf '%s\n' "$memory_rows" | while IFS='|' read -r book flags; do
            k=$(memory_of "$book|$flags" vexlor 2)
            line="| $book | \`${flags:-(bitmap)}\` | $(awk -v k="$k" 'BEGIN { printf "%.0f", k / 1024 }') | $(awk -v k="$k" -v s="$samples_bytes" 'BEGIN { printf "%.2f", k * 1024 / s }') | $(fmt_s "$(memory_of "$book|$flags" vexlor 1)") |"
            if [ -n "$baseline" ]; then
                b=$(memory_of "$book|$flags" baseline 2)
                line="$line $(awk -v k="$b" 'BEGIN { printf "%.0f", k / 1024 }') | $(awk -v k="$b" -v s="$samples_bytes" 'BEGIN { printf "%.2f", k * 1024 / s }') | $(fmt_s "$(memory_of "$book|$flags" baseline 1)") |"
            fi
            echo "$line"
        done
        echo
        echo "Figure to reach:"
        echo
        echo "| figure | measured | target | met |"
        echo "|---|---:|---:|---|"
        worst=$(printf '%s\n' "$memory_rows" | while IFS='|' read -r book flags; do memory_of "$book|$flags" vexlor 2; done | sort -n | tail -n 1)
        figure "one huge page: the largest peak memory / its samples" \
            "$(awk -v k="$worst" -v s="$samples_bytes" 'BEGIN { printf "%.2f", k * 1024 / s }')" 1.50
        echo
        echo "<!-- /bench: $label -->"
    } >"$table"
    cat "$table"
    write_section
    exit 0
fi

# Rows: book|extra vexlor flags|kind (jpeg or flate: which limit; none:
# no limit is timed)|what|pdfimages' option (default -j).
# A row whose flags vexlor does not know (see --help) is skipped, so rows
# for options still to come can stand here already.
rows="small-10000||jpeg|10,000 small JPEG pages|
small-100||jpeg|100 small JPEG pages|
large-jpeg||jpeg|200 large JPEG pages|
gray-scans||flate|40 gray A4 300 dpi scans, 8-bit|
gray-scans|--png|flate|the same, written as PNG|
rgb-pages||flate|20 RGB A4 150 dpi pages, 8-bit|
blank-pages||flate|40 nearly blank gray A4 300 dpi pages|
bilevel-scans||flate|40 1-bit A4 300 dpi scans|
outline-10000|-b|jpeg|10,000 pages named by a 10,000-item outline|
img2pdf-jpeg|-a|jpeg|200 large JPEG pages made by img2pdf|
img2pdf-gray|-a --png|none|40 gray A4 300 dpi scans made by img2pdf of PNG files, as PNG (pdfimages -png)|-png"

help_text=$("$vexlor" --help 2>&1 || true)
knows() {
    for flag in $1; do
        printf '%s\n' "$help_text" | grep -q -- "\(^\| \)$flag\([ ,=]\|$\)" || return 1
    done
    return 0
}
if [ -z "$jobs_list" ]; then
    if knows -j; then jobs_list="1 default"; else jobs_list=""; fi
elif ! knows -j; then
    echo "bench.sh: vexlor does not know -j yet; one vexlor column" >&2
    jobs_list=""
fi

needed=""
for book in $(printf '%s\n' "$rows" | cut -d'|' -f1 | uniq); do
    if [ -n "$books_list" ] && ! printf ' %s ' "$books_list" | grep -q " $book "; then
        continue
    fi
    needed="$needed $book"
done
echo "Making the books in $scratch ..." >&2
# shellcheck disable=SC2086
"$make_books" "$scratch" $needed >&2

# The books of img2pdf's layout: img2pdf puts the pictures make_books wrote
# into one PDF, a page each, in name order.
img2pdf_command=""
if have img2pdf; then
    img2pdf_command="img2pdf"
elif [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import img2pdf' 2>/dev/null; then
    img2pdf_command="/usr/bin/python3 -m img2pdf"
elif have python3 && python3 -c 'import img2pdf' 2>/dev/null; then
    img2pdf_command="python3 -m img2pdf"
fi
for book in $needed; do
    [ -d "$scratch/$book" ] || continue
    if [ -z "$img2pdf_command" ]; then
        echo "bench.sh: no img2pdf (python3-img2pdf): leaving out $book" >&2
    else
        # shellcheck disable=SC2086
        $img2pdf_command "$scratch/$book"/* -o "$scratch/$book.pdf" >&2 ||
            echo "bench.sh: img2pdf failed on $book" >&2
    fi
    rm -rf "${scratch:?}/$book"
done

# The budget of the pages in flight a run with workers takes (by the rule
# of the program, told now, before the runs), in bytes.
budget=$("$scratch/bin/bench_budget" | cut -d' ' -f1)

# ---- Timing -----------------------------------------------------------------
# One timed run: prints "SECONDS MAX_RSS_KIB EXIT_STATUS"; the output folder
# is emptied before and after, outside the timing.
out="$scratch/out"
timed() {
    rm -rf "$out"
    mkdir -p "$out"
    result=$("$limit" run -C "$out" -- "$@")
    rm -rf "$out"
    echo "$result"
}


results="$scratch/results"
: >"$results"
# Each line of $results: row-number tool seconds rss-kib status
row_number=0
printf '%s\n' "$rows" | while IFS='|' read -r book flags kind what peer; do
    row_number=$((row_number + 1))
    [ -f "$scratch/$book.pdf" ] || continue
    if [ -n "$flags" ] && ! knows "$flags"; then
        echo "skipping '$what': vexlor does not know $flags" >&2
        continue
    fi
    pdf="$scratch/$book.pdf"
    echo "Timing $what ..." >&2
    # The columns of this row, timed one after another in each turn; each
    # turn starts one column further on, so that no column always follows
    # the same one (a long -j 1 run leaves the machine's caches and the
    # page allocator in another state than a short run does).
    columns=""
    if [ -z "$jobs_list" ]; then
        columns="vexlor"
    else
        for n in $jobs_list; do
            if [ "$n" = default ]; then columns="$columns vexlor-default"; else columns="$columns vexlor-j$n"; fi
        done
    fi
    [ -n "$baseline" ] && columns="$columns baseline"
    [ "$use_pdfimages" = 1 ] && columns="$columns pdfimages"
    [ "$use_mutool" = 1 ] && columns="$columns mutool"
    [ "$kind" != none ] && columns="$columns limit"
    [ "$kind" = flate ] && columns="$columns writes"
    [ "$kind" = jpeg ] && columns="$columns cp floor"
    column_count=$(echo "$columns" | wc -w)
    run=1
    while [ "$run" -le "$runs" ]; do
        turn=0
        while [ "$turn" -lt "$column_count" ]; do
            # shellcheck disable=SC2086
            column=$(echo $columns | cut -d' ' -f$(((run - 1 + turn) % column_count + 1)))
            turn=$((turn + 1))
            case "$column" in
            vexlor)
                # shellcheck disable=SC2086
                echo "$row_number vexlor $(timed "$vexlor" -q $flags -d "$out" "$pdf")" >>"$results" ;;
            vexlor-default)
                # shellcheck disable=SC2086
                echo "$row_number vexlor-default $(timed "$vexlor" -q $flags -d "$out" "$pdf")" >>"$results" ;;
            vexlor-j*)
                # shellcheck disable=SC2086
                echo "$row_number $column $(timed "$vexlor" -q -j "${column#vexlor-j}" $flags -d "$out" "$pdf")" >>"$results" ;;
            baseline)
                # shellcheck disable=SC2086
                echo "$row_number baseline $(timed "$baseline" -q $flags -d "$out" "$pdf")" >>"$results" ;;
            pdfimages)
                echo "$row_number pdfimages $(timed pdfimages "${peer:--j}" "$pdf" "$out/img")" >>"$results" ;;
            mutool)
                echo "$row_number mutool $(timed mutool extract "$pdf")" >>"$results" ;;
            limit)
                echo "$row_number limit $(timed "$limit" "$kind" "$pdf" "$out")" >>"$results" ;;
            writes)
                echo "$row_number writes $(timed "$limit" bitmaps "$pdf" "$out")" >>"$results" ;;
            cp)
                echo "$row_number cp $(timed cp "$pdf" "$out/copy.pdf")" >>"$results" ;;
            floor)
                # The writes alone, timed inside the program (its own reading of
                # the book left out), into a folder of their own.
                rm -rf "$out.floor" && mkdir -p "$out.floor"
                echo "$row_number floor $("$limit" files "$pdf" "$out.floor")" >>"$results"
                rm -rf "$out.floor" ;;
            esac
        done
        run=$((run + 1))
    done
done

# ---- Start-up ---------------------------------------------------------------
# `vexlor --version` against `cp --version`, the programs taking turns run
# by run: what starting the program costs before it reads any file (the
# loader mapping and binding its shared libraries, mostly). Each line of
# $startup: tool seconds.
startup="$scratch/startup"
: >"$startup"
if [ "$startup_runs" -gt 0 ]; then
    echo "Timing the start-up, $startup_runs runs each ..." >&2
    run=1
    while [ "$run" -le "$startup_runs" ]; do
        echo "vexlor $("$limit" run -- "$vexlor" --version | cut -d' ' -f1)" >>"$startup"
        echo "cp $("$limit" run -- cp --version | cut -d' ' -f1)" >>"$startup"
        if [ -n "$baseline" ]; then
            echo "baseline $("$limit" run -- "$baseline" --version | cut -d' ' -f1)" >>"$startup"
        fi
        run=$((run + 1))
    done
fi
startup_of() { awk -v t="$1" '$1 == t { print $2 }' "$startup" | median; }
ms() { [ -n "$1" ] && awk -v s="$1" 'BEGIN { printf "%.2f ms", s * 1000 }' || printf -- '-'; }

# ---- Table ------------------------------------------------------------------
# Median seconds (or max RSS in MiB, or the worst exit status) of a tool on
# a row; empty when it was not run.
stat_of() {
    awk -v r="$1" -v t="$2" '$1 == r && $2 == t { print $3 }' "$results" | median
}
rss_of() {
    awk -v r="$1" -v t="$2" '$1 == r && $2 == t { print $4 / 1024 }' "$results" | sort -n | tail -n 1
}
status_of() {
    awk -v r="$1" -v t="$2" '$1 == r && $2 == t { print $5 }' "$results" | sort -n | tail -n 1
}

vexlor_tools=""
if [ -z "$jobs_list" ]; then vexlor_tools="vexlor"; else
    for n in $jobs_list; do
        if [ "$n" = default ]; then vexlor_tools="$vexlor_tools vexlor-default"
        else vexlor_tools="$vexlor_tools vexlor-j$n"; fi
    done
fi

# The figures to reach: each a ratio of two medians (or the peak memory
# against the budget) on a row of the table, with its target. The row is
# the first of the book without extra flags; "default" is vexlor without
# -j (else the last vexlor column).
row_of() {
    n=0
    printf '%s\n' "$rows" | while IFS='|' read -r book flags kind what; do
        n=$((n + 1))
        if [ "$book" = "$1" ] && [ -z "$flags" ]; then echo "$n"; break; fi
    done
}
# The row of book $1 with the flags $2.
row_with() {
    n=0
    printf '%s\n' "$rows" | while IFS='|' read -r book flags kind what; do
        n=$((n + 1))
        if [ "$book" = "$1" ] && [ "$flags" = "$2" ]; then echo "$n"; break; fi
    done
}
figures() {
    last=""
    for t in $vexlor_tools; do last=$t; done
    default=$last
    one=""
    for t in $vexlor_tools; do
        [ "$t" = vexlor-j1 ] && one=$t
    done
    small=$(row_of small-10000)
    large=$(row_of large-jpeg)
    gray=$(row_of gray-scans)
    any_jpeg=$(row_with img2pdf-jpeg -a)
    any_gray=$(row_with img2pdf-gray "-a --png")
    echo "Figures to reach (\`$default\` is the default run):"
    echo
    echo "| figure | measured | target | met |"
    echo "|---|---:|---:|---|"
    if [ -s "$startup" ]; then
        figure "start-up: \`vexlor --version\` / \`cp --version\` ($(ms "$(startup_of vexlor)") against $(ms "$(startup_of cp)"))" \
            "$(ratio "$(startup_of vexlor)" "$(startup_of cp)")" 1.50
    fi
    if [ -n "$small" ]; then
        [ -n "$one" ] && figure "10,000 small JPEG pages: default / \`-j 1\`" \
            "$(ratio "$(stat_of "$small" "$default")" "$(stat_of "$small" "$one")")" 1.05
        figure "10,000 small JPEG pages: default / \`mutool extract\`" \
            "$(ratio "$(stat_of "$small" "$default")" "$(stat_of "$small" mutool)")" 0.70
        # The floor: the same 10,000 files written from memory, one
        # open/write/close after another on one thread (bench_limit files).
        figure "10,000 small JPEG pages: default / the same files written from memory ($(fmt_s "$(stat_of "$small" floor)") s)" \
            "$(ratio "$(stat_of "$small" "$default")" "$(stat_of "$small" floor)")" 1.25
    fi
    if [ -n "$large" ]; then
        [ -n "$one" ] && figure "200 large JPEG pages: default / \`-j 1\`" \
            "$(ratio "$(stat_of "$large" "$default")" "$(stat_of "$large" "$one")")" 1.00
        figure "200 large JPEG pages: default / \`cp\` of the PDF" \
            "$(ratio "$(stat_of "$large" "$default")" "$(stat_of "$large" cp)")" 1.15
    fi
    if [ -n "$any_jpeg" ] && grep -q "^$any_jpeg " "$results"; then
        figure "200 large JPEG pages made by img2pdf: \`-a\` default / \`cp\` of the PDF" \
            "$(ratio "$(stat_of "$any_jpeg" "$default")" "$(stat_of "$any_jpeg" cp)")" 1.30
    fi
    if [ -n "$any_gray" ] && grep -q "^$any_gray " "$results"; then
        figure "40 gray A4 scans made by img2pdf: \`-a --png\` default / \`pdfimages -png\` (at least 5 times faster)" \
            "$(ratio3 "$(stat_of "$any_gray" "$default")" "$(stat_of "$any_gray" pdfimages)")" 0.20
    fi
    if [ -n "$gray" ]; then
        figure "40 gray A4 scans: default / the bitmap writes" \
            "$(ratio "$(stat_of "$gray" "$default")" "$(stat_of "$gray" writes)")" 1.15
        peak=$(rss_of "$gray" "$default")
        if [ -n "$peak" ] && [ -n "$budget" ]; then
            figure "40 gray A4 scans: default's peak memory / the budget ($(awk -v b="$budget" 'BEGIN { printf "%.0f", b / 1048576 }') MiB)" \
                "$(awk -v p="$peak" -v b="$budget" 'BEGIN { printf "%.3f", p * 1048576 / b }')" 1.00
        fi
    fi
}

table="$scratch/table.md"
{
    section_head
    echo "books on $(df -P "$scratch" | awk 'NR == 2 { print $1 }'), medians of $runs runs," \
        "whole processes (seconds; peak memory is the largest resident size, MiB)."
    echo "vexlor: commit $commit${baseline:+; baseline: the program given with --baseline}."
    echo
    header="| book | pages | MB |"
    rule="|---|---:|---:|"
    for t in $vexlor_tools; do header="$header $t s | ms/page | MiB |"; rule="$rule---:|---:|---:|"; done
    if [ -n "$baseline" ]; then header="$header baseline s | MiB |"; rule="$rule---:|---:|"; fi
    [ "$use_pdfimages" = 1 ] && { header="$header pdfimages -j s | MiB |"; rule="$rule---:|---:|"; }
    [ "$use_mutool" = 1 ] && { header="$header mutool extract s | MiB |"; rule="$rule---:|---:|"; }
    header="$header limit s | bitmap writes s | cp s |"
    rule="$rule---:|---:|---:|"
    first=${vexlor_tools# }
    first=${first%% *}
    [ -n "$baseline" ] && { header="$header baseline / vexlor |"; rule="$rule---:|"; }
    [ "$use_pdfimages" = 1 ] && { header="$header vexlor / pdfimages |"; rule="$rule---:|"; }
    [ "$use_mutool" = 1 ] && { header="$header vexlor / mutool |"; rule="$rule---:|"; }
    header="$header vexlor / limit |"
    rule="$rule---:|"
    echo "$header"
    echo "$rule"
    row_number=0
    printf '%s\n' "$rows" | while IFS='|' read -r book flags kind what peer; do
        row_number=$((row_number + 1))
        grep -q "^$row_number " "$results" || continue
        pages=$(grep -a -c '/Subtype /Image' "$scratch/$book.pdf" || true)
        mb=$(awk -v b="$(wc -c <"$scratch/$book.pdf")" 'BEGIN { printf "%.1f", b / 1e6 }')
        line="| $what${flags:+ (\`$flags\`)} | $pages | $mb |"
        for t in $vexlor_tools; do
            s=$(stat_of "$row_number" "$t")
            per=$(awk -v s="$s" -v p="$pages" 'BEGIN { printf "%.2f", s * 1000 / p }')
            line="$line $(fmt_s "$s") | $per | $(rss_of "$row_number" "$t" | xargs printf '%.0f') |"
            st=$(status_of "$row_number" "$t")
            [ "$st" = 0 ] || line="$line (exit $st)"
        done
        v=$(stat_of "$row_number" "$first")
        if [ -n "$baseline" ]; then
            b=$(stat_of "$row_number" baseline)
            line="$line $(fmt_s "$b") | $(rss_of "$row_number" baseline | xargs printf '%.0f') |"
        fi
        if [ "$use_pdfimages" = 1 ]; then
            p=$(stat_of "$row_number" pdfimages)
            line="$line $(fmt_s "$p") | $(rss_of "$row_number" pdfimages | xargs printf '%.0f') |"
        fi
        if [ "$use_mutool" = 1 ]; then
            m=$(stat_of "$row_number" mutool)
            line="$line $(fmt_s "$m") | $(rss_of "$row_number" mutool | xargs printf '%.0f') |"
        fi
        l=$(stat_of "$row_number" limit)
        w=$(stat_of "$row_number" writes)
        c=$(stat_of "$row_number" cp)
        line="$line $(fmt_s "$l") | $(fmt_s "$w") | $(fmt_s "$c") |"
        [ -n "$baseline" ] && line="$line $(ratio "$b" "$v") |"
        [ "$use_pdfimages" = 1 ] && line="$line $(ratio "$v" "$p") |"
        [ "$use_mutool" = 1 ] && line="$line $(ratio "$v" "$m") |"
        line="$line $(ratio "$v" "$l") |"
        echo "$line"
    done
    echo
    echo "The limit: for JPEG books, the same stream bytes written to one file each;"
    echo "for Flate books, one whole-buffer zlib inflate of each stream into a block of"
    echo "the bitmap's size, written whole (no conversion). Bitmap writes: as many"
    echo "bytes as each bitmap file has, written from one block in memory, file by file"
    echo "on one thread. cp: the whole PDF copied."
    echo "Ratios below 1 mean vexlor is faster; they take the first vexlor column."
    if [ -s "$startup" ]; then
        echo "Start-up: medians of $startup_runs runs of \`--version\` each, taking turns:" \
            "vexlor $(ms "$(startup_of vexlor)"), cp $(ms "$(startup_of cp)")${baseline:+, baseline $(ms "$(startup_of baseline)")}."
    fi
    echo
    figures
    echo "<!-- /bench: $label -->"
} >"$table"

cat "$table"

write_section
