"""Deterministic test pictures for the whole-conversion benchmark and the output comparison.

A photograph-like grey picture: smooth shapes from coarse random fields scaled up, finer
detail on top, a little grain; the same seed always gives the same bytes.
"""
import io
import os
import random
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
