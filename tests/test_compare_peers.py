#!/usr/bin/python3
"""The comparer of scripts/compare_peers.py on tiny pictures: what it counts
as the same pixels, how it tells a difference, how it reads pdfimages'
list, and which known difference explains which."""
import os
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import compare_peers  # noqa: E402
from PIL import Image  # noqa: E402


def png_rgb16(path, width, rows, filter_kind=0):
    """Writes a 16-bit RGB PNG file whose rows are lists of (r, g, b)
    samples, every row with the given filter (0 none, 1 sub)."""
    raw = b""
    for row in rows:
        line = b"".join(struct.pack(">HHH", *px) for px in row)
        if filter_kind == 1:
            line = bytes((line[i] - (line[i - 6] if i >= 6 else 0)) & 255 for i in range(len(line)))
        raw += bytes([filter_kind]) + line

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 16, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class PixelComparer(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def save(self, name, img):
        path = os.path.join(self.dir.name, name)
        img.save(path)
        return path

    def test_pairs(self):
        gray = Image.frombytes("L", (3, 2), bytes([0, 40, 80, 120, 200, 255]))
        changed = gray.copy()
        changed.putpixel((1, 1), 190)
        inverted = Image.frombytes("L", (3, 2), bytes(255 - v for v in gray.tobytes()))
        bilevel = Image.frombytes("1", (8, 1), bytes([0b10100000]))
        wide = Image.new("I", (3, 2))
        wide.putdata([v * 256 + 17 for v in gray.getdata()])
        wide_off = Image.new("I", (3, 2))
        wide_off.putdata([v * 256 + 17 + (256 if i == 2 else 0) for i, v in enumerate(gray.getdata())])
        cases = [
            ("the same gray", gray, gray.copy(), None),
            ("gray against the same gray as RGB", gray, gray.convert("RGB"), None),
            ("1-bit against the same 8-bit gray", bilevel, bilevel.convert("L"), None),
            ("one sample changed", gray, changed, "1 of 6 samples differ, by up to 10"),
            ("inverted", gray, inverted, "one is the other inverted"),
            ("another size", gray, gray.resize((2, 3)), "size 3x2 against 2x3"),
            ("16-bit whose high bytes are the 8-bit samples", wide.convert("I;16"), gray,
             "the same at 8 bits: the 16-bit file's high bytes are the 8-bit file's samples"),
            ("16-bit whose high bytes differ once", wide_off.convert("I;16"), gray,
             "1 of 6 samples differ, by up to 1"),
            ("16-bit against RGB", wide.convert("I;16"), gray.convert("RGB"), "gray16 against rgb"),
        ]
        for name, a, b, expected in cases:
            with self.subTest(name):
                pa = self.save(f"a-{len(name)}.png", a)
                pb = self.save(f"b-{len(name)}.png", b)
                self.assertEqual(compare_peers.compare_pixels(pa, pb), expected)

    def test_16_bit_rgb(self):
        rows = [[(0, 257, 65535), (1000, 2000, 3000)], [(40000, 50000, 60000), (12345, 23456, 34567)]]
        eight = [[tuple((v >> 8) * 257 for v in px) for px in row] for row in rows]
        wrapped = [row[:] for row in eight]
        wrapped[0][0] = (0, 257, 0)
        other = [row[:] for row in rows]
        other[1][1] = (12345, 23456, 34568)
        paths = {}
        for name, data, kind in (("rows", rows, 0), ("rows-sub", rows, 1), ("eight", eight, 0),
                                 ("wrapped", wrapped, 1), ("other", other, 0)):
            paths[name] = os.path.join(self.dir.name, name + ".png")
            png_rgb16(paths[name], 2, data, kind)
        cases = [
            ("the same samples, filtered otherwise", "rows", "rows-sub", None),
            ("8 bits times 257", "rows", "eight",
             "the same at 8 bits: one file's 16-bit samples are 8-bit ones times 257"),
            ("8 bits, a full-scale sample wrapped to 0", "rows", "wrapped",
             "the same at 8 bits: one file's 16-bit samples are 8-bit ones times 257, "
             "1 full-scale samples wrapped to 0"),
            ("one sample one step off", "rows", "other", "1 of 12 samples differ, by up to 1"),
        ]
        for name, a, b, expected in cases:
            with self.subTest(name):
                self.assertEqual(compare_peers.compare_pixels(paths[a], paths[b]), expected)

    def test_unreadable_file(self):
        path = os.path.join(self.dir.name, "not-a-picture.png")
        with open(path, "wb") as f:
            f.write(b"no picture")
        good = self.save("good.png", Image.new("L", (1, 1)))
        with self.assertRaises(OSError):
            compare_peers.compare_pixels(path, good)


class Listing(unittest.TestCase):
    def test_rows_and_kinds(self):
        listing = (
            "page   num  type   width height color comp bpc  enc interp  object ID x-ppi y-ppi size ratio\n"
            "--------------------------------------------------------------------------------------------\n"
            "   1     0 image     640   480  rgb     3   8  jpeg   no         3  0   144   144 30.2K 3.4%\n"
            "   1     1 smask     160   120  gray    1   8  image  no         4  0    72    72 1011B 5.3%\n"
            "   2     2 image     160   120  gray    1   8  image  no   [inline]     144   144    0B 0.0%\n"
            "   2     3 stencil   200   150  -       1   1  ccitt  no        12  0    36    36  10B 0.1%\n"
            "   3     4 image     640   480  rgb     3   8  jpx    no         7  0    96    96  166K  18%\n"
            "Syntax Error: a line that is no row\n")
        rows = compare_peers.pdfimages_rows(listing)
        self.assertEqual([(r["page"], r["num"], r["object"]) for r in rows], [(1, 0, 3), (1, 1, 4), (2, 2, 0), (2, 3, 12), (3, 4, 7)])
        self.assertEqual([compare_peers.pdfimages_kind(r) for r in rows], ["jpeg", "smask", "inline", "stencil", "jp2"])

    def test_known_differences(self):
        known = [("differ", "stencil", "*", "*inverted*", "masks"),
                 ("only-vexlor", "*", "pillow/*.pdf", "*", "palettes")]
        cases = [
            ("differ", "stencil", "a.pdf", "- 1-bit image: one is the other inverted", "masks"),
            ("differ", "image", "a.pdf", "- 1-bit image: one is the other inverted", None),
            ("only-vexlor", "jpeg", "pillow/b.pdf", "", "palettes"),
            ("only-vexlor", "jpeg", "img2pdf/b.pdf", "", None),
            ("only-pdfimages", "stencil", "a.pdf", "inverted", None),
        ]
        for what, kind, name, detail, expected in cases:
            with self.subTest(f"{what} {kind} {name}"):
                self.assertEqual(compare_peers.known_reason(known, what, kind, name, detail), expected)


if __name__ == "__main__":
    unittest.main()
