#!/bin/sh
# Gathers a corpus of real PDF files, made by the programs Debian ships or
# carried by its documentation packages, for the comparison with pdfimages
# (scripts/compare-peers.sh) and the corpus speed figure (scripts/bench.sh
# --corpus). The corpus lives outside the clone and is never committed.
#
#   scripts/make-corpus.sh [--force] [--list] [DIR]
#     DIR      where the corpus goes (default
#              ${XDG_CACHE_HOME:-$HOME/.cache}/vexlor-corpus)
#     --force  make every group again (otherwise a group whose folder holds
#              a finished mark is kept as it is)
#     --list   print the corpus's PDF files, one a line, and make nothing
#
# One folder a group, each made by one program:
#   gs/         Ghostscript: ps2pdf of PostScript that draws RGB, gray, CMYK
#               and stencil images, with its automatic and its forced Flate
#               filters and at /screen settings; ps2pdf of manual pages (text
#               only); pdfwrite of a documentation PDF; the pdfimage8/24
#               devices (a page as one image)
#   raster/     pictures rendered by Ghostscript's image devices (png16m,
#               pnggray, pngmono, jpeg, jpeggray, tiffg4, tifflzw, tiff24nc)
#               from corpus pages, put into PDF by img2pdf and tiff2pdf
#   imagemagick/ convert with -compress JPEG, Zip, LZW, Fax, Group4, RLE and
#               None, and a picture with an alpha channel
#   img2pdf/    img2pdf of JPEG, JPEG 2000, PNG (palette, 16-bit, 1-bit) and
#               group 4 TIFF files
#   pillow/     Pillow's PDF writer
#   tiff2pdf/   libtiff's tiff2pdf of fax, LZW, Zip, JPEG, PackBits and CMYK
#               TIFF files
#   cairo/      python3-cairo: soft masks, a gradient mask, small images, A8
#               masks, a JPEG passed through
#   reportlab/  python3-reportlab: JPEG, PNG with alpha and colour-key masks,
#               inline images, and an 80-page text book drawing two pictures
#   libreoffice/ soffice --convert-to pdf of flat OpenDocument texts with
#               embedded pictures (one a long text) and of a Word document
#               made by python-docx
#   pdftex/     pdflatex of documents that \includegraphics PNG and JPEG
#               files, one a long book
#   docs/       the PDFs of Debian's documentation packages (installed by
#               scripts/install-deps.sh corpus), unpacked where gzipped
#
# A program that is missing leaves its group out with a line that says so;
# scripts/install-deps.sh corpus installs them all. Every program runs
# under a time limit; a group that fails leaves no finished mark, so the
# next run tries it again.
set -u

here=$(cd "$(dirname "$0")/.." && pwd)
force=0
list=0
dir=
while [ $# -gt 0 ]; do
    case "$1" in
    --force) force=1; shift ;;
    --list) list=1; shift ;;
    -h|--help) sed -n '2,/^$/p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "make-corpus.sh: unknown option $1" >&2; exit 64 ;;
    *) dir=$1; shift ;;
    esac
done
[ -n "$dir" ] || dir="${XDG_CACHE_HOME:-$HOME/.cache}/vexlor-corpus"

if [ "$list" = 1 ]; then
    [ -d "$dir" ] || { echo "make-corpus.sh: no corpus in $dir" >&2; exit 2; }
    find "$dir" -path "$dir/.work" -prune -o -type f -name '*.pdf' -print | LC_ALL=C sort
    exit 0
fi

mkdir -p "$dir" || exit 2
dir=$(cd "$dir" && pwd)
work="$dir/.work"
pics="$work/pictures"
mkdir -p "$work"

# Debian's own Python, which has the python3-* modules (another python3 on
# PATH may not).
py=/usr/bin/python3
[ -x "$py" ] || py=python3
maker="$here/scripts/corpus_make.py"
have() { command -v "$1" >/dev/null 2>&1; }
# Runs a command under a time limit, its chatter into the group's log.
run() { timeout 300 "$@" >>"$log" 2>&1; }
made=0
skipped=""

# Starts group $1: answers false when it is finished already; else empties
# its folder and points $out and $log at it.
begin() {
    group=$1
    out="$dir/$group"
    log="$work/$group.log"
    if [ "$force" = 0 ] && [ -f "$out/.finished" ]; then
        return 1
    fi
    rm -rf "$out"
    mkdir -p "$out"
    : >"$log"
    echo "make-corpus.sh: making $group ..." >&2
    return 0
}
# Ends the group: marks it finished when it made at least one PDF.
finish() {
    count=$(find "$out" -name '*.pdf' | wc -l)
    if [ "$count" -gt 0 ]; then
        touch "$out/.finished"
        made=$((made + count))
        echo "make-corpus.sh: $group: $count files" >&2
    else
        echo "make-corpus.sh: $group made no file (see $log)" >&2
    fi
}
# Leaves group $1 out because the program $2 (of package $3) is missing.
missing() {
    echo "make-corpus.sh: leaving out $1: no $2 (Debian package $3)" >&2
    skipped="$skipped $1"
}

# ---- Source pictures --------------------------------------------------------
if [ "$force" = 1 ] || [ ! -f "$pics/.finished" ]; then
    rm -rf "$pics"
    if "$py" "$maker" pictures "$pics" && "$py" "$maker" postscript "$work/ps"; then
        touch "$pics/.finished"
    else
        echo "make-corpus.sh: the source pictures need Pillow (python3-pil)" >&2
        exit 2
    fi
fi

# ---- Python writers ---------------------------------------------------------
for step in pillow cairo reportlab; do
    if begin "$step"; then
        if run "$py" "$maker" "$step" "$pics" "$out"; then :; else
            [ $? = 3 ] && missing "$step" "Python module" "python3-$step"
        fi
        finish
    fi
done

# ---- img2pdf ----------------------------------------------------------------
if [ -x /usr/bin/img2pdf ] || have img2pdf; then
    img2pdf="img2pdf"
elif "$py" -c 'import img2pdf' 2>/dev/null; then
    img2pdf="$py -m img2pdf"
else
    img2pdf=""
fi
if begin img2pdf; then
    if [ -z "$img2pdf" ]; then
        missing img2pdf img2pdf python3-img2pdf
    else
        for p in photo.jpg gray.jpg cmyk.jpg photo-progressive.jpg photo.jp2 gray.jp2 photo.png \
            gray.png gray16.png palette.png palette-2.png bilevel.png scan-g4.tif; do
            [ -f "$pics/$p" ] || continue
            # shellcheck disable=SC2086
            run $img2pdf "$pics/$p" -o "$out/img2pdf-${p%.*}-${p##*.}.pdf"
        done
        # shellcheck disable=SC2086
        run $img2pdf "$pics/photo.jpg" "$pics/gray.png" "$pics/palette.png" "$pics/scan-g4.tif" \
            -o "$out/img2pdf-book.pdf"
    fi
    finish
fi

# ---- tiff2pdf ---------------------------------------------------------------
if begin tiff2pdf; then
    if ! have tiff2pdf; then
        missing tiff2pdf tiff2pdf libtiff-tools
    else
        for t in scan-g4 scan-g3 photo-lzw photo-zip photo-jpeg gray-packbits cmyk; do
            run tiff2pdf -o "$out/tiff2pdf-$t.pdf" "$pics/$t.tif"
        done
        run tiff2pdf -z -o "$out/tiff2pdf-photo-lzw-to-zip.pdf" "$pics/photo-lzw.tif"
        run tiff2pdf -j -q 80 -o "$out/tiff2pdf-photo-zip-to-jpeg.pdf" "$pics/photo-zip.tif"
    fi
    finish
fi

# ---- ImageMagick ------------------------------------------------------------
# Debian's ImageMagick policy refuses its PDF coder by name; the PDF/A coder
# is the same writer (with PDF/A's metadata) and is allowed.
if begin imagemagick; then
    convert=""
    for c in /usr/bin/convert-im6.q16 /usr/bin/convert; do
        [ -x "$c" ] && { convert=$c; break; }
    done
    [ -n "$convert" ] || { have convert && convert=convert; }
    if [ -z "$convert" ]; then
        missing imagemagick convert imagemagick
    else
        for c in JPEG Zip LZW RLE None; do
            lc=$(echo "$c" | tr '[:upper:]' '[:lower:]')
            run "$convert" "$pics/photo.png" -compress "$c" "PDFA:$out/im-photo-$lc.pdf"
            run "$convert" "$pics/gray.png" -compress "$c" "PDFA:$out/im-gray-$lc.pdf"
        done
        for c in Fax Group4 Zip RLE; do
            lc=$(echo "$c" | tr '[:upper:]' '[:lower:]')
            run "$convert" "$pics/bilevel.png" -compress "$c" "PDFA:$out/im-bilevel-$lc.pdf"
        done
        run "$convert" "$pics/alpha.png" -compress Zip "PDFA:$out/im-alpha-zip.pdf"
        run "$convert" "$pics/palette.png" -compress Zip "PDFA:$out/im-palette-zip.pdf"
        run "$convert" "$pics/cmyk.jpg" -compress JPEG "PDFA:$out/im-cmyk-jpeg.pdf"
        run "$convert" "$pics/photo.png" "$pics/gray.png" "$pics/bilevel.png" -compress Zip \
            "PDFA:$out/im-book-zip.pdf"
    fi
    finish
fi

# ---- Ghostscript ------------------------------------------------------------
if begin gs; then
    if ! have gs; then
        missing gs gs ghostscript
    else
        ps="$work/ps/images.ps"
        run gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$out/gs-images-auto.pdf" "$ps"
        run gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite \
            -dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode \
            -dAutoFilterGrayImages=false -dGrayImageFilter=/FlateEncode \
            -o "$out/gs-images-flate.pdf" "$ps"
        run gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite \
            -dAutoFilterColorImages=false -dColorImageFilter=/DCTEncode \
            -dAutoFilterGrayImages=false -dGrayImageFilter=/DCTEncode \
            -sColorConversionStrategy=LeaveColorUnchanged \
            -o "$out/gs-images-dct.pdf" "$ps"
        run gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dPDFSETTINGS=/screen \
            -o "$out/gs-images-screen.pdf" "$ps"
        run gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompatibilityLevel=1.4 \
            -dEncodeColorImages=true -dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode \
            -o "$out/gs-images-14.pdf" "$ps"
        # Manual pages: text only, many pages.
        for m in bash gs groff make tar find; do
            page=/usr/share/man/man1/$m.1.gz
            [ -f "$page" ] || continue
            zcat "$page" | groff -man -Tps 2>>"$log" >"$work/$m.ps" &&
                run gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$out/gs-man-$m.pdf" "$work/$m.ps"
        done
        # A documentation PDF written again by pdfwrite.
        guide=/usr/share/doc/python-reportlab-doc/reportlab-userguide.pdf
        [ -f "$guide" ] && run gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite \
            -o "$out/gs-reportlab-userguide.pdf" "$guide"
        # Pages as one image each.
        for dev in pdfimage8 pdfimage24; do
            run gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=$dev -r100 -o "$out/gs-$dev.pdf" \
                "$out/gs-images-auto.pdf"
        done
    fi
    finish
fi

# ---- Pictures rendered by Ghostscript's image devices ------------------------
if begin raster; then
    src="$dir/gs/gs-images-auto.pdf"
    if ! have gs || [ ! -f "$src" ]; then
        missing raster gs ghostscript
    else
        r="$work/raster"
        rm -rf "$r" && mkdir -p "$r"
        for dev in png16m pnggray pngmono jpeg jpeggray tiffg4 tifflzw tiff24nc tiffgray tiffpack; do
            case $dev in tiff*) ext=tif ;; png*) ext=png ;; *) ext=jpg ;; esac
            run gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=$dev -r120 -dFirstPage=1 -dLastPage=2 \
                -o "$r/$dev-%d.$ext" "$src"
        done
        if [ -n "$img2pdf" ]; then
            for f in "$r"/*.png "$r"/*.jpg "$r"/tiffg4-*.tif; do
                [ -f "$f" ] || continue
                b=$(basename "$f")
                # shellcheck disable=SC2086
                run $img2pdf "$f" -o "$out/img2pdf-gs-${b%.*}.pdf"
            done
        fi
        if have tiff2pdf; then
            for f in "$r"/*.tif; do
                b=$(basename "$f")
                run tiff2pdf -o "$out/tiff2pdf-gs-${b%.*}.pdf" "$f"
            done
        fi
    fi
    finish
fi

# ---- LibreOffice ------------------------------------------------------------
if begin libreoffice; then
    if ! have soffice; then
        missing libreoffice soffice libreoffice-writer-nogui
    else
        src="$work/office"
        rm -rf "$src"
        "$py" "$maker" fodt "$pics" "$src" >>"$log" 2>&1
        "$py" "$maker" docx "$pics" "$src" >>"$log" 2>&1 ||
            echo "make-corpus.sh: no Word document: no python-docx (python3-docx)" >&2
        # A profile of its own, so that a running LibreOffice of the user's
        # is neither used nor changed.
        run soffice -env:UserInstallation="file://$work/office-profile" --headless --norestore \
            --convert-to pdf --outdir "$out" "$src"/*
    fi
    finish
fi

# ---- pdfTeX -----------------------------------------------------------------
if begin pdftex; then
    if ! have pdflatex; then
        missing pdftex pdflatex texlive-latex-base
    else
        src="$work/tex"
        rm -rf "$src"
        "$py" "$maker" tex "$pics" "$src" >>"$log" 2>&1
        for t in "$src"/*.tex; do
            (cd "$src" && run pdflatex -interaction=nonstopmode -halt-on-error "$(basename "$t")")
            b=$(basename "$t" .tex)
            [ -f "$src/$b.pdf" ] && mv "$src/$b.pdf" "$out/pdftex-$b.pdf"
        done
    fi
    finish
fi

# ---- Documentation packages -------------------------------------------------
# The packages of scripts/install-deps.sh's corpus group, and any other
# installed documentation that carries PDFs: every PDF below /usr/share/doc
# (gzipped ones unpacked), one copy of each.
if begin docs; then
    find /usr/share/doc /usr/share/R/doc -type f \( -name '*.pdf' -o -name '*.pdf.gz' \) 2>/dev/null |
        LC_ALL=C sort | while IFS= read -r f; do
            name=$(printf '%s' "$f" | sed 's|^/usr/share/||; s|\.gz$||; s|/|_|g')
            case $f in
            *.gz) zcat "$f" >"$out/$name" 2>>"$log" || rm -f "$out/$name" ;;
            *) cp "$f" "$out/$name" ;;
            esac
        done
    # An empty file (one package ships one) is no PDF to compare.
    find "$out" -name '*.pdf' -size 0 -delete
    # The same file shipped twice (a package's doc folder and its links)
    # is kept once.
    if have sha256sum; then
        (cd "$out" && sha256sum -- *.pdf 2>/dev/null | sort | awk 'seen[$1]++ { print $2 }' | xargs -r rm -f --)
    fi
    finish
fi

total=$(find "$dir" -path "$work" -prune -o -type f -name '*.pdf' -print | wc -l)
echo "make-corpus.sh: $total PDF files in $dir ($made made now)" >&2
[ -z "$skipped" ] || echo "make-corpus.sh: left out:$skipped (scripts/install-deps.sh corpus installs what they need)" >&2
exit 0
