#!/bin/sh
# Sets up a fresh Debian machine with what the command line program needs
# (scripts/install-deps.sh cli: no test, Windows or Wine packages), builds
# it alone under the cli preset and runs it. With no arguments it extracts
# the bundled example into out/sample-book/ of the repository; with
# arguments they are passed to vexlor as they are, run in the folder the
# script was called from, so that relative paths among them (files, -d)
# mean what they mean there.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" cli
# The presets are found in the current folder: build from the repository.
(
    cd "$here"
    cmake --preset cli >/dev/null
    cmake --build --preset cli -j"$(nproc)" --target vexlor >/dev/null
)
if [ "$#" -eq 0 ]; then
    cd "$here"
    set -- -v -d out/sample-book examples/sample-book.pdf
    echo "vexlor $*"
fi
exec "$here/build/cli/vexlor" "$@"
