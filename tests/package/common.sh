# Helpers shared by the package, manual page and completion tests; sourced,
# after the sourcing script has set `test_name`.

# Prints "TEST: message" on standard error and ends the test as failed.
fail() {
    echo "$test_name: $*" >&2
    exit 1
}

# Ends the test as skipped (ctest's SKIP_RETURN_CODE) when the command $1
# is missing.
need() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "$test_name: $1 is missing; run scripts/install-deps.sh" >&2
        exit 77
    fi
}

# Prints the options that "PROGRAM --help" lists, one a line, in its order:
# the words starting with a dash at the start of its option lines
# ("  -f, --first N", "      --dump", "      --name=VALUE"; a lone "-"
# opens no option). $@ is the command that runs the program. Status: that
# of the program (its text is read whole before it is parsed, so a failed
# run is not hidden behind the pipe), or 1 when it lists no option.
help_options() {
    _help_text=$("$@" --help </dev/null) || return
    printf '%s\n' "$_help_text" |
        sed -n 's/^  *\(-[-a-zA-Z0-9][^ ,=]*\(, --[^ ,=]*\)\{0,1\}\).*/\1/p' | tr -d ',' |
        tr ' ' '\n' | grep -v '^$'
}
