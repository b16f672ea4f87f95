#!/bin/sh
# Sets up a fresh Debian machine, builds the command line program and runs
# it. With no arguments it extracts the bundled example into
# out/sample-book/; with arguments they are passed to vexlor as they are.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j"$(nproc)" --target vexlor >/dev/null
if [ "$#" -eq 0 ]; then
    set -- -v -d out/sample-book examples/sample-book.pdf
    echo "vexlor $*"
fi
exec build/native/vexlor "$@"
