#!/usr/bin/python3
"""Makes the pictures and the PDF files of the corpus that Python libraries
write (scripts/make-corpus.sh calls it, one step at a time).

    corpus_make.py pictures DIR      source pictures of every kind (Pillow)
    corpus_make.py postscript DIR    PostScript programs drawing images
    corpus_make.py pillow PICS DIR   PDFs Pillow writes
    corpus_make.py cairo PICS DIR    PDFs cairo writes (python3-cairo)
    corpus_make.py reportlab PICS DIR  PDFs ReportLab writes
    corpus_make.py fodt PICS DIR     flat OpenDocument texts with pictures
    corpus_make.py docx PICS DIR     Word documents with pictures (python-docx)
    corpus_make.py tex PICS DIR      LaTeX sources that include pictures

Every picture is drawn from a fixed seed, so two runs make the same files.
A step whose library is missing exits with status 3 and one line saying so.
"""
import base64
import io
import os
import random
import sys


def need(module):
    """Imports module, or ends the step with status 3 naming it."""
    try:
        return __import__(module)
    except ImportError:
        print(f"corpus_make.py: no Python module {module}", file=sys.stderr)
        sys.exit(3)


def text_paragraphs(count, seed=7):
    """count paragraphs of made-up words, the same for every run."""
    words = ("image stream page object filter sample colour space mask "
             "width height decode predictor table reader writer the of and "
             "a to in is that for with as on by it this from at which be "
             "are or not an have was its can each one all more than only").split()
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        sentences = []
        for _ in range(rng.randint(4, 9)):
            n = rng.randint(6, 18)
            s = " ".join(rng.choice(words) for _ in range(n))
            sentences.append(s[0].upper() + s[1:] + ".")
        out.append(" ".join(sentences))
    return out


# ---- Pictures ---------------------------------------------------------------

def make_photo(Image, size, seed):
    """An RGB picture with gradients, discs and noise (compresses like a photo)."""
    w, h = size
    rng = random.Random(seed)
    img = Image.new("RGB", size)
    px = img.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255) // w, (y * 255) // h, ((x + y) * 127) // (w + h) + rng.randint(0, 40))
    from PIL import ImageDraw
    d = ImageDraw.Draw(img)
    for _ in range(12):
        cx, cy, r = rng.randint(0, w), rng.randint(0, h), rng.randint(w // 20, w // 5)
        d.ellipse((cx - r, cy - r, cx + r, cy + r),
                  fill=(rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255)))
    d.text((10, 10), "Vexlor corpus", fill=(255, 255, 255))
    return img


def make_bilevel(Image, size, seed):
    """A 1-bit picture like a scanned text page: lines of dark blocks."""
    from PIL import ImageDraw
    w, h = size
    rng = random.Random(seed)
    img = Image.new("1", size, 1)
    d = ImageDraw.Draw(img)
    y = h // 12
    while y < h - h // 12:
        x = w // 10
        while x < w - w // 10:
            n = rng.randint(w // 80, w // 20)
            d.rectangle((x, y, x + n, y + h // 80), fill=0)
            x += n + w // 120
        y += h // 40
    return img


def pictures(out):
    need("PIL")
    from PIL import Image
    os.makedirs(out, exist_ok=True)
    photo = make_photo(Image, (640, 480), 1)
    photo.save(f"{out}/photo.jpg", quality=85)
    photo.save(f"{out}/photo-progressive.jpg", quality=80, progressive=True)
    photo.save(f"{out}/photo.png")
    gray = photo.convert("L")
    gray.save(f"{out}/gray.jpg", quality=85)
    gray.save(f"{out}/gray.png")
    photo.convert("CMYK").save(f"{out}/cmyk.jpg", quality=85)
    # 16-bit gray: a smooth ramp whose low byte matters.
    g16 = Image.new("I", (300, 200))
    p = g16.load()
    for y in range(200):
        for x in range(300):
            p[x, y] = (x * 65535) // 299 ^ (y * 37)
    g16.convert("I;16").save(f"{out}/gray16.png")
    small = make_photo(Image, (160, 120), 2)
    alpha = small.convert("RGBA")
    a = Image.new("L", small.size)
    ap = a.load()
    for y in range(small.size[1]):
        for x in range(small.size[0]):
            ap[x, y] = min(255, (x * 3 + y * 2) % 256)
    alpha.putalpha(a)
    alpha.save(f"{out}/alpha.png")
    la = small.convert("L")
    la.putalpha(a)
    la.save(f"{out}/gray-alpha.png")
    pal = small.quantize(16)
    pal.save(f"{out}/palette.png")
    pal2 = small.quantize(2)
    pal2.save(f"{out}/palette-2.png")
    pal.save(f"{out}/palette-trns.png", transparency=0)
    scan = make_bilevel(Image, (1240, 1754), 3)
    scan.save(f"{out}/bilevel.png")
    scan.save(f"{out}/scan-g4.tif", compression="group4", dpi=(150, 150))
    scan.save(f"{out}/scan-g3.tif", compression="group3", dpi=(150, 150))
    photo.save(f"{out}/photo-lzw.tif", compression="tiff_lzw")
    photo.save(f"{out}/photo-zip.tif", compression="tiff_adobe_deflate")
    photo.save(f"{out}/photo-jpeg.tif", compression="jpeg")
    gray.save(f"{out}/gray-packbits.tif", compression="packbits")
    photo.convert("CMYK").save(f"{out}/cmyk.tif", compression="tiff_lzw")
    try:
        photo.save(f"{out}/photo.jp2")
        gray.save(f"{out}/gray.jp2")
    except (OSError, KeyError):
        print("corpus_make.py: Pillow writes no JPEG 2000 here", file=sys.stderr)
    photo.save(f"{out}/photo.ppm")


# ---- PostScript -------------------------------------------------------------

def ps_image(w, h, comps, bpc, data, matrix_size, at, op):
    """One image operator's lines: samples as hex, placed at `at`."""
    hexdata = data.hex()
    rows = [hexdata[i:i + 72] for i in range(0, len(hexdata), 72)]
    sx, sy = matrix_size
    lines = ["gsave", f"{at[0]} {at[1]} translate {sx} {sy} scale"]
    if op == "image":
        lines.append(f"{w} {h} {bpc} [{w} 0 0 -{h} 0 {h}] currentfile /ASCIIHexDecode filter image")
    elif op == "imagemask":
        lines.append(f"{w} {h} true [{w} 0 0 -{h} 0 {h}] currentfile /ASCIIHexDecode filter imagemask")
    else:
        lines.append(f"{w} {h} {bpc} [{w} 0 0 -{h} 0 {h}] currentfile /ASCIIHexDecode filter false {comps} colorimage")
    lines += rows
    lines += [">", "grestore"]
    return lines


def postscript(out):
    need("PIL")
    from PIL import Image
    os.makedirs(out, exist_ok=True)
    photo = make_photo(Image, (200, 150), 4)
    gray = photo.convert("L")
    cmyk = photo.convert("CMYK")
    mask = make_bilevel(Image, (200, 150), 5)
    # imagemask paints the 1 bits with true polarity: invert the white page.
    mask_bytes = bytes(255 - b for b in mask.tobytes())
    body = ["%!PS-Adobe-3.0", "%%Pages: 3", "%%EndComments",
            "%%Page: 1 1", "/Times-Roman findfont 14 scalefont setfont",
            "72 740 moveto (An RGB, a gray and a CMYK image) show"]
    body += ps_image(200, 150, 3, 8, photo.tobytes(), (200, 150), (72, 560), "colorimage")
    body += ps_image(200, 150, 1, 8, gray.tobytes(), (200, 150), (300, 560), "image")
    body += ps_image(200, 150, 4, 8, cmyk.tobytes(), (200, 150), (72, 380), "colorimage")
    body += ["showpage", "%%Page: 2 2", "0 0 0.6 setrgbcolor"]
    body += ps_image(200, 150, 1, 1, mask_bytes, (400, 300), (72, 300), "imagemask")
    body += ["showpage", "%%Page: 3 3", "/Times-Roman findfont 11 scalefont setfont"]
    y = 760
    for para in text_paragraphs(6, 11):
        for i in range(0, len(para), 90):
            body.append(f"72 {y} moveto ({para[i:i + 90]}) show")
            y -= 13
        y -= 6
    body += ps_image(200, 150, 3, 8, photo.tobytes(), (100, 75), (420, 80), "colorimage")
    body += ["showpage", "%%EOF"]
    with open(f"{out}/images.ps", "w") as f:
        f.write("\n".join(body) + "\n")


# ---- Pillow -----------------------------------------------------------------

def pillow(pics, out):
    need("PIL")
    from PIL import Image
    os.makedirs(out, exist_ok=True)
    for name, mode in (("photo.jpg", None), ("gray.png", None), ("bilevel.png", None),
                       ("palette.png", None), ("cmyk.jpg", None), ("photo.png", "CMYK")):
        img = Image.open(f"{pics}/{name}")
        if mode:
            img = img.convert(mode)
        base = os.path.splitext(name)[0] + (f"-{mode.lower()}" if mode else "")
        img.save(f"{out}/pillow-{base}.pdf", resolution=150)
    pages = [Image.open(f"{pics}/{n}").convert("RGB") for n in ("photo.png", "gray.png", "palette.png")]
    pages[0].save(f"{out}/pillow-book.pdf", save_all=True, append_images=pages[1:])


# ---- cairo ------------------------------------------------------------------

def cairo_pdfs(pics, out):
    cairo = need("cairo")
    os.makedirs(out, exist_ok=True)
    alpha = cairo.ImageSurface.create_from_png(f"{pics}/alpha.png")
    photo = cairo.ImageSurface.create_from_png(f"{pics}/photo.png")
    gray = cairo.ImageSurface.create_from_png(f"{pics}/gray-alpha.png")

    # Pictures with an alpha channel (soft masks), opaque ones, and scaled.
    s = cairo.PDFSurface(f"{out}/cairo-alpha.pdf", 595, 842)
    c = cairo.Context(s)
    c.set_source_rgb(0.9, 0.9, 0.6)
    c.paint()
    c.set_source_surface(alpha, 50, 50)
    c.paint()
    c.set_source_surface(gray, 300, 50)
    c.paint()
    c.save()
    c.translate(50, 300)
    c.scale(0.5, 0.5)
    c.set_source_surface(photo, 0, 0)
    c.paint()
    c.restore()
    c.show_page()
    # A second page: the picture painted through a gradient (a soft mask
    # made by cairo), and the alpha picture again.
    c.set_source_surface(photo, 20, 20)
    grad = cairo.LinearGradient(20, 0, 660, 0)
    grad.add_color_stop_rgba(0, 0, 0, 0, 1)
    grad.add_color_stop_rgba(1, 0, 0, 0, 0)
    c.mask(grad)
    c.set_source_surface(alpha, 200, 600)
    c.paint_with_alpha(0.5)
    s.finish()

    # Small pictures drawn many times (cairo writes small images inline).
    s = cairo.PDFSurface(f"{out}/cairo-small.pdf", 595, 842)
    c = cairo.Context(s)
    for i in range(6):
        tiny = cairo.ImageSurface(cairo.FORMAT_RGB24, 8 + i, 6 + i)
        t = cairo.Context(tiny)
        t.set_source_rgb(i / 6, 0.3, 1 - i / 6)
        t.paint()
        t.set_source_rgb(1, 1, 1)
        t.rectangle(1, 1, 3, 2)
        t.fill()
        tiny.flush()
        c.save()
        c.translate(40 + 80 * i, 100)
        c.scale(8, 8)
        c.set_source_surface(tiny, 0, 0)
        c.get_source().set_filter(cairo.FILTER_NEAREST)
        c.paint()
        c.restore()
    a8 = cairo.ImageSurface(cairo.FORMAT_A8, 64, 64)
    t = cairo.Context(a8)
    t.arc(32, 32, 28, 0, 6.3)
    t.fill()
    a8.flush()
    c.set_source_rgb(0.8, 0.1, 0.1)
    c.mask_surface(a8, 200, 400)
    s.finish()

    # A JPEG file's bytes given to cairo as the picture's data: copied as DCT.
    s = cairo.PDFSurface(f"{out}/cairo-jpeg.pdf", 595, 842)
    c = cairo.Context(s)
    img = cairo.ImageSurface.create_from_png(f"{pics}/photo.png")
    with open(f"{pics}/photo.jpg", "rb") as f:
        img.set_mime_data(cairo.MIME_TYPE_JPEG, f.read())
    c.scale(0.8, 0.8)
    c.set_source_surface(img, 20, 20)
    c.paint()
    s.finish()


# ---- ReportLab --------------------------------------------------------------

def reportlab_pdfs(pics, out):
    need("reportlab")
    from reportlab.pdfgen import canvas
    from reportlab.lib.pagesizes import A4
    from reportlab.lib.utils import ImageReader
    os.makedirs(out, exist_ok=True)

    c = canvas.Canvas(f"{out}/reportlab-images.pdf", pagesize=A4)
    c.drawString(72, 800, "JPEG, PNG, a masked PNG and inline images")
    c.drawImage(f"{pics}/photo.jpg", 72, 450, width=320, height=240)
    c.drawImage(f"{pics}/alpha.png", 72, 250, width=160, height=120, mask="auto")
    c.drawImage(f"{pics}/palette.png", 260, 250, width=160, height=120)
    c.drawImage(f"{pics}/gray.png", 72, 60, width=160, height=120)
    # A colour-key mask: white drawn transparent.
    c.drawImage(f"{pics}/gray.png", 260, 60, width=160, height=120, mask=[250, 255, 250, 255, 250, 255])
    c.showPage()
    c.drawInlineImage(f"{pics}/palette-2.png", 72, 600, width=80, height=60)
    c.drawInlineImage(f"{pics}/gray-alpha.png", 200, 600, width=80, height=60)
    c.drawImage(f"{pics}/photo.jpg", 72, 300, width=160, height=120)
    c.showPage()
    c.save()

    # A text-heavy book: 120 pages of paragraphs drawing two pictures.
    from reportlab.platypus import SimpleDocTemplate, Paragraph, Image as RLImage, PageBreak
    from reportlab.lib.styles import getSampleStyleSheet
    styles = getSampleStyleSheet()
    story = [Paragraph("A text-heavy book", styles["Title"]),
             RLImage(f"{pics}/photo.jpg", width=240, height=180)]
    for i, para in enumerate(text_paragraphs(900, 13)):
        if i % 40 == 0:
            story.append(Paragraph(f"Chapter {i // 40 + 1}", styles["Heading1"]))
        story.append(Paragraph(para, styles["BodyText"]))
        if i == 450:
            story.append(RLImage(f"{pics}/gray.png", width=240, height=180))
    SimpleDocTemplate(f"{out}/reportlab-text-book.pdf", pagesize=A4).build(story)


# ---- LibreOffice sources ----------------------------------------------------

def fodt_frame(name, data, mime, width_cm, height_cm, n):
    return (f'<draw:frame draw:name="Picture{n}" text:anchor-type="as-char" '
            f'svg:width="{width_cm}cm" svg:height="{height_cm}cm"><draw:image>'
            f'<office:binary-data>{base64.b64encode(data).decode()}</office:binary-data>'
            f'</draw:image></draw:frame>')


def fodt(pics, out):
    os.makedirs(out, exist_ok=True)
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
            'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
            'office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">'
            '<office:body><office:text>')
    tail = '</office:text></office:body></office:document>\n'

    def read(name):
        with open(f"{pics}/{name}", "rb") as f:
            return f.read()

    parts = [head, "<text:h>Pictures of several kinds</text:h>"]
    for n, (name, mime) in enumerate((("photo.jpg", "image/jpeg"), ("alpha.png", "image/png"),
                                      ("gray.png", "image/png"), ("palette.png", "image/png"),
                                      ("bilevel.png", "image/png"), ("cmyk.jpg", "image/jpeg"))):
        parts.append(f"<text:p>{name}: {fodt_frame(name, read(name), mime, 8, 6, n)}</text:p>")
    parts.append(tail)
    with open(f"{out}/writer-pictures.fodt", "w") as f:
        f.write("".join(parts))

    parts = [head, "<text:h>A long text with two pictures</text:h>"]
    for i, para in enumerate(text_paragraphs(700, 17)):
        parts.append(f"<text:p>{para}</text:p>")
        if i in (5, 400):
            parts.append(f"<text:p>{fodt_frame('p', read('photo.jpg' if i == 5 else 'gray.png'), '', 10, 7.5, i)}</text:p>")
    parts.append(tail)
    with open(f"{out}/writer-text-book.fodt", "w") as f:
        f.write("".join(parts))


def docx(pics, out):
    need("docx")
    from docx import Document
    from docx.shared import Cm
    os.makedirs(out, exist_ok=True)
    d = Document()
    d.add_heading("A Word document with pictures", 0)
    for name in ("photo.jpg", "alpha.png", "gray16.png", "palette-trns.png", "photo-progressive.jpg"):
        d.add_paragraph(name)
        d.add_picture(f"{pics}/{name}", width=Cm(8))
    for para in text_paragraphs(30, 19):
        d.add_paragraph(para)
    d.save(f"{out}/word-pictures.docx")


# ---- LaTeX sources ----------------------------------------------------------

def tex(pics, out):
    os.makedirs(out, exist_ok=True)
    paras = text_paragraphs(1000, 23)
    with open(f"{out}/pictures.tex", "w") as f:
        f.write("\\documentclass{article}\n\\usepackage{graphicx}\n\\begin{document}\n")
        f.write("Pictures of several kinds.\n\n")
        for name in ("photo.jpg", "gray.jpg", "cmyk.jpg", "photo.png", "alpha.png", "gray16.png",
                     "palette.png", "palette-trns.png", "bilevel.png", "gray-alpha.png"):
            f.write(f"\\includegraphics[width=6cm]{{{pics}/{name}}}\n\n")
        f.write("\\end{document}\n")
    with open(f"{out}/text-book.tex", "w") as f:
        f.write("\\documentclass{book}\n\\usepackage{graphicx}\n\\begin{document}\n")
        for i, para in enumerate(paras):
            if i % 50 == 0:
                f.write(f"\\chapter{{Chapter {i // 50 + 1}}}\n")
            f.write(para + "\n\n")
            if i in (3, 600):
                name = "photo.jpg" if i == 3 else "gray.png"
                f.write(f"\\includegraphics[width=8cm]{{{pics}/{name}}}\n\n")
        f.write("\\end{document}\n")


def main(argv):
    steps = {"pillow": pillow, "cairo": cairo_pdfs, "reportlab": reportlab_pdfs,
             "fodt": fodt, "docx": docx, "tex": tex}
    if len(argv) == 3 and argv[1] == "pictures":
        pictures(argv[2])
    elif len(argv) == 3 and argv[1] == "postscript":
        postscript(argv[2])
    elif len(argv) == 4 and argv[1] in steps:
        steps[argv[1]](argv[2], argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 64
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
