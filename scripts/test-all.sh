#!/bin/sh
# Sets up a fresh Debian machine and builds and runs every test suite: the
# native build, the same under AddressSanitizer and UndefinedBehaviorSanitizer,
# the suites whose runs decode pages on several workers under ThreadSanitizer
# (the tsan test preset picks them: the driver, command line and broken-file
# suites), and the Windows cross build with its tests run under Wine (the
# window tests included), with the general reader and PNG output, whose
# libraries install-deps.sh has built (windows-libs; a second run finds
# them in the cache), and whose books are held against the native build's
# program. The native and Windows suites also make the .deb and the zip and
# run the programs installed from them. Last, every fuzz
# target replays its stored inputs and the broken files and then fuzzes for
# 20 seconds (scripts/fuzz.sh --ci), the targets side by side on the cores.
# Warnings are errors. Exits non-zero when anything fails.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

for preset in native asan tsan windows; do
    echo "==> $preset"
    options=-DVEXLOR_WERROR=ON
    # Without its libraries the Windows build would leave the general reader
    # out: here that is a failure.
    [ "$preset" != windows ] || options="$options -DVEXLOR_GENERAL_READER=ON"
    # shellcheck disable=SC2086  # the options are words
    cmake --preset "$preset" $options >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
    if [ "$preset" = windows ]; then
        # One Wine prefix for the suite, made before the tests start and
        # shut down after them, whatever their outcome.
        WINEPREFIX="$PWD/build/windows/wineprefix"
        export WINEPREFIX
        scripts/wine-prefix.sh
        status=0
        ctest --preset "$preset" -j"$jobs" || status=$?
        scripts/wine-stop.sh
        [ "$status" -eq 0 ] || exit "$status"
    else
        ctest --preset "$preset" -j"$jobs"
    fi
done

scripts/fuzz.sh --ci
