#!/bin/sh
# Runs one Windows program under Wine with a console of its own: `script`
# gives wine-run.sh (the prefix, the server, no debug chatter) a pseudo
# terminal, on which Wine makes a real console (WriteConsoleW and the
# screen buffer work as on Windows), and a time limit stops a run that
# hangs.
#
#   wine-console-run.sh PROGRAM.exe ARGUMENTS...
here=$(cd "$(dirname "$0")" && pwd)
command="'$here/wine-run.sh'"
for word in "$@"; do
    command="$command '$word'"
done
exec timeout 120 script -qec "$command" /dev/null </dev/null
