#!/bin/sh
# Installs what the builds and test suites need, from Debian's packages.
# Safe to run again; run as root or with sudo available.
#
#   install-deps.sh            everything: every preset and every test suite
#   install-deps.sh GROUP...   only the groups named:
#       cli       build the command line program `vexlor` (native preset)
#       tests     build and run the native test suites (the package's
#                 own test among them, so with the package group)
#       package   make and check the Debian package (cpack)
#       windows   the Windows cross build, Wine, the window tests' X
#                 server, fonts and locales, and the tools the Windows
#                 suite of books makes its books with
#       windows-libs  the windows group's packages, then the libraries of
#                 the Windows build's general reader and PNG output, built
#                 from Debian's source packages by build-mingw-libs.sh into
#                 the cache of the user who runs this script (the packages
#                 are installed through sudo, the libraries built without)
#       fuzz      clang with its libFuzzer runtime and symbolizer (the fuzz
#                 preset, scripts/fuzz.sh)
#       corpus    the programs scripts/make-corpus.sh makes its PDF files
#                 with, the documentation packages whose PDFs it gathers,
#                 and the peers scripts/compare-peers.sh and bench.sh
#                 --corpus measure against (not part of everything: some
#                 450 MiB, LibreOffice and TeX the most of it)
#
# Each group is one list below, one package a line: a library the command
# line links goes into the cli list, one only a test needs into tests.
set -e
here=$(cd "$(dirname "$0")" && pwd)
[ "$#" -eq 0 ] && set -- cli tests package windows windows-libs fuzz
# --packages-only: the run under sudo that a user's run starts, which leaves
# the libraries to the user's own run.
packages_only=0
if [ "$1" = --packages-only ]; then
    packages_only=1
    shift
fi
if [ "$(id -u)" -ne 0 ]; then
    sudo "$0" --packages-only "$@"
    for group in "$@"; do
        [ "$group" != windows-libs ] || exec "$here/build-mingw-libs.sh"
    done
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive

# PNG output (libpng-dev, its image data compressed by libdeflate-dev, which
# also decodes Flate streams first) and the JSON lines (nlohmann-json3-dev,
# a header library). The general reader (general/) natively reads any PDF
# through libqpdf-dev, wraps CCITT fax streams into TIFF files through
# libtiff-dev and decodes JBIG2 through libjbig2dec0-dev; its program
# (vexlor-reader) allocates with libjemalloc-dev's jemalloc, and links the
# static archives these packages ship, with libqpdf's cryptography from
# libgnutls28-dev (shared: Debian ships no archive of all it needs).
cli_packages="
    cmake
    g++
    libdeflate-dev
    libgnutls28-dev
    libjbig2dec0-dev
    libjemalloc-dev
    libpng-dev
    libqpdf-dev
    libtiff-dev
    libutf8proc-dev
    make
    nlohmann-json3-dev
    pkg-config
    zlib1g-dev
"
# The PNG tests read files back with stb_image (libstb-dev).
# GNU parallel and jq run and read the batch recipe of docs/batch.md.
# The general reader's tests make their books with img2pdf and Pillow
# (python3-img2pdf, python3-pil), rewrite the sample book with the qpdf
# tool and make group 4 fax files with libtiff's tools (libtiff-tools).
# A folder that ignores letter case is a vfat image made by mkfs.vfat
# (dosfstools) and mounted in user space by fusefat.
test_packages="
    dosfstools
    fusefat
    googletest
    jq
    libgtest-dev
    libstb-dev
    libtiff-tools
    parallel
    python3-img2pdf
    python3-pil
    qpdf
"
# dpkg-shlibdeps finds the package's dependencies; man checks its page.
package_packages="
    dpkg-dev
    man-db
"
# The Windows cross build, Wine to run its tests, and an X server, fonts and
# locales for the window tests. build-mingw-libs.sh fetches and unpacks
# Debian's sources with apt-get source and dpkg-source (dpkg-dev) and
# builds them with make and pkg-config besides cmake. The Windows PNG tests
# compile stb_image from its header (libstb-dev); the Windows suite of
# books makes them with img2pdf, Pillow, qpdf and tiff2pdf, as the native
# tests do.
windows_packages="
    dpkg-dev
    fonts-ipafont-gothic
    fonts-wine
    g++-mingw-w64-x86-64-posix
    imagemagick
    libstb-dev
    libtiff-tools
    libz-mingw-w64-dev
    locales
    make
    pkg-config
    python3-img2pdf
    python3-pil
    qpdf
    wine
    wine64
    x11-utils
    xdotool
    xvfb
"
# The fuzz preset: clang, its libFuzzer and sanitizer runtimes,
# llvm-symbolizer for readable reports, and stb_image, with which the image
# writers' target reads their files back.
fuzz_packages="
    clang
    libclang-rt-dev
    libstb-dev
    llvm
"

# The corpus of real PDF files (scripts/make-corpus.sh): Ghostscript,
# groff (manual pages as PostScript), ImageMagick, img2pdf, Pillow,
# libtiff's tiff2pdf, cairo, ReportLab, python-docx, LibreOffice's writer
# and pdfTeX make files; the documentation packages carry PDF manuals
# (text-heavy books, screenshots, figures); poppler-utils (pdfimages,
# pdfinfo) and mupdf-tools (mutool) are the peers compared and timed.
corpus_packages="
    auto-multiple-choice-doc-pdf
    c++-annotations-pdf
    docbook-xsl-doc-pdf
    freefem-doc
    ghostscript
    ghostscript-doc
    gri-pdf-doc
    groff-base
    imagemagick
    libreoffice-writer-nogui
    libtiff-tools
    live-manual-pdf
    mupdf-tools
    poppler-utils
    python-reportlab-doc
    python3-cairo
    python3-docx
    python3-img2pdf
    python3-pil
    python3-reportlab
    r-doc-pdf
    siscone-doc-pdf
    texlive-latex-base
    why3-doc-pdf
"

packages=""
locales=0
corpus=0
libraries=0
for group in "$@"; do
    case $group in
        cli) packages="$packages $cli_packages" ;;
        tests) packages="$packages $cli_packages $test_packages $package_packages" ;;
        package) packages="$packages $cli_packages $package_packages" ;;
        windows) packages="$packages $cli_packages $windows_packages"; locales=1 ;;
        windows-libs) packages="$packages $cli_packages $windows_packages"; locales=1; libraries=1 ;;
        fuzz) packages="$packages $cli_packages $fuzz_packages" ;;
        corpus) corpus=1 ;;
        *)
            echo "install-deps.sh: unknown group $group" \
                "(cli, tests, package, windows, windows-libs, fuzz, corpus)" >&2
            exit 2
            ;;
    esac
done

# The packages of the list $1 that are not installed.
missing_of() {
    missing=""
    for p in $1; do
        case " $missing " in *" $p "*) continue ;; esac
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
    done
    echo "$missing"
}
updated=0
missing=$(missing_of "$packages")
if [ -n "$missing" ]; then
    apt-get update -qq
    updated=1
    # shellcheck disable=SC2086  # package names are words
    apt-get install -y -qq $missing
fi
# The corpus's programs without what they only recommend (LibreOffice and
# TeX recommend some hundreds of MiB more).
if [ "$corpus" -eq 1 ]; then
    missing=$(missing_of "$corpus_packages")
    if [ -n "$missing" ]; then
        [ "$updated" -eq 1 ] || apt-get update -qq
        # shellcheck disable=SC2086  # package names are words
        apt-get install -y -qq --no-install-recommends $missing
    fi
fi

# The Japanese and English locales the window tests run under.
if [ "$locales" -eq 1 ]; then
    generate=0
    for entry in ja_JP en_US; do
        if ! locale -a 2>/dev/null | grep -qi "^$entry\\.utf-\\?8\$"; then
            sed -i "s/^# *\\($entry.UTF-8 UTF-8\\)/\\1/" /etc/locale.gen
            grep -q "^$entry.UTF-8 UTF-8" /etc/locale.gen || echo "$entry.UTF-8 UTF-8" >> /etc/locale.gen
            generate=1
        fi
    done
    [ "$generate" -eq 0 ] || locale-gen >/dev/null
fi

# The Windows build's libraries, once the packages they are built with are
# there; a user's run builds them itself, after its sudo run.
if [ "$libraries" -eq 1 ] && [ "$packages_only" -eq 0 ]; then
    "$here/build-mingw-libs.sh"
fi
