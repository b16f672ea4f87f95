#!/bin/sh
# Runs one Windows program under Wine with a console of its own: `script`
# gives it a pseudo terminal, on which Wine makes a real console (WriteConsoleW
# and the screen buffer work as on Windows). The Wine server is started
# first with its output on /dev/null, so that nothing keeps the terminal
# open after the program, and a time limit stops a run that hangs.
#
#   wine-console-run.sh PROGRAM.exe ARGUMENTS...
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=${VEXLOR_WINEPREFIX:-$HOME/.cache/vexlor/wineprefix}}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
"$here/../scripts/wine-prefix.sh" >/dev/null 2>&1 </dev/null
command="wine"
for word in "$@"; do
    command="$command '$word'"
done
exec timeout 120 script -qec "$command" /dev/null </dev/null
