#!/usr/bin/python3
"""Compares every image vexlor takes out of a PDF with what pdfimages takes
out of it (scripts/compare-peers.sh runs it over the corpus).

    compare_peers.py run [options] PDF...    compare, print the table
    compare_peers.py pixels A B              compare two picture files

run: every file is read by `vexlor -a --png --json` and by
`pdfimages -png -j -jp2` (and `pdfimages -list`), each into a fresh
folder. The images are matched by page and object number (by order on the
page for images without one, such as inline images); a JPEG or JPEG 2000
pair is compared by its bytes, any other pair, or a copied pair whose bytes
differ, by its decoded pixels. The table counts, per kind of image, the
pairs of the same bytes, of the same pixels, that differ, and the images
only one tool wrote; every difference is listed after it, but those that a
row of the known-differences table (--known, a TSV file) explains, which
are only counted.

    --vexlor PATH   the vexlor program (default: vexlor on PATH)
    --root DIR      file names are told relative to DIR (the corpus)
    --known FILE    the known differences (columns: what, kind, file glob,
                    detail glob, reason; what is differ, only-vexlor,
                    only-pdfimages or vexlor-failed; kind '*' matches any)
    --files-from F  also compare the files named in F, one a line
    --jobs N        files compared at once (default 4)
    --report FILE   also write every compared image as a TSV line
    --timeout S     seconds a tool may take on one file (default 300)

Exit status: 0 when every difference is a known one, 1 when some are not,
2 when the run could not be made (a tool missing), 64 for a usage error.

pixels: prints "same", or "differ: WHY" and exits 1; exit 2 when a file
cannot be read.
"""
import fnmatch
import glob
import json
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile

KINDS = ("jpeg", "jp2", "ccitt", "jbig2", "image", "stencil", "inline", "smask", "mask")
OUTCOMES = ("same-bytes", "same-pixels", "differ", "only-vexlor", "only-pdfimages")


# ---- Pixels -----------------------------------------------------------------

def png_rgb16(path):
    """The samples of a 16-bit RGB PNG file as bytes (big-endian, as the
    file has them), or None for any other file. Pillow reads such a file at
    8 bits, so it is unfiltered here."""
    import struct
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    if depth != 16 or colour != 2 or interlace != 0:
        return None
    at = 8
    chunks = []
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            chunks.append(data[at + 8:at + 8 + length])
        at += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    bpp = 6
    stride = width * bpp
    out = bytearray()
    prior = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += row
        prior = row
    return (width, height), bytes(out)


def load_pixels(path):
    """The picture at path as (kind, image): kind is 'gray', 'rgb', 'cmyk'
    or 'gray16' (a Pillow image of mode L, RGB, CMYK or I). Raises OSError
    when the file cannot be read as a picture."""
    from PIL import Image
    with Image.open(path) as img:
        img.load()
        mode = img.mode
        if mode in ("I;16", "I;16B", "I;16L", "I"):
            return "gray16", img.convert("I")
        if mode in ("1", "L"):
            return "gray", img.convert("L")
        if mode == "CMYK":
            # A CMYK JPEG is compared as it decodes, channel by channel.
            return "cmyk", img.copy()
        return "rgb", img.convert("RGB")


def compare_pixels(a_path, b_path):
    """None when the two pictures hold the same pixels, else why not: the
    sizes, the kinds, or how many samples differ and by how much (and
    whether one is the other inverted). A gray picture equals an RGB one
    whose three samples are each its gray; 8-bit samples equal 16-bit ones
    that are they times 257."""
    wide_a, wide_b = png_rgb16(a_path), png_rgb16(b_path)
    if wide_a and wide_b:
        if wide_a[0] != wide_b[0]:
            return f"size {wide_a[0][0]}x{wide_a[0][1]} against {wide_b[0][0]}x{wide_b[0][1]}"
        if wide_a[1] == wide_b[1]:
            return None
        va = [int.from_bytes(wide_a[1][i:i + 2], "big") for i in range(0, len(wide_a[1]), 2)]
        vb = [int.from_bytes(wide_b[1][i:i + 2], "big") for i in range(0, len(wide_b[1]), 2)]
        for x, y in ((va, vb), (vb, va)):
            if all(n % 257 == 0 for n in y):
                # One file's samples hold 8 bits (each 8-bit value times
                # 257): the same at 8 bits when each is within one step of
                # the other's; full-scale samples that wrapped round to 0
                # are counted.
                wrapped = sum(1 for m, n in zip(x, y) if m >= 65280 and n == 0)
                if all(abs(m - n) < 512 or (m >= 65280 and n == 0) for m, n in zip(x, y)):
                    return ("the same at 8 bits: one file's 16-bit samples are 8-bit ones times 257"
                            + (f", {wrapped} full-scale samples wrapped to 0" if wrapped else ""))
        return describe_difference(va, vb, 65535)
    ka, a = load_pixels(a_path)
    kb, b = load_pixels(b_path)
    if a.size != b.size:
        return f"size {a.size[0]}x{a.size[1]} against {b.size[0]}x{b.size[1]}"
    if ka != kb:
        pair = {ka, kb}
        if pair == {"gray", "rgb"}:
            a, b, ka, kb = a.convert("RGB"), b.convert("RGB"), "rgb", "rgb"
        elif pair == {"gray", "gray16"}:
            from PIL import Image
            wide, narrow = (a, b) if ka == "gray16" else (b, a)
            high = Image.frombytes("L", wide.size, bytes(v >> 8 for v in wide.getdata()))
            if high.tobytes() == narrow.tobytes():
                return "the same at 8 bits: the 16-bit file's high bytes are the 8-bit file's samples"
            return compare_pixels_at(high, narrow, "gray")
        else:
            return f"{ka} against {kb}"
    return compare_pixels_at(a, b, ka)


def compare_pixels_at(a, b, kind):
    """None when the images a and b (of the same size and kind) hold the
    same samples, else how many differ, by how much, or that one is the
    other inverted."""
    if a.tobytes() == b.tobytes():
        return None
    ka = kb = kind
    top = 65535 if ka == "gray16" else 255
    va = list(a.getdata()) if ka == "gray16" else a.tobytes()
    vb = list(b.getdata()) if kb == "gray16" else b.tobytes()
    return describe_difference(va, vb, top)


def describe_difference(va, vb, top):
    """How the samples va and vb differ: that one is the other inverted
    (each sample top less the other's), or how many differ and by how much."""
    count = 0
    largest = 0
    inverted = True
    for x, y in zip(va, vb):
        if x != y:
            count += 1
            largest = max(largest, abs(x - y))
        if x != top - y:
            inverted = False
    if inverted:
        return "one is the other inverted"
    return f"{count} of {len(va)} samples differ, by up to {largest}"


# ---- The peers' lists -------------------------------------------------------

def pdfimages_rows(listing):
    """The rows of `pdfimages -list`: dicts of page, num, type, width,
    height, color, bpc, enc, object (0 for an inline image)."""
    rows = []
    for line in listing.splitlines()[2:]:
        p = line.split()
        if len(p) < 11:
            continue
        try:
            obj = 0 if p[10] == "[inline]" else int(p[10])
            rows.append({"page": int(p[0]), "num": int(p[1]), "type": p[2], "width": int(p[3]),
                         "height": int(p[4]), "color": p[5], "bpc": p[7], "enc": p[8], "object": obj})
        except ValueError:
            continue
    return rows


def pdfimages_kind(row):
    if row["type"] in ("smask", "mask"):
        return row["type"]
    if row["object"] == 0:
        return "inline"
    if row["type"] == "stencil":
        return "stencil"
    if row["enc"] in ("jpx", "jp2"):
        return "jp2"
    if row["enc"] in ("jpeg", "ccitt", "jbig2"):
        return row["enc"]
    return "image"


def vexlor_kind(line):
    kind = line.get("kind") or ""
    return {"jpeg": "jpeg", "jpx": "jp2", "ccitt": "ccitt", "jbig2": "jbig2"}.get(kind, "image")


def run_tool(argv, timeout):
    """(exit status, standard output, standard error) of argv; status None
    when it ran out of time."""
    try:
        p = subprocess.run(argv, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return None, "", "timed out"


def compare_file(task):
    """Compares the images of one PDF; answers a list of result dicts
    (file, page, object, kind, outcome, detail) and the file's notes."""
    path, name, vexlor, timeout = task
    results = []
    notes = []
    scratch = tempfile.mkdtemp(prefix="vexlor-peers.")
    try:
        vdir = os.path.join(scratch, "v")
        pdir = os.path.join(scratch, "p")
        os.mkdir(pdir)
        status, out, err = run_tool([vexlor, "-a", "--png", "--separate-masks", "--json", "-q", "-j", "1",
                                     "-d", vdir, path],
                                    timeout)
        lines = []
        for text in out.splitlines():
            try:
                lines.append(json.loads(text))
            except ValueError:
                pass
        if status is None or status not in (0, 1, 2):
            notes.append(("vexlor-failed", f"exit status {status}: {err.strip()[:200]}"))
        status_l, listing, err_l = run_tool(["pdfimages", "-list", path], timeout)
        status_p, _, err_p = run_tool(["pdfimages", "-png", "-j", "-jp2", path, os.path.join(pdir, "img")],
                                      timeout)
        if status_l != 0:
            notes.append(("pdfimages-failed", f"exit status {status_l}: {err_l.strip()[:200]}"))
        rows = pdfimages_rows(listing)
        files = {}
        for f in os.listdir(pdir):
            stem, _, _ = f.rpartition(".")
            try:
                files[int(stem.rpartition("-")[2])] = os.path.join(pdir, f)
            except ValueError:
                pass

        written = [l for l in lines if l.get("outcome") == "written" and l.get("page")]
        failed_pages = {}
        for l in lines:
            if l.get("outcome") == "failed" and l.get("page") and l.get("code") != -40:
                failed_pages[l["page"]] = f"{l.get('reason')} (code {l.get('code')})"
        # A file that stopped before its pages has no page line (a file's
        # line has no page); a file whose every page draws no image has.
        file_failure = None
        if status == 2 and not any(l.get("page") for l in lines):
            said = [l.get("reason") for l in lines if l.get("reason")]
            file_failure = (said or err.strip().splitlines() or ["no reason"])[-1][:200]
            notes.append(("vexlor-failed", file_failure))

        # pdfimages' rows of images (not masks), by page and object; the
        # first row of each pair is the one compared, later draws of the
        # same image on the same page are repeats.
        # Masks: pdfimages lists an image's mask on the row after the
        # image's; vexlor, with --separate-masks, writes it as the file its
        # image's line names (mask-file). Those not matched are told below.
        pending = {}
        masks = {}
        for r in rows:
            if r["type"] in ("smask", "mask"):
                masks[r["num"]] = r
                continue
            pending.setdefault((r["page"], r["object"]), []).append(r)
        inline_by_page = {}
        for (page, obj), rs in pending.items():
            if obj == 0:
                inline_by_page.setdefault(page, []).extend(rs)
        repeats = 0
        for l in written:
            key = (l["page"], l.get("object") or 0)
            if key[1] == 0:
                rs = inline_by_page.get(key[0], [])
                r = rs.pop(0) if rs else None
                if r is not None:
                    pending[(key[0], 0)].remove(r)
            else:
                rs = pending.pop(key, [])
                r = rs[0] if rs else None
                repeats += max(0, len(rs) - 1)
                # The masks of the later draws are repeats as well.
                for later in rs[1:]:
                    if later["num"] + 1 in masks and masks[later["num"] + 1]["page"] == later["page"]:
                        del masks[later["num"] + 1]
                        repeats += 1
            vfile = l.get("output")
            if r is None:
                results.append(dict(page=key[0], object=key[1], kind=vexlor_kind(l), outcome="only-vexlor",
                                    detail=f"{l.get('width')}x{l.get('height')} {l.get('color')} "
                                           f"{l.get('filters')}"))
                continue
            kind = pdfimages_kind(r)
            # What pdfimages lists of the image leads every detail, so that
            # a known difference can name the images it is about.
            facts = f"{r['color']} {r['bpc']}-bit {r['enc']} ({l.get('color-space') or '?'})"
            pfile = files.get(r["num"])
            if pfile is None:
                results.append(dict(page=key[0], object=key[1], kind=kind, outcome="differ",
                                    detail=f"{facts}: pdfimages wrote no file for its image {r['num']}"))
                continue
            if vfile is None or not os.path.exists(vfile):
                results.append(dict(page=key[0], object=key[1], kind=kind, outcome="differ",
                                    detail=f"{facts}: vexlor's file {vfile} is missing"))
                continue
            outcome, detail = compare_pair(vfile, pfile)
            results.append(dict(page=key[0], object=key[1], kind=kind, outcome=outcome,
                                detail=f"{facts}: {detail} [{os.path.basename(vfile)} {os.path.basename(pfile)}]"
                                if detail else facts))
            m = masks.get(r["num"] + 1)
            vmask = l.get("mask-file")
            if m is not None and m["page"] == r["page"] and vmask:
                del masks[r["num"] + 1]
                mfacts = f"{m['color']} {m['bpc']}-bit {m['enc']} (mask of object {key[1]})"
                mfile = files.get(m["num"])
                if mfile is None or not os.path.exists(vmask):
                    results.append(dict(page=m["page"], object=m["object"], kind=m["type"], outcome="differ",
                                        detail=f"{mfacts}: a mask file is missing"))
                    continue
                outcome, detail = compare_pair(vmask, mfile)
                results.append(dict(page=m["page"], object=m["object"], kind=m["type"], outcome=outcome,
                                    detail=f"{mfacts}: {detail} [{os.path.basename(vmask)} {os.path.basename(mfile)}]"
                                    if detail else mfacts))
        for (page, obj), rs in pending.items():
            for r in rs:
                why = failed_pages.get(page) or file_failure or ""
                results.append(dict(page=page, object=obj, kind=pdfimages_kind(r), outcome="only-pdfimages",
                                    detail=f"{r['width']}x{r['height']} {r['color']} {r['bpc']}-bit {r['enc']}"
                                           + (f"; vexlor: {why}" if why else "")))
        for r in masks.values():
            results.append(dict(page=r["page"], object=r["object"], kind=r["type"], outcome="only-pdfimages",
                                detail=f"the mask of image {r['num'] - 1}, no mask file of vexlor's beside it"))
        if repeats:
            notes.append(("repeats", str(repeats)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for r in results:
        r["file"] = name
    return results, [(name, what, detail) for what, detail in notes]


def compare_pair(vfile, pfile):
    """('same-bytes' | 'same-pixels' | 'differ', detail) of vexlor's file
    and pdfimages' file of one image."""
    vext = os.path.splitext(vfile)[1].lower()
    pext = os.path.splitext(pfile)[1].lower()
    if vext in (".jpg", ".jp2") and pext in (".jpg", ".jp2"):
        with open(vfile, "rb") as a, open(pfile, "rb") as b:
            if a.read() == b.read():
                return "same-bytes", ""
    try:
        why = compare_pixels(vfile, pfile)
    except (OSError, ValueError, SyntaxError) as e:
        return "differ", f"unreadable: {e}"
    if why is None:
        return "same-pixels", ""
    return "differ", why


# ---- Known differences and the table ----------------------------------------

def read_known(path):
    rows = []
    if not path:
        return rows
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            p = line.rstrip("\n").split("\t")
            if len(p) >= 5:
                rows.append((p[0], p[1], p[2], p[3], p[4]))
    return rows


def known_reason(known, what, kind, name, detail):
    """The reason of the first known difference that explains this one:
    the same what, the same kind (or '*'), and globs that match the file's
    name and the difference's detail."""
    for w, k, g, d, reason in known:
        if (w == what and (k == "*" or k == kind) and fnmatch.fnmatchcase(name, g)
                and fnmatch.fnmatchcase(detail, d)):
            return reason
    return None


def run(args):
    vexlor = "vexlor"
    root = None
    known_path = None
    jobs = 4
    report = None
    timeout = 300
    files = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("--vexlor", "--root", "--known", "--jobs", "--report", "--timeout",
                 "--files-from") and i + 1 < len(args):
            v = args[i + 1]
            i += 2
            if a == "--vexlor":
                vexlor = v
            elif a == "--root":
                root = v
            elif a == "--known":
                known_path = v
            elif a == "--jobs":
                jobs = int(v)
            elif a == "--report":
                report = v
            elif a == "--files-from":
                with open(v, encoding="utf-8", errors="surrogateescape") as f:
                    files += [l.rstrip("\n") for l in f if l.strip()]
            else:
                timeout = int(v)
        elif a.startswith("--"):
            print(f"compare_peers.py: unknown option {a}", file=sys.stderr)
            return 64
        else:
            files.append(a)
            i += 1
    if not files:
        print(__doc__, file=sys.stderr)
        return 64
    for tool in (vexlor, "pdfimages"):
        if shutil.which(tool) is None:
            print(f"compare_peers.py: no {tool}", file=sys.stderr)
            return 2
    known = read_known(known_path)
    tasks = [(os.path.abspath(f), os.path.relpath(f, root) if root else f, vexlor, timeout) for f in files]
    results = []
    notes = []
    with multiprocessing.Pool(max(1, jobs)) as pool:
        for done, (r, n) in enumerate(pool.imap(compare_file, tasks), 1):
            results += r
            notes += n
            if sys.stderr.isatty():
                print(f"\r{done}/{len(tasks)} files", end="", file=sys.stderr, flush=True)
    if sys.stderr.isatty():
        print(file=sys.stderr)

    counts = {k: dict.fromkeys(OUTCOMES + ("known",), 0) for k in KINDS}
    unexplained = []
    for r in results:
        c = counts.setdefault(r["kind"], dict.fromkeys(OUTCOMES + ("known",), 0))
        c[r["outcome"]] += 1
        if r["outcome"] in ("differ", "only-vexlor", "only-pdfimages"):
            reason = known_reason(known, r["outcome"], r["kind"], r["file"], r["detail"])
            if reason is None:
                unexplained.append(r)
            else:
                c["known"] += 1
    failures = []
    for name, what, detail in notes:
        if what == "vexlor-failed" and known_reason(known, what, "*", name, detail) is None:
            failures.append((name, detail))

    print(f"{len(tasks)} files, {len(results)} images")
    print()
    print("| kind | same bytes | same pixels | differ | only in vexlor | only in pdfimages | of these known |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    total = dict.fromkeys(OUTCOMES + ("known",), 0)
    for k, c in counts.items():
        if not any(c.values()):
            continue
        for o in total:
            total[o] += c[o]
        print(f"| {k} | " + " | ".join(str(c[o]) for o in OUTCOMES + ("known",)) + " |")
    print("| all | " + " | ".join(str(total[o]) for o in OUTCOMES + ("known",)) + " |")
    repeats = sum(int(d) for _, w, d in notes if w == "repeats")
    if repeats:
        print(f"\npdfimages' further draws of an image already compared on its page: {repeats} (not compared)")
    for name, what, detail in notes:
        if what == "pdfimages-failed":
            print(f"pdfimages failed on {name}: {detail}")
    if unexplained or failures:
        print(f"\n{len(unexplained)} differences no row of the known differences explains:")
        for r in sorted(unexplained, key=lambda r: (r["file"], r["page"], r["object"])):
            print(f"{r['outcome']}\t{r['kind']}\t{r['file']}\tpage {r['page']}\tobject {r['object']}\t{r['detail']}")
        for name, detail in failures:
            print(f"vexlor-failed\t*\t{name}\t{detail}")
    if report:
        with open(report, "w", encoding="utf-8") as f:
            f.write("file\tpage\tobject\tkind\toutcome\tdetail\n")
            for r in results:
                f.write(f"{r['file']}\t{r['page']}\t{r['object']}\t{r['kind']}\t{r['outcome']}\t{r['detail']}\n")
    return 1 if unexplained or failures else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "run":
        return run(argv[2:])
    if len(argv) == 4 and argv[1] == "pixels":
        try:
            why = compare_pixels(argv[2], argv[3])
        except (OSError, ValueError, SyntaxError) as e:
            print(f"compare_peers.py: {e}", file=sys.stderr)
            return 2
        print("same" if why is None else f"differ: {why}")
        return 0 if why is None else 1
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
