#!/usr/bin/python3
"""Converts a fixed set of pictures with two builds of the converter and compares every
output file, console stream and exit status byte for byte: every kind of picture of the
benchmarks (bench/pictures.py) with no option, and smaller pictures with the options that
change what the stages do.

    bench/compare_outputs.py OLD_BINARY NEW_BINARY [--corpora] [--keep]

With --corpora, every file of the readers' fuzz corpora and crashers is converted too, as a
picture of its reader's format (and with -en, -iy where those change what the reader does):
mostly refusals, damaged files and pictures cut short, whose messages must stay as well.
With --keep, the folder with the pictures and both builds' outputs of them stays and its
name is printed; otherwise it is removed at the end.
A change meant to leave the output alone must report no difference.
"""
import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402
from PIL import Image  # noqa: E402


def make_inputs(folder):
    made = pictures.make_kinds(folder)

    def path(name):
        made[name] = os.path.join(folder, name)
        return made[name]

    pictures.save_grey_gif(path("mid.gif"), 401, 300, seed=3)
    pictures.save_grey_gif(path("intersmall.gif"), 301, 200, seed=4, colours=16, interlace=True)
    pictures.save_grey_gif(path("four.gif"), 160, 121, seed=5, colours=4)
    pictures.save_grey_gif(path("eight.gif"), 90, 64, seed=6, colours=8)
    pictures.save_bw_gif(path("bwsmall.gif"), 517, 403, seed=7)
    grey = pictures.grey_photo(333, 250, seed=8)
    grey.save(path("grey.pcx"))
    grey.save(path("grey.bmp"))
    grey.convert("1").save(path("bwsmall.bmp"))
    # A grey pure bitmap of 4-bit samples, 150 samples (75 bytes) a row.
    data = pictures.grey_photo(150, 90, seed=9).tobytes()
    packed = bytes((data[i] & 0xF0) | (data[i + 1] >> 4) for i in range(0, len(data), 2))
    with open(path("raw.dat"), "wb") as f:
        f.write(packed)
    # The PNG, JPEG and netpbm readers: every 8-bit layout, 16 bits, a palette, interlacing,
    # rows reduced by 2 and by 3.
    colour = pictures.colour_photo(3100, 500, seed=10)
    colour.save(path("colour.png"))
    colour.save(path("colour.jpg"), quality=90)
    colour.save(path("prog.jpg"), quality=90, progressive=True)
    colour.save(path("colour.ppm"))
    pictures.save_interlaced_png(path("intercolour.png"), colour)
    grey = pictures.grey_photo(3100, 400, seed=11)
    grey.save(path("grey.png"))
    grey.save(path("grey.pgm"))
    grey.save(path("trns.png"), transparency=128)
    pictures.save_interlaced_png(path("intergrey.png"), grey)
    colour.putalpha(pictures.grey_photo(3100, 500, seed=12))
    colour.save(path("alpha.png"))
    Image.merge("LA", (grey, pictures.grey_photo(3100, 400, seed=13))).save(path("greyalpha.png"))
    grey.point(lambda v: v * 257, "I").convert("I;16").save(path("deep.png"))
    grey.convert("P", palette=Image.ADAPTIVE, colors=200).save(path("palette.png"))
    pictures.grey_photo(7000, 200, seed=14).save(path("wide.png"))
    low = pictures.grey_photo(900, 300, seed=15).point(lambda v: v * 100 // 255)
    with open(path("low.pgm"), "wb") as f:
        f.write(b"P5\n900 300\n100\n" + low.tobytes())
    small = pictures.colour_photo(500, 300, seed=16)
    small.save(path("small.png"))
    small.save(path("small.ppm"))
    # Wholly transparent areas, left as paper: in every layout that has alpha, interlaced,
    # and reduced (a reduced pixel is paper only when its whole block is; a reduced
    # interlaced picture keeps none).
    for name, width, height in (("clear", 603, 401), ("clearwide", 3101, 301)):
        alpha = pictures.transparent_border(width, height, seed=17)
        colour = pictures.colour_photo(width, height, seed=18)
        grey = pictures.grey_photo(width, height, seed=19)
        rgba = colour.copy()
        rgba.putalpha(alpha)
        rgba.save(path(f"{name}.png"))
        Image.merge("LA", (grey, alpha)).save(path(f"{name}la.png"))
        pictures.save_interlaced_png(path(f"{name}inter.png"), colour, alpha)
        pictures.save_interlaced_png(path(f"{name}interla.png"), grey, alpha)
        palette = grey.convert("P", palette=Image.ADAPTIVE, colors=64)
        palette.save(path(f"{name}palette.png"), transparency=palette.getpixel((0, 0)))
    return made


CASES = [(kind.name, []) for kind in pictures.KINDS] + [
    ("photo.gif", ["-sy"]),
    ("photo.gif", ["-py"]),
    ("mid.gif", []),
    ("mid.gif", ["-sy"]),
    ("mid.gif", ["-ry"]),
    ("mid.gif", ["-sy", "-ry"]),
    ("mid.gif", ["-dn"]),
    ("mid.gif", ["-u3", "-c5"]),
    ("mid.gif", ["-u7"]),
    ("mid.gif", ["-u5", "-c2", "-sy"]),
    ("mid.gif", ["-u1", "-c3", "-ry"]),
    ("mid.gif", ["-b3", "-t0"]),
    ("mid.gif", ["-iy", "-wn"]),
    ("mid.gif", ["-m60"]),
    ("mid.gif", ["-n90", "-u3"]),
    ("mid.gif", ["-py", "-u4"]),
    ("mid.gif", ["-h600"]),
    ("photo.gif", ["-ky"]),
    ("mid.gif", ["-ky"]),
    ("mid.gif", ["-ky", "-u3", "-c2"]),
    ("mid.gif", ["-ky", "-u1", "-c1", "-sy"]),
    ("intersmall.gif", []),
    ("intersmall.gif", ["-u6", "-c6"]),
    ("four.gif", []),
    ("four.gif", ["-u7", "-sy"]),
    ("eight.gif", ["-u3"]),
    ("bwsmall.gif", []),
    ("bwsmall.gif", ["-py"]),
    ("bwsmall.gif", ["-iy", "-h150"]),
    ("bwsmall.gif", ["-m100"]),
    ("grey.pcx", []),
    ("grey.bmp", ["-u3", "-dn"]),
    ("bwsmall.bmp", []),
    ("raw.dat", ["-gy", "-x4", "-l75"]),
    ("raw.dat", ["-gy", "-x4", "-l75", "-sy", "-u3"]),
    ("colour.png", []),
    ("colour.jpg", []),
    ("prog.jpg", []),
    ("colour.ppm", []),
    ("intercolour.png", []),
    ("grey.png", []),
    ("grey.pgm", []),
    ("intergrey.png", []),
    ("trns.png", []),
    ("alpha.png", []),
    ("greyalpha.png", []),
    ("deep.png", []),
    ("palette.png", []),
    ("wide.png", []),
    ("low.pgm", []),
    ("small.png", ["-u3"]),
    ("small.ppm", ["-u3"]),
    ("clear.png", []),
    ("clear.png", ["-wn"]),
    ("clear.png", ["-ky"]),
    ("clear.png", ["-u3", "-c2"]),
    ("clearla.png", []),
    ("clearla.png", ["-ky"]),
    ("clearinter.png", []),
    ("clearinter.png", ["-ky"]),
    ("clearinterla.png", []),
    ("clearpalette.png", []),
    ("clearwide.png", []),
    ("clearwide.png", ["-ky"]),
    ("clearwidela.png", []),
    ("clearwideinter.png", []),
    ("clearwideinterla.png", []),
    ("clearwidepalette.png", []),
]


def digest_tree(folder, skip):
    result = {}
    for root, _, files in os.walk(folder):
        for name in files:
            full = os.path.join(root, name)
            rel = os.path.relpath(full, folder)
            if rel == skip:
                continue
            with open(full, "rb") as f:
                result[rel] = hashlib.sha256(f.read()).hexdigest()
    return result


def convert(binary, inputs, picture, options, work):
    os.makedirs(work)
    os.symlink(inputs[picture], os.path.join(work, picture))
    done = subprocess.run([binary, *options, picture], cwd=work, capture_output=True, stdin=subprocess.DEVNULL)
    files = digest_tree(work, picture)
    return done.returncode, done.stdout, done.stderr, files


def compare_cases(old, new, folder):
    """Every case through both builds; returns the number that differ."""
    inputs = make_inputs(folder)
    differences = 0
    for number, (picture, options) in enumerate(CASES):
        a = convert(old, inputs, picture, options, os.path.join(folder, f"{number}-old"))
        b = convert(new, inputs, picture, options, os.path.join(folder, f"{number}-new"))
        label = " ".join([*options, picture])
        if a == b:
            print(f"same   {label} ({len(a[3])} files)")
        else:
            differences += 1
            what = [n for n, x, y in zip(("status", "stdout", "stderr", "files"), a, b) if x != y]
            print(f"DIFFER {label}: {', '.join(what)}")
            if a[3] != b[3]:
                for name in sorted(set(a[3]) | set(b[3])):
                    if a[3].get(name) != b[3].get(name):
                        print(f"       {name}")
    print(f"{len(CASES) - differences} same, {differences} differ")
    return differences


# The readers' corpora: the folder, the extension its files are read under, the options.
CORPORA = [
    ("gif", "gif", [[], ["-en"]]), ("pcx", "pcx", [[], ["-en"]]), ("iff", "lbm", [[], ["-en"]]),
    ("bmp", "bmp", [[], ["-iy"]]), ("img", "img", [[], ["-en", "-iy"]]), ("tiff", "tif", [[], ["-iy"]]),
    ("tiff_library", "tif", [[]]), ("cut", "cut", [[], ["-en"]]), ("png", "png", [[]]), ("jpeg", "jpg", [[]]),
    ("pnm", "pnm", [[]]), ("webp", "webp", [[]]), ("heif", "heic", [[]]), ("svg", "svg", [[]]),
]


def compare_corpora(old, new, folder):
    """Every corpus file through both builds, side by side; returns the number that differ."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz")
    jobs = []
    for kind, extension, option_sets in CORPORA:
        for top in ("corpus", "crashers"):
            where = os.path.join(root, top, kind)
            if not os.path.isdir(where):
                continue
            for name in sorted(os.listdir(where)):
                for options in option_sets:
                    jobs.append((os.path.join(where, name), "pic." + extension, options))

    def compare(number_and_job):
        number, (source, picture, options) = number_and_job
        outcomes = []
        for binary, side in ((old, "old"), (new, "new")):
            work = os.path.join(folder, f"corpus-{number}-{side}")
            # TMPDIR inside the folder: the names of the temporary rasters are the same for both.
            env = dict(os.environ, TMPDIR=work)
            for variable in ("TEXFONTS", "TEXINPUTS", "DIRPXL"):
                env.pop(variable, None)
            os.makedirs(work)
            shutil.copy(source, os.path.join(work, picture))
            done = subprocess.run([binary, *options, picture], cwd=work, capture_output=True,
                                  stdin=subprocess.DEVNULL, env=env)
            stderr = done.stderr.replace(work.encode(), b"WORK")
            outcomes.append((done.returncode, done.stdout, stderr, digest_tree(work, picture)))
            shutil.rmtree(work, ignore_errors=True)
        return source, options, outcomes[0] == outcomes[1]

    differences = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for source, options, same in pool.map(compare, enumerate(jobs)):
            if not same:
                differences += 1
                print(f"DIFFER {' '.join(options)} {source}")
    print(f"corpora: {len(jobs) - differences} same, {differences} differ")
    return differences


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--corpora", action="store_true", help="also every file of the readers' fuzz corpora")
    parser.add_argument("--keep", action="store_true", help="keep the folder with the outputs")
    args = parser.parse_args()
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)
    folder = tempfile.mkdtemp(prefix="kalmosa-compare-")
    try:
        differences = compare_cases(old, new, folder)
        if args.corpora:
            differences += compare_corpora(old, new, folder)
    finally:
        if args.keep:
            print(f"outputs in {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
