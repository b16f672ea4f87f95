#!/bin/sh
# Runs one Windows program under Wine for ctest: its own prefix inside the
# build tree, no debug chatter, and a crash ends the program with a non-zero
# code instead of opening the debugger. Standard input comes from /dev/null
# so no Wine process can wait on a terminal.
#
# The prefix is made once (scripts/wine-prefix.sh); the server is started
# with its output on /dev/null, so ctest does not wait for it to exit.
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=${VEXLOR_WINEPREFIX:-$HOME/.cache/vexlor/wineprefix}}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
"$here/../scripts/wine-prefix.sh" >/dev/null 2>&1 </dev/null
exec wine "$@" </dev/null
