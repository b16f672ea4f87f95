#!/bin/sh
# Installs everything the builds and test suites need, from Debian's
# packages. Safe to run again; run as root or with sudo available.
set -e
if [ "$(id -u)" -ne 0 ]; then
    exec sudo "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive

packages="cmake make g++ pkg-config zlib1g-dev libdeflate-dev libutf8proc-dev libgtest-dev googletest"
# The Windows cross build, Wine to run its tests, and an X server for the
# window tests.
packages="$packages g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xdotool
    x11-utils imagemagick fonts-ipafont-gothic fonts-wine locales"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
    apt-get update -qq
    apt-get install -y -qq $missing
fi

# The Japanese locale the window tests run under.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
    sed -i 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
fi
