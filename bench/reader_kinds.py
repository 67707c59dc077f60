#!/usr/bin/python3
"""The big grey photograph of whole_conversion.py (1872 x 1575, 8-bit) stored in every kind
the readers take (interlaced GIF and PNG too), and its black-and-white twin (3744 x 3150)
as a 1-bit BMP, GIF and IMG;
for each, the system calls of a whole conversion (strace -f -c, in an empty folder and an
empty TMPDIR) and, with --instructions, the instructions of the conversion and of its
reader (callgrind, the decoding function with all it calls) beside Pillow's for the same
file where Pillow reads it. With a second binary, the outputs of both are compared byte
for byte.

    bench/reader_kinds.py [BINARY] [--against OTHER] [--instructions] [--only KIND ...]

BINARY defaults to build/release/kalmosa. Needs strace (and valgrind for --instructions).
"""
import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

WIDTH, HEIGHT = 1872, 1575


def byte_run_1(row):
    """ByteRun1 packets: runs of three or more as repeats, the rest as literals."""
    out, literal, i = bytearray(), bytearray(), 0
    while i < len(row):
        run = 1
        while i + run < len(row) and row[i + run] == row[i] and run < 128:
            run += 1
        if run >= 3:
            if literal:
                out += bytes([len(literal) - 1]) + literal
                literal = bytearray()
            out += bytes([257 - run, row[i]])
            i += run
            continue
        literal.append(row[i])
        i += 1
        if len(literal) == 128:
            out += bytes([127]) + literal
            literal = bytearray()
    if literal:
        out += bytes([len(literal) - 1]) + literal
    return bytes(out)


def save_iff(path, grey, compressed):
    """A chunky 256-grey picture (form PBM, 8 planes), rows uncompressed or ByteRun1."""
    width, height = grey.size
    data = grey.tobytes()

    def chunk(name, body):
        return name + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, 8, 0, 1 if compressed else 0, 0, 0, 1, 1, width, height)
    cmap = bytes(v for i in range(256) for v in (i, i, i))
    rows = [data[y * width:(y + 1) * width] for y in range(height)]
    body = b"".join(byte_run_1(r) for r in rows) if compressed else data
    form = b"PBM " + chunk(b"BMHD", bmhd) + chunk(b"CMAP", cmap) + chunk(b"BODY", body)
    with open(path, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(form)) + form)


def save_img(path, picture, planes):
    """A GEM image of 1 plane (set bits black) or 8 (a byte a pixel, taken as it stands):
    rows as bit strings, runs of equal bytes as solid runs where they are 0x00 or 0xFF."""
    width, height = picture.size
    if planes == 1:
        row_bytes = (width + 7) // 8
        data = bytes(b ^ 0xFF for b in picture.convert("1").tobytes())  # Pillow: set bit white
    else:
        row_bytes = width
        data = picture.tobytes()
    out = bytearray(struct.pack(">8H", 1, 8, planes, 1, 85, 85, width, height))
    for y in range(height):
        row = data[y * row_bytes:(y + 1) * row_bytes]
        i = 0
        while i < len(row):
            run = 1
            while i + run < len(row) and row[i + run] == row[i] and run < 127:
                run += 1
            if row[i] in (0, 0xFF) and run >= 2:
                out += bytes([(0x80 if row[i] else 0) | run])
                i += run
                continue
            n = min(255, len(row) - i)
            out += bytes([0x80, n]) + row[i:i + n]
            i += n
    with open(path, "wb") as f:
        f.write(out)


def save_cut(path, grey):
    width, height = grey.size
    data = grey.tobytes()
    out = bytearray(struct.pack("<HHH", width, height, 0))
    for y in range(height):
        row, record, i = data[y * width:(y + 1) * width], bytearray(), 0
        while i < width:
            run = 1
            while i + run < width and row[i + run] == row[i] and run < 127:
                run += 1
            if run >= 3:
                record += bytes([0x80 | run, row[i]])
                i += run
            else:
                n = 1
                while i + n < width and n < 127 and not (i + n + 2 < width and row[i + n] == row[i + n + 1] == row[i + n + 2]):
                    n += 1
                record += bytes([n]) + row[i:i + n]
                i += n
        record += b"\0"
        out += struct.pack("<H", len(record)) + record
    with open(path, "wb") as f:
        f.write(out)


def make_kinds(folder, only):
    grey = pictures.grey_photo(WIDTH, HEIGHT)
    bw = pictures.grey_photo(2 * WIDTH, 2 * HEIGHT, seed=2)
    makers = {
        "photo.gif": lambda p: pictures.save_grey_gif(p, WIDTH, HEIGHT),
        "inter.gif": lambda p: pictures.save_grey_gif(p, WIDTH, HEIGHT, interlace=True),
        "photo.png": lambda p: grey.save(p),
        "inter.png": lambda p: pictures.save_interlaced_png(p, grey),
        "photo.jpg": lambda p: grey.save(p, quality=90),
        "photo.pgm": lambda p: grey.save(p),
        "photo.ppm": lambda p: grey.convert("RGB").save(p),
        "photo.bmp": lambda p: grey.save(p),
        "photo.pcx": lambda p: grey.save(p),
        "photo.iff": lambda p: save_iff(p, grey, False),
        "packed.iff": lambda p: save_iff(p, grey, True),
        "photo.img": lambda p: save_img(p, grey, 8),
        "photo.tif": lambda p: grey.save(p),
        "lzw.tif": lambda p: grey.save(p, compression="tiff_lzw"),
        "photo.cut": lambda p: save_cut(p, grey),
        "bw.bmp": lambda p: bw.convert("1").save(p),
        "bw.gif": lambda p: pictures.save_bw_gif(p, 2 * WIDTH, 2 * HEIGHT),
        "bw.img": lambda p: save_img(p, bw, 1),
    }
    made = []
    for name, make in makers.items():
        if only and name not in only:
            continue
        make(os.path.join(folder, name))
        made.append(name)
    return made


def fresh(root, binary, name, source):
    """An empty folder with the picture linked in, and an empty TMPDIR."""
    work = tempfile.mkdtemp(dir=root)
    os.mkdir(os.path.join(work, "tmp"))
    os.mkdir(os.path.join(work, "run"))
    os.symlink(source, os.path.join(work, "run", name))
    env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"))
    for variable in ("TEXFONTS", "TEXINPUTS", "DIRPXL"):
        env.pop(variable, None)
    return work, os.path.join(work, "run"), env


def calls(root, binary, name, source):
    work, run, env = fresh(root, binary, name, source)
    summary = os.path.join(work, "strace.txt")
    done = subprocess.run(["strace", "-f", "-c", "-o", summary, binary, name], cwd=run, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = None
    with open(summary) as f:
        for line in f:
            if line.rstrip().endswith("total"):
                total = int(line.split()[3])
    shutil.rmtree(work)
    return total, done.returncode


def outputs(root, binary, name, source):
    """The digest of every output file, and of both console streams and the status."""
    work, run, env = fresh(root, binary, name, source)
    done = subprocess.run([binary, name], cwd=run, env=env, capture_output=True, stdin=subprocess.DEVNULL)
    digest = hashlib.sha256(done.stdout + b"\0" + done.stderr + b"\0" + str(done.returncode).encode())
    for file in sorted(os.listdir(run)):
        if file != name:
            with open(os.path.join(run, file), "rb") as f:
                digest.update(file.encode() + b"\0" + f.read())
    shutil.rmtree(work)
    return digest.hexdigest()


READER = {"gif": "gif", "png": "png", "jpg": "jpeg", "pgm": "pnm", "ppm": "pnm", "bmp": "bmp", "pcx": "pcx",
          "iff": "iff", "img": "img", "tif": "tiff", "cut": "cut"}
PILLOW = "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('L').tobytes()"
PILLOW_START = "import sys; from PIL import Image"


def callgrind(command, cwd, env, function=None):
    out = os.path.join(cwd, "callgrind.out")
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command], cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    total = re.search(r"Collected : (\d+)", done.stderr)
    if not total:
        return None, None
    part = None
    if function is not None:
        listing = subprocess.run(["callgrind_annotate", "--inclusive=yes", out], capture_output=True, text=True).stdout
        match = re.search(r"^\s*([\d,]+) .*kalmosa::" + function + r"\b", listing, re.M)
        part = int(match.group(1).replace(",", "")) if match else None
    os.remove(out)
    return int(total.group(1)), part


def instructions(root, binary, name, source):
    work, run, env = fresh(root, binary, name, source)
    extension = name.rsplit(".", 1)[1]
    whole, reader = callgrind([binary, name], run, env, "decode_" + READER[extension])
    peer = None
    if extension in ("png", "jpg", "pgm", "ppm", "bmp", "pcx", "tif", "gif"):
        theirs, _ = callgrind(["/usr/bin/python3", "-c", PILLOW, name], run, env)
        start, _ = callgrind(["/usr/bin/python3", "-c", PILLOW_START, name], run, env)
        if theirs is not None and start is not None:
            peer = theirs - start
    shutil.rmtree(work)
    return whole, reader, peer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default="build/release/kalmosa")
    parser.add_argument("--against", help="a second binary whose outputs must be the same")
    parser.add_argument("--instructions", action="store_true")
    parser.add_argument("--only", nargs="*", default=[])
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    root = tempfile.mkdtemp(prefix="kalmosa-kinds-")
    try:
        folder = os.path.join(root, "pictures")
        os.mkdir(folder)
        made = make_kinds(folder, args.only)

        def measure(name):
            source = os.path.join(folder, name)
            n, status = calls(root, binary, name, source)
            row = [name, n, status]
            if args.instructions:
                row += instructions(root, binary, name, source)
            if args.against:
                row.append(outputs(root, binary, name, source) == outputs(root, os.path.abspath(args.against), name, source))
            return row

        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            rows = list(pool.map(measure, made))
        head = f"{'picture':<12} {'calls':>6} {'exit':>4}"
        if args.instructions:
            head += f" {'instructions':>14} {'reader':>14} {'Pillow':>14} {'ratio':>6}"
        if args.against:
            head += "  outputs"
        print(head)
        for row in rows:
            line = f"{row[0]:<12} {row[1] if row[1] is not None else '-':>6} {row[2]:>4}"
            rest = row[3:]
            if args.instructions:
                whole, reader, peer = rest[:3]
                rest = rest[3:]
                shown = [f"{v:,}" if v is not None else "-" for v in (whole, reader, peer)]
                ratio = f"{reader / peer:6.2f}" if reader and peer else "     -"
                line += f" {shown[0]:>14} {shown[1]:>14} {shown[2]:>14} {ratio}"
            if args.against:
                line += "  same" if rest[0] else "  DIFFER"
            print(line)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
