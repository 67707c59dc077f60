"""Deterministic test pictures for the whole-conversion benchmark and the output comparison.

A photograph-like grey picture: smooth shapes from coarse random fields scaled up, finer
detail on top, a little grain; the same seed always gives the same bytes. Pillow and
netpbm write the common formats and the planar ILBM; the small writers below write GEM
IMG (8 planes, or 1 for black and white) and CUT: netpbm writes neither an 8-plane IMG nor
a CUT, and its 1-plane IMG writer miscounts bit strings longer than 255 bytes.
"""
import collections
import io
import os
import random
import re
import subprocess

from PIL import Image, ImageFilter


def _field(rng, size, cells):
    w, h = cells
    small = Image.frombytes("L", (w, h), rng.randbytes(w * h))
    return small.resize(size, Image.BICUBIC)


def grey_photo(width, height, seed=1, colours=256):
    rng = random.Random(seed)
    size = (width, height)
    coarse = _field(rng, size, (max(2, width // 150), max(2, height // 150)))
    medium = _field(rng, size, (max(2, width // 24), max(2, height // 24)))
    grain = Image.frombytes("L", size, rng.randbytes(width * height)).filter(ImageFilter.BoxBlur(1))
    light = Image.linear_gradient("L").rotate(30).resize(size)
    picture = Image.blend(coarse, medium, 0.35)
    picture = Image.blend(picture, light, 0.3)
    picture = Image.blend(picture, grain, 0.12)
    if colours < 256:
        step = 256 // colours
        picture = picture.point(lambda v: (v // step) * step)
    return picture


def colour_photo(width, height, seed=1):
    """Three photograph-like fields as red, green and blue."""
    return Image.merge("RGB", [grey_photo(width, height, seed + k) for k in range(3)])


def save_interlaced_png(path, picture, alpha=None):
    """Pillow writes no interlaced PNG; netpbm does. `alpha`, a grey picture, becomes its alpha."""
    portable = io.BytesIO()
    picture.save(portable, format="PPM")  # a grey picture becomes a PGM
    options = ["-interlace"]
    if alpha is not None:
        mask = path + ".alpha.pgm"
        alpha.save(mask)
        options.append(f"-alpha={mask}")
    with open(path, "wb") as out:
        subprocess.run(["pnmtopng", *options], input=portable.getvalue(), stdout=out, stderr=subprocess.DEVNULL,
                       check=True)
    if alpha is not None:
        os.remove(mask)


def transparent_border(width, height, border=40, seed=1):
    """An alpha picture: 0 (transparent) in a border and in a disc, a ramp of partial alpha
    inside the border, opaque elsewhere."""
    rng = random.Random(seed)
    alpha = Image.new("L", (width, height), 255)
    ramp = Image.linear_gradient("L").resize((width - 2 * border, border))
    alpha.paste(ramp, (border, border))
    alpha.paste(0, (0, 0, width, border))
    alpha.paste(0, (0, height - border, width, height))
    alpha.paste(0, (0, 0, border, height))
    alpha.paste(0, (width - border, 0, width, height))
    # A hole that does not lie on whole blocks of a reduction.
    x, y = rng.randrange(border + 7, width // 2), rng.randrange(2 * border + 3, height // 2)
    alpha.paste(0, (x, y, x + width // 5 + 1, y + height // 4 + 1))
    return alpha


def save_grey_gif(path, width, height, seed=1, colours=256, interlace=False):
    picture = grey_photo(width, height, seed, colours)
    bits = max(1, (colours - 1).bit_length())
    palette = []
    for i in range(1 << bits):
        v = min(255, i * 255 // max(1, colours - 1))
        palette += [v, v, v]
    step = 256 // colours
    indexed = picture.point(lambda v: min(colours - 1, v // step)).convert("P")
    indexed.putpalette(palette)
    indexed.save(path, interlace=interlace, optimize=False, bits=bits)


def save_bw_gif(path, width, height, seed=2):
    # Error diffusion; netpbm writes the two-colour table that makes the codes 1 bit wide
    # (Pillow's smallest table has four colours).
    dots = grey_photo(width, height, seed).convert("1")
    portable = io.BytesIO()
    dots.save(portable, format="PPM")
    with open(path, "wb") as out:
        subprocess.run(["pamtogif"], input=portable.getvalue(), stdout=out, stderr=subprocess.DEVNULL, check=True)


# Runs of three or more equal bytes, up to `longest`.
def _runs(row, longest):
    return re.finditer(rb"(.)\1{2,%d}" % (longest - 1), row, re.S)


def _packets(row, longest, literal, repeat):
    """Splits a row into literal stretches and runs, each written by its own callback."""
    out = bytearray()
    at = 0
    for match in _runs(row, longest):
        if match.start() > at:
            out += literal(row[at:match.start()])
        out += repeat(match.end() - match.start(), row[match.start()])
        at = match.end()
    if at < len(row):
        out += literal(row[at:])
    return bytes(out)


def _chunks(data, size):
    return [data[k:k + size] for k in range(0, len(data), size)]


def save_iff(path, picture, compressed=True):
    """An 8-bit grey picture as a planar ILBM, the form paint programs write: netpbm's
    encoder, eight bit planes, a grey colour map, each plane's row ByteRun1-compressed
    separately (or stored plain)."""
    portable = io.BytesIO()
    picture.save(portable, format="PPM")  # a grey picture becomes a PGM
    options = ["-maxplanes", "8"] + ([] if compressed else ["-nocompress"])
    with open(path, "wb") as out:
        subprocess.run(["ppmtoilbm", *options], input=portable.getvalue(), stdout=out, stderr=subprocess.DEVNULL,
                       check=True)


def save_img(path, picture):
    """A grey picture as a GEM IMG file of 8 planes (a byte a pixel), a black-and-white one
    as a file of 1 plane: the bytes of each row as they are, in bit strings and solid runs
    of 0 and 255. A set bit is black in GEM images, so the samples are stored inverted (and
    the bits beyond the width of a 1-plane row are white)."""
    width, height = picture.size
    planes = 1 if picture.mode == "1" else 8
    row_bytes = (planes * width + 7) // 8
    pixels = bytearray(255 - v for v in picture.tobytes())  # Pillow's set bit is white
    if planes == 1 and width % 8:
        for y in range(height):
            pixels[(y + 1) * row_bytes - 1] &= 0xFF << (8 - width % 8) & 0xFF

    def literal(part):
        return b"".join(b"\x80" + bytes([len(c)]) + c for c in _chunks(part, 255))

    def repeat(count, value):
        if value not in (0, 255):
            return literal(bytes([value]) * count)
        return bytes([(0x80 if value == 255 else 0) | count])

    header = b"".join(v.to_bytes(2, "big") for v in (1, 8, planes, 1, 85, 85, width, height))
    rows = b"".join(_packets(bytes(pixels[y * row_bytes:(y + 1) * row_bytes]), 127, literal, repeat)
                    for y in range(height))
    with open(path, "wb") as f:
        f.write(header + rows)


def save_cut(path, picture):
    """An 8-bit grey picture as a CUT file: every row one record of repeat packets for runs
    of three or more equal samples and literal packets between them, closed by a 0 byte."""
    width, height = picture.size
    pixels = picture.tobytes()

    def literal(part):
        return b"".join(bytes([len(c)]) + c for c in _chunks(part, 127))

    def repeat(count, value):
        return bytes([0x80 | count, value])

    data = bytearray(width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\0\0")
    for y in range(height):
        record = _packets(pixels[y * width:(y + 1) * width], 127, literal, repeat) + b"\0"
        data += len(record).to_bytes(2, "little") + record
    with open(path, "wb") as f:
        f.write(data)


# The big grey picture (the largest that fits 26 fonts at 2 x 2 cells and 300 dpi) and the
# black-and-white one, in every format the converter reads, and in the layouts of a format
# that its reader takes another way (interlaced, LZW, plain rows, one plane).
GREY_SIZE = (1872, 1575)
BW_SIZE = (3744, 3150)
Kind = collections.namedtuple("Kind", "name label")
KINDS = [Kind("photo.gif", "GIF"), Kind("inter.gif", "GIF intl"), Kind("photo.png", "PNG"),
         Kind("inter.png", "PNG intl"), Kind("photo.jpg", "JPEG"), Kind("photo.pgm", "PGM"),
         Kind("photo.ppm", "PPM"), Kind("photo.bmp", "BMP 8-bit"), Kind("photo.pcx", "PCX"),
         Kind("photo.lbm", "IFF"), Kind("plain.lbm", "IFF plain"), Kind("photo.img", "IMG"),
         Kind("photo.tif", "TIFF"), Kind("lzw.tif", "TIFF LZW"), Kind("photo.cut", "CUT"),
         Kind("bw.gif", "GIF b/w"), Kind("bw.bmp", "BMP b/w"), Kind("bw.img", "IMG b/w")]


def make_kinds(folder, names=None):
    """Writes the pictures of KINDS (or those named) into `folder`; returns their paths."""
    os.makedirs(folder, exist_ok=True)
    wanted = [k.name for k in KINDS] if names is None else list(names)
    grey = grey_photo(*GREY_SIZE) if any(not n.startswith("bw.") for n in wanted) else None
    dots = grey_photo(*BW_SIZE, seed=2).convert("1") if {"bw.bmp", "bw.img"} & set(wanted) else None
    writers = {
        "photo.gif": lambda p: save_grey_gif(p, *GREY_SIZE),
        "inter.gif": lambda p: save_grey_gif(p, *GREY_SIZE, interlace=True),
        "photo.png": lambda p: grey.save(p),
        "inter.png": lambda p: save_interlaced_png(p, grey),
        "photo.jpg": lambda p: grey.save(p, quality=90),
        "photo.pgm": lambda p: grey.save(p),
        "photo.ppm": lambda p: grey.convert("RGB").save(p),
        "photo.bmp": lambda p: grey.save(p),
        "photo.pcx": lambda p: grey.save(p),
        "photo.lbm": lambda p: save_iff(p, grey),
        "plain.lbm": lambda p: save_iff(p, grey, compressed=False),
        "photo.img": lambda p: save_img(p, grey),
        "photo.tif": lambda p: grey.save(p),
        "lzw.tif": lambda p: grey.save(p, compression="tiff_lzw"),
        "photo.cut": lambda p: save_cut(p, grey),
        "bw.gif": lambda p: save_bw_gif(p, *BW_SIZE),
        "bw.bmp": lambda p: dots.save(p),
        "bw.img": lambda p: save_img(p, dots),
    }
    made = {}
    for name in wanted:
        made[name] = os.path.join(folder, name)
        writers[name](made[name])
    return made
