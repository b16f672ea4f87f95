#!/bin/sh
# Ends the Wine server of $WINEPREFIX and waits until it is gone.
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEPREFIX
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
