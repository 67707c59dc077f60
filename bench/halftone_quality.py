#!/usr/bin/python3
"""Halftone quality on real photographs: converts scikit-image's bundled photographs with the
clustered cells alone and with the carried error (-ky), typesets each picture with plain TeX,
renders it 1:1 with dvipng and compares the printed dots with the picture's tone target.

    bench/halftone_quality.py [BINARY] [--sizes 1-7] [--pictures camera,moon,...] [--jobs N]
                              [--references]
    bench/halftone_quality.py [BINARY] --pair FOLDER     (the README's picture pair)

It needs tex, dvipng, and Debian's python3-skimage and python3-numpy (PIL as the tests); the
references also netpbm and ImageMagick.

The tone target of a sample is the ink its cell should carry: W / (400 u c), where W is the
wanted level in hundredths (100 level_map[g] + level_error[g], g = grey_map[s]; the grey tables
are rebuilt here as the converter builds them), plus the white dot of a level-0 sample in the
cells of table 2 where that dot lies inside the cell. Figures per photograph and cell size:

- psnr: after a Gaussian blur of one cell (sigma u by c printer pixels), in dB, 255 for full ink;
- sky: the 99th percentile (nearest rank) of the absolute error after a two-cell blur inside the
  smooth sky of camera and astronaut, in grey units of 255;
- iso: black printer pixels without a black one among their 8 neighbours, % of black pixels;
- ink: printed ink against the target's, % of the target's.

Photographs are taken from the middle, at most 512 x 512 samples, and for large cells from the
top left, at most 3072 printer pixels a side. The rendering is cropped to its ink (by the converter and by dvipng); it is placed where it
fits the target best. Every figure is taken inside a margin of three blur radii. --references
adds netpbm's pamditherbw -hilbert and ImageMagick's Floyd-Steinberg dither, run on the tone
target at printer resolution (they are not rendered through TeX).
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BINARY = os.path.join(HERE, "..", "build", "release", "kalmosa")
PICTURES = ["camera", "coffee", "moon", "hubble", "ihc", "page", "astronaut", "chelsea", "coins",
            "rocket", "text"]
# Smooth sky, in picture samples: rows r0..r1, columns c0..c1; for astronaut the background
# on both sides of her head.
SKIES = {"camera": [(8, 100, 290, 504)], "astronaut": [(8, 150, 100, 150), (8, 120, 315, 365)]}
# Printer pixels a side at most, so that 26 fonts hold the picture.
MOST_PIXELS = 3072


def grey_of(rgb):
    """The converter's grey of a colour, rounded."""
    rgb = rgb[..., :3].astype(np.float64)
    return np.clip(np.floor(0.287 * rgb[..., 0] + 0.589 * rgb[..., 1] + 0.114 * rgb[..., 2] + 0.5), 0,
                   255).astype(np.uint8)


def photograph(name):
    import skimage.data as data
    loaders = {"hubble": "hubble_deep_field", "ihc": "immunohistochemistry"}
    picture = getattr(data, loaders.get(name, name))()
    grey = picture if picture.ndim == 2 else grey_of(picture)
    # At most 512 x 512, from the middle, to keep 7 x 7 cells within the size TeX is quick with.
    rows, columns = grey.shape
    top, left = max(0, (rows - 512) // 2), max(0, (columns - 512) // 2)
    return np.ascontiguousarray(grey[top:top + 512, left:left + 512])


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def wanted_levels(samples, level_count, gradation=70.0, area=70):
    """W (hundredths of a level) and the level of every sample value, as the converter's grey
    tables give them for 8-bit samples, no inversion."""
    low, high = int(samples.min()), int(samples.max())
    grey_max = 255
    stretch = (grey_max + 1.0) / (high - low + 1)
    factor = level_count / grey_max
    grey_map = list(range(256))
    for i in range(low, high + 1):
        grey_map[i] = round_half_away((i - low) * stretch)
    if gradation > 0:
        j, k = low, 0
        while k <= area and j <= high:
            k = round_half_away(grey_map[j] * 100.0 / grey_max)
            j += 1
        top = grey_map[j - 1]
        tt = gradation / 100.0
        for i in range(low, high + 1):
            v = grey_map[i]
            if 0 < v <= top:
                lnr = math.log(v / top)
                grey_map[i] = round_half_away((0.5 * v) * (math.exp(tt * lnr) + math.exp(-tt * lnr)))
    wanted = np.zeros(256, np.int64)
    level = np.zeros(256, np.int64)
    for s in range(256):
        g = grey_map[s]
        wanted[s] = round_half_away((grey_max - g) * factor * 100)
        level[s] = round_half_away((grey_max - g) * factor)
    return wanted, level


def tone_target(samples, u, c, white_dot=True):
    """Ink (0..1) of every printer pixel the conversion aims at."""
    samples = samples[:, : samples.shape[1] // 2 * 2]
    wanted, level = wanted_levels(samples, 4 * u * c)
    ink = wanted[samples] / (400.0 * u * c)
    if white_dot and u <= c:
        ink = ink + (level[samples] == 0) / (4.0 * u * c)
    return np.repeat(np.repeat(ink, c, axis=0), u, axis=1)


def gaussian(sigma):
    radius = int(math.ceil(3 * sigma))
    x = np.arange(-radius, radius + 1, dtype=np.float64)
    k = np.exp(-x * x / (2 * sigma * sigma))
    return k / k.sum()


def blur_valid(image, sigma_y, sigma_x):
    """Separable Gaussian blur; the result is smaller by the kernel's radius on every side."""
    out = image
    for axis, sigma in ((1, sigma_x), (0, sigma_y)):
        k = gaussian(sigma)
        n = out.shape[axis] - len(k) + 1
        acc = np.zeros(out.shape[:axis] + (n,) + out.shape[axis + 1:])
        for i, w in enumerate(k):
            acc += w * (out[:, i:i + n] if axis == 1 else out[i:i + n, :])
        out = acc
    return out


def render(binary, samples, u, options, folder):
    """The printed ink (1 = black) as tex and dvipng show the conversion of `samples`."""
    Image.fromarray(samples).save(os.path.join(folder, "pic.pgm"))
    run = subprocess.run([binary, "-fpic", f"-u{u}", *options, "pic.pgm"], cwd=folder, capture_output=True,
                         stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        sys.exit(f"{binary} -u{u} {' '.join(options)}: {run.stderr.decode(errors='replace')}")
    tex = subprocess.run(["tex", "-interaction=nonstopmode", r"\nopagenumbers\topskip=0pt \input pic \setpic\bye"],
                         cwd=folder, capture_output=True, stdin=subprocess.DEVNULL)
    if tex.returncode != 0:
        sys.exit("tex failed: " + tex.stdout.decode(errors="replace")[-2000:])
    png = subprocess.run(["dvipng", "-D", "300", "-T", "tight", "-Q", "1", "-o", "pic.png", "pic.dvi"], cwd=folder,
                         capture_output=True, env={**os.environ, "MKTEXPK": "0"})
    if png.returncode != 0:
        sys.exit("dvipng failed: " + png.stdout.decode(errors="replace")[-2000:])
    return (np.asarray(Image.open(os.path.join(folder, "pic.png")).convert("L")) < 128).astype(np.float64)


def placed(ink, target, sigma_y, sigma_x):
    """`ink` on the canvas of `target` where its one-cell blur fits best, and that blur."""
    rows, columns = target.shape
    if ink.shape[0] > rows or ink.shape[1] > columns:
        sys.exit(f"rendering {ink.shape} larger than the picture {target.shape}")
    best = None
    t = blur_valid(target, sigma_y, sigma_x)
    for dy in range(rows - ink.shape[0] + 1):
        for dx in range(columns - ink.shape[1] + 1):
            canvas = np.zeros_like(target)
            canvas[dy:dy + ink.shape[0], dx:dx + ink.shape[1]] = ink
            b = blur_valid(canvas, sigma_y, sigma_x)
            err = float(np.mean((b - t) ** 2))
            if best is None or err < best[0]:
                best = (err, canvas)
    return best[1]


def inner(a, margin_y, margin_x):
    return a[margin_y:a.shape[0] - margin_y, margin_x:a.shape[1] - margin_x]


def measure(ink, target, u, c, sky=None):
    """The figures of one rendering against its tone target (both full-size canvases)."""
    one_y, one_x = len(gaussian(c)) // 2, len(gaussian(u)) // 2
    two_y, two_x = len(gaussian(2 * c)) // 2, len(gaussian(2 * u)) // 2
    my, mx = 3 * one_y, 3 * one_x
    diff = inner(blur_valid(ink, c, u) - blur_valid(target, c, u), my - one_y, mx - one_x)
    psnr = 10 * math.log10(1.0 / float(np.mean(diff ** 2)))
    figures = {"psnr": psnr}
    if sky:
        e = np.abs(blur_valid(ink, 2 * c, 2 * u) - blur_valid(target, 2 * c, 2 * u)) * 255
        # Sky samples in printer pixels, moved by the blur's radius.
        values = np.sort(np.concatenate([e[r0 * c - two_y:r1 * c - two_y, c0 * u - two_x:c1 * u - two_x].ravel()
                                         for r0, r1, c0, c1 in sky]))
        figures["sky"] = float(values[max(0, math.ceil(0.99 * len(values)) - 1)])
    black = ink > 0.5
    padded = np.pad(black, 1)
    neighbours = sum(np.roll(np.roll(padded, dy, 0), dx, 1) for dy in (-1, 0, 1) for dx in (-1, 0, 1)
                     if dy or dx)[1:-1, 1:-1]
    figures["iso"] = 100.0 * np.count_nonzero(black & (neighbours == 0)) / max(1, np.count_nonzero(black))
    figures["ink"] = 100.0 * (ink.sum() - target.sum()) / target.sum()
    return figures


def reference(tool, target):
    """A reference dither of the tone target at printer resolution, as ink."""
    with tempfile.TemporaryDirectory() as folder:
        grey = np.clip(np.round((1 - target) * 255), 0, 255).astype(np.uint8)
        Image.fromarray(grey).save(os.path.join(folder, "t.pgm"))
        out = os.path.join(folder, "o.pbm")
        if tool == "hilbert":
            dither = subprocess.run(["pamditherbw", "-hilbert", os.path.join(folder, "t.pgm")], check=True,
                                    capture_output=True)
            with open(out, "wb") as f:
                subprocess.run(["pamtopnm"], input=dither.stdout, stdout=f, check=True, stderr=subprocess.DEVNULL)
        else:
            subprocess.run(["convert", os.path.join(folder, "t.pgm"), "-set", "colorspace", "Gray", "-dither",
                            "FloydSteinberg", "-remap", "pattern:gray50",
                            out], check=True)
        return (np.asarray(Image.open(out).convert("L")) < 128).astype(np.float64)


def one_case(binary, name, samples, u, with_references):
    # Large cells take the top-left part of the photograph, sky included.
    side = MOST_PIXELS // u
    samples = np.ascontiguousarray(samples[:side, :side])
    sky = [(r0, min(r1, side - 8), c0, min(c1, side - 8)) for r0, r1, c0, c1 in SKIES.get(name, [])]
    target = tone_target(samples, u, u)
    result = {}
    for method, options in (("clustered", []), ("carry", ["-ky"])):
        with tempfile.TemporaryDirectory() as folder:
            ink = placed(render(binary, samples, u, options, folder), target, u, u)
        result[method] = measure(ink, target, u, u, sky)
    if with_references:
        for tool in ("hilbert", "fs"):
            result[tool] = measure(reference(tool, target), target, u, u, sky)
    return name, u, result


def write_pair(binary, folder):
    """The README's pair: a crop of camera (sky, tower, the man's head) at 2 x 2 cells, as
    printed without and with -ky."""
    crop = np.ascontiguousarray(photograph("camera")[24:184, 232:452])
    for suffix, options in (("clustered", []), ("carried", ["-ky"])):
        with tempfile.TemporaryDirectory() as work:
            ink = render(binary, crop, 2, options, work)
        printed = Image.fromarray(((1 - ink) * 255).astype(np.uint8))
        printed.convert("1").save(os.path.join(folder, f"camera-{suffix}.png"), optimize=True)
        # As the eye sees the print: every cell averaged.
        seen = printed.resize((printed.size[0] // 2, printed.size[1] // 2), Image.BOX)
        seen.save(os.path.join(folder, f"camera-{suffix}-seen.png"), optimize=True)


def sizes(text):
    if "-" in text:
        a, b = text.split("-")
        return list(range(int(a), int(b) + 1))
    return [int(x) for x in text.split(",")]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary", nargs="?", default=DEFAULT_BINARY)
    parser.add_argument("--sizes", type=sizes, default=list(range(1, 8)))
    parser.add_argument("--pictures", default=",".join(PICTURES))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--references", action="store_true")
    parser.add_argument("--pair", metavar="FOLDER", help="only write the README's picture pair into FOLDER")
    args = parser.parse_args()
    if args.pair:
        write_pair(args.binary, args.pair)
        return
    names = args.pictures.split(",")
    photos = {name: photograph(name) for name in names}
    jobs = [(name, u) for u in args.sizes for name in names]
    with ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda j: one_case(args.binary, j[0], photos[j[0]], j[1], args.references), jobs))
    header = f"{'picture':<10} u  psnr  -kn  -ky   gain | sky  -kn  -ky | iso  -kn  -ky | ink  -kn    -ky"
    if args.references:
        header += " | psnr hilbert  fs"
    print(header)
    worst = {}
    for name, u, r in results:
        s, k = r["clustered"], r["carry"]
        sky = f"{s['sky']:8.2f} {k['sky']:4.2f}" if "sky" in s else " " * 13
        line = (f"{name:<10} {u}  {s['psnr']:9.2f} {k['psnr']:5.2f} {k['psnr'] - s['psnr']:+6.2f} | {sky} | "
                f"{s['iso']:8.2f} {k['iso']:4.2f} | {s['ink']:+8.3f} {k['ink']:+6.3f}")
        if args.references:
            line += f" | {r['hilbert']['psnr']:12.2f} {r['fs']['psnr']:5.2f}"
        print(line)
        worst[u] = min(worst.get(u, 99.0), k["psnr"] - s["psnr"])
    print("smallest gain by cell size: " + ", ".join(f"u{u} {g:+.2f} dB" for u, g in sorted(worst.items())))


if __name__ == "__main__":
    main()
