#!/bin/sh
# Makes sure the Wine prefix $WINEPREFIX exists and that its server runs
# with every standard stream on /dev/null: a server (or one of Wine's
# service processes) that inherits a pipe keeps whoever reads that pipe,
# ctest included, waiting until it exits. Serialised with a lock so that
# parallel tests do not build the prefix twice.
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
# Every Wine command below runs with the lock's descriptor closed (9>&-):
# the server it may start lives on and would otherwise hold the lock.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot -i </dev/null >/dev/null 2>&1 9>&-
    # No window manager under Xvfb: let Wine manage its windows itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 9>&-
fi
# When no server runs for this prefix, start one that stays (-p), and let
# wineboot start the service processes with quiet streams. "-k0" sends no
# signal and only tells whether a server is there.
if ! wineserver -k0 </dev/null >/dev/null 2>&1 9>&-; then
    wineserver -p </dev/null >/dev/null 2>&1 9>&-
    wine wineboot </dev/null >/dev/null 2>&1 9>&-
fi
exit 0
