#!/bin/sh
# Sets up a fresh Debian machine with what the command line program needs
# (scripts/install-deps.sh cli: no test, Windows or Wine packages), builds
# it alone under the cli preset and runs it. With no arguments it extracts
# the bundled example into out/sample-book/; with arguments they are passed
# to vexlor as they are.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh cli
cmake --preset cli >/dev/null
cmake --build --preset cli -j"$(nproc)" --target vexlor >/dev/null
if [ "$#" -eq 0 ]; then
    set -- -v -d out/sample-book examples/sample-book.pdf
    echo "vexlor $*"
fi
exec build/cli/vexlor "$@"
