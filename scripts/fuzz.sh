#!/bin/sh
# Fuzzes every target of the fuzz preset (fuzz/CMakeLists.txt) side by side.
#
#   scripts/fuzz.sh [SECONDS]        a deep run, SECONDS a target (900 unless given)
#   scripts/fuzz.sh --ci [SECONDS]   the bounded run of scripts/test-all.sh (20 unless given)
#   scripts/fuzz.sh --coverage       what the stored inputs reach, as a coverage report
#
# Both install clang and its libFuzzer runtime, build the fuzz preset with
# warnings as errors and start each target from its seeds and kept inputs
# (fuzz/corpus/<target>/) and, for the targets that take a whole document,
# the broken files of tests/fixtures/bad/: libFuzzer runs every one of them
# before it mutates anything. The targets share the cores: one core each
# while there are enough, the cores left over going to the slowest targets
# (as a second worker process on the same corpus); with fewer cores than
# targets they take turns, at most one a core. A crash, a leak, an input that takes more
# than 10 seconds, a process above 2 GiB or any sanitizer report fails the
# run. Each target's line gives its runs, its coverage and what it found.
#
# A deep run then keeps what it found, for the test suites to replay: an
# input that made a target fail is minimised into fuzz/findings/<target>/,
# and the new inputs that reach code the stored ones do not are merged into
# fuzz/corpus/<target>/ (libFuzzer's -merge keeps only those). The bounded
# run changes nothing in the source tree; a finding of it is printed in the
# log (base64) besides staying in build/fuzz/runs/<target>/findings/.
#
# Exit codes: 0 nothing found; 1 a target failed, could not run or did not build;
# 2 wrong arguments.
set -e
cd "$(dirname "$0")/.."

# The targets, slowest first (runs a second in a bounded run): the cores
# left over go to the first ones.
targets="outlines general general_pages calculator extract locator scanner page_tree named_destinations xref image_writers inflate text_string content ccitt jbig2"
# The targets whose input is a whole document.
document_targets="extract locator page_tree named_destinations outlines xref scanner general general_pages"

usage() {
    echo "usage: scripts/fuzz.sh [--ci] [SECONDS] | --coverage" >&2
    exit 2
}

# True for the name libFuzzer gives an input it keeps (40 hexadecimal
# digits, its SHA-1).
is_kept_input() {
    echo "$1" | grep -qx '[0-9a-f]\{40\}'
}

is_document_target() {
    case " $document_targets " in *" $1 "*) return 0 ;; esac
    return 1
}

mode=deep
case ${1:-} in
    --ci) mode=ci; shift ;;
    --coverage) mode=coverage; shift; [ "$#" -eq 0 ] || usage ;;
    -h|--help) usage ;;
esac
[ "$#" -le 1 ] || usage
if [ "$mode" = ci ]; then seconds=${1:-20}; else seconds=${1:-900}; fi
case $seconds in
    ''|*[!0-9]*|0) echo "scripts/fuzz.sh: SECONDS must be a whole number above 0, not '$seconds'" >&2; exit 2 ;;
esac

scripts/install-deps.sh fuzz
cores=$(nproc)

# Configures PRESET (with the further cmake arguments given) and builds its
# fuzz targets. A build that fails ends the script with 1, as a target that
# cannot run does: make's own 2 would read as wrong arguments.
build_targets() {
    preset=$1
    shift
    echo "==> fuzz: building the $preset preset"
    if cmake --preset "$preset" "$@" >/dev/null; then
        set --
        for target in $targets; do set -- "$@" --target "fuzz_$target"; done
        cmake --build --preset "$preset" -j"$cores" "$@" && return 0
    fi
    echo "==> fuzz: the $preset preset did not build" >&2
    exit 1
}

# What the stored inputs reach: every target built with clang's source
# coverage (the fuzz-coverage preset, no sanitizers) runs each of its stored
# inputs once (and the broken files, as the fuzzing runs do); the report
# covers the reader and the extraction code.
if [ "$mode" = coverage ]; then
    build_targets fuzz-coverage
    report=$PWD/build/fuzz-coverage/report
    rm -rf "$report"
    mkdir -p "$report/profiles" "$report/tmp"
    set --
    for target in $targets; do
        inputs=fuzz/corpus/$target
        is_document_target "$target" && inputs="$inputs tests/fixtures/bad"
        # shellcheck disable=SC2086  # the folders are words
        LLVM_PROFILE_FILE=$report/profiles/$target.profraw TMPDIR=$report/tmp \
            "build/fuzz-coverage/fuzz/fuzz_$target" -runs=0 $inputs > "$report/profiles/$target.log" 2>&1 &
        if [ "$#" -eq 0 ]; then set -- "build/fuzz-coverage/fuzz/fuzz_$target"; else set -- "$@" -object "build/fuzz-coverage/fuzz/fuzz_$target"; fi
    done
    wait
    llvm-profdata merge -o "$report/all.profdata" "$report/profiles/"*.profraw
    llvm-cov report "$@" -instr-profile="$report/all.profdata" "$PWD/pdf" "$PWD/extract" "$PWD/general"
    llvm-cov show "$@" -instr-profile="$report/all.profdata" -format=html \
        -output-dir="$report/html" "$PWD/pdf" "$PWD/extract" "$PWD/general"
    echo "==> fuzz: line by line in $report/html/index.html"
    exit 0
fi

build_targets fuzz -DVEXLOR_WERROR=ON

binaries=$PWD/build/fuzz/fuzz
runs=$PWD/build/fuzz/runs
rm -rf "$runs"
mkdir -p "$runs"
symbolizer=$(command -v llvm-symbolizer || true)
export ASAN_SYMBOLIZER_PATH="$symbolizer"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs the fuzzer of TARGET in its run folder DIR with the given options,
# under the bounds every run of it has: 10 seconds an input, 2 GiB, inputs
# of up to 64 KiB. The whole-document target's scratch folders stay in
# DIR/tmp.
run_fuzzer() {
    (
        cd "$1"
        binary=$binaries/fuzz_$2
        shift 2
        TMPDIR=$PWD/tmp "$binary" -timeout=10 -rss_limit_mb=2048 -max_len=65536 "$@"
    )
}

# Starts one target in the background: its corpus folder new/ (where
# libFuzzer writes what it finds), read-only copies of the stored inputs,
# its logs (log.1, log.2, ... a worker) and its findings under
# $runs/<target>/.
start_target() {
    target=$1
    workers=$2
    dir=$runs/$target
    mkdir -p "$dir/new" "$dir/stored" "$dir/findings" "$dir/tmp"
    cp fuzz/corpus/"$target"/* "$dir/stored/"
    inputs="new stored"
    if is_document_target "$target"; then
        mkdir -p "$dir/bad"
        cp tests/fixtures/bad/*.pdf "$dir/bad/"
        inputs="$inputs bad"
    fi
    dictionary=
    case $target in inflate|image_writers|ccitt|jbig2) ;; *) dictionary=-dict=$PWD/fuzz/pdf.dict ;; esac
    echo "$workers" > "$dir/workers"
    # Several workers of one target are processes of their own on the same
    # corpus folder, each taking up what the others add (libFuzzer reloads
    # it every second); each stops at its first failure, as one alone does.
    # shellcheck disable=SC2086  # options and folders are words
    (
        cd "$dir"
        worker=1
        while [ "$worker" -le "$workers" ]; do
            (
                status=0
                run_fuzzer "$dir" "$target" -max_total_time="$seconds" -print_final_stats=1 \
                    -artifact_prefix="$dir/findings/" $dictionary $inputs > "log.$worker" 2>&1 ||
                    status=$?
                echo "$status" > "status.$worker"
            ) &
            worker=$((worker + 1))
        done
        wait
        status=0
        for file in status.*; do
            [ "$(cat "$file")" -eq 0 ] || status=$(cat "$file")
        done
        echo "$status" > status
    ) &
}

# Starts the targets: all at once with the cores shared out when there are
# enough, else `cores` at a time, the next starting when one ends.
count=$(echo "$targets" | wc -w)
echo "==> fuzz: $count targets, $seconds s each, on $cores cores"
if [ "$cores" -ge "$count" ]; then
    extra=$((cores - count))
    for target in $targets; do
        workers=1
        if [ "$extra" -gt 0 ]; then workers=2; extra=$((extra - 1)); fi
        start_target "$target" "$workers"
    done
    wait
else
    # shellcheck disable=SC2086  # the target names are words
    set -- $targets
    while [ "$#" -gt 0 ]; do
        running=0
        for target in $targets; do
            [ -d "$runs/$target" ] && [ ! -f "$runs/$target/status" ] && running=$((running + 1))
        done
        if [ "$running" -lt "$cores" ]; then
            start_target "$1" 1
            shift
        else
            sleep 1
        fi
    done
    wait
fi

# The runs of a target: the sum of its workers' final counts.
run_count() {
    total=0
    for log in "$1"/log.*; do
        count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        total=$((total + ${count:-0}))
    done
    echo "$total"
}

# The coverage of a target: the highest "cov: N" (the code edges libFuzzer
# has seen) of its workers' last progress lines.
coverage() {
    for log in "$1"/log.*; do
        sed -n 's/^#[0-9][0-9]*[: \t].* cov: \([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1
    done | sort -n | tail -n 1
}

failed=0
failing=
printf '%-20s %8s %12s %8s %6s  %s\n' target workers runs runs/s cov result
for target in $targets; do
    dir=$runs/$target
    status=$(cat "$dir/status")
    total=$(run_count "$dir")
    findings=$(find "$dir/findings" -type f | sort)
    result=clean
    if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
        failed=1
        failing="$failing $target"
        result="FAILED (exit $status)"
        [ -z "$findings" ] || result="FAILED: $(echo "$findings" | sed 's|.*/||' | tr '\n' ' ')"
    fi
    printf '%-20s %8s %12s %8s %6s  %s\n' "$target" "$(cat "$dir/workers")" "$total" \
        "$((total / seconds))" "$(coverage "$dir")" "$result"
done

for target in $failing; do
    dir=$runs/$target
    findings=$(find "$dir/findings" -type f | sort)
    echo
    shown=
    for log in "$dir"/log.*; do
        [ "$(cat "$dir/status.${log##*.}")" -ne 0 ] || grep -q 'Test unit written to' "$log" || continue
        # Workers that failed on the same input print the same report.
        written=$(sed -n 's/.*Test unit written to //p' "$log")
        case " $shown " in *" ${written:-none} "*) continue ;; esac
        shown="$shown ${written:-none}"
        echo "==> fuzz_$target: the end of its log ($log)"
        grep -v '^\(#[0-9]\|"\|  NEW_FUNC\)' "$log" | tail -n 60
    done
    for finding in $findings; do
        if [ "$mode" = deep ]; then
            mkdir -p "fuzz/findings/$target"
            kept=fuzz/findings/$target/$(basename "$finding")
            case $(basename "$finding") in
                crash-*|leak-*)
                    # The smallest input that still fails the same way,
                    # or the input itself when none is found in a minute.
                    run_fuzzer "$dir" "$target" -minimize_crash=1 -max_total_time=60 \
                        -exact_artifact_path="$dir/minimised" "$finding" >/dev/null 2>&1 || true
                    if [ -s "$dir/minimised" ]; then cp "$dir/minimised" "$kept"; else cp "$finding" "$kept"; fi
                    ;;
                *) cp "$finding" "$kept" ;;
            esac
            echo "kept as $kept"
        else
            size=$(wc -c < "$finding")
            echo "finding $(basename "$finding") ($size bytes); to keep it as a file:"
            if [ "$size" -le 65536 ]; then
                echo "mkdir -p fuzz/findings/$target && base64 -d > fuzz/findings/$target/$(basename "$finding") <<'END'"
                base64 "$finding"
                echo END
            fi
        fi
    done
done

if [ "$mode" = deep ]; then
    echo
    echo "==> fuzz: merging the corpora back into fuzz/corpus/"
    for target in $targets; do
        dir=$runs/$target
        # The inputs with names of their own (seeds, fixed findings) and the
        # broken files always stay. The inputs kept by earlier runs (named by
        # their SHA-1, as libFuzzer names them) are merged into them first,
        # then this run's new ones; -merge keeps only inputs that reach code
        # the rest does not: edges, not how often an edge runs
        # (-use_counters=0), which keeps a quarter as many. An earlier input
        # that reaches nothing of its own any more is dropped, and a new one
        # is kept only for code none of the others reaches, so the corpus
        # stays small however many runs fed it, and changes little.
        mkdir -p "$dir/merged" "$dir/earlier"
        for file in "$dir/stored/"*; do
            if is_kept_input "$(basename "$file")"; then
                cp "$file" "$dir/earlier/"
            else
                cp "$file" "$dir/merged/"
            fi
        done
        [ ! -d "$dir/bad" ] || cp "$dir/bad/"* "$dir/merged/"
        ls "$dir/merged" > "$dir/before"
        (for inputs in earlier new; do
            run_fuzzer "$dir" "$target" -merge=1 -use_counters=0 merged "$inputs" \
                > "$dir/merge-$inputs.log" 2>&1 || exit 1
        done) || {
            echo "fuzz_$target: the merge failed, see $dir/merge-*.log"
            failed=1
            continue
        }
        earlier=$(find "$dir/earlier" -type f | wc -l)
        for file in "$dir/earlier/"*; do
            [ -e "$file" ] && rm -f "fuzz/corpus/$target/$(basename "$file")"
        done
        kept=0
        for file in "$dir/merged/"*; do
            name=$(basename "$file")
            grep -qxF "$name" "$dir/before" && continue
            cp "$file" "fuzz/corpus/$target/$name"
            kept=$((kept + 1))
        done
        echo "fuzz_$target: $(find "$dir/new" -type f | wc -l) new inputs; $kept inputs kept in fuzz/corpus/$target/ (there were $earlier)"
    done
    echo "the suites replay the kept inputs; git status shows what changed"
fi

if [ "$failed" -ne 0 ]; then
    echo "==> fuzz: FAILED" >&2
    exit 1
fi
echo "==> fuzz: nothing found"
