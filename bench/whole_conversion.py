#!/usr/bin/python3
"""Whole-conversion benchmark: makes a 1872 x 1575 8-bit grey photograph-like GIF (the
largest grey picture that fits 26 fonts at 2 x 2 cells and 300 dpi) and a 3744 x 3150
black-and-white GIF from fixed seeds, converts each several times with the given binary and
prints the median wall time, the peak resident memory, and the instructions (perf stat where
the counters work, else callgrind when --instructions is given).

    bench/whole_conversion.py [BINARY] [--runs N] [--instructions] [--no-readers] [--jobs N] [--option -ky ...]

It also times, right after each conversion (interleaved pairs; the ratio printed is the
median of the pairs' ratios), a plain read-and-write floor: starting the binary (--version), reading the
picture, writing the same temporary rasters (their sizes counted with strace, since the run
removes them) and reading each back twice, and writing the same outputs, in 64 KiB blocks,
with no work, and removing the temporary files.

Then it makes the readers' 4000 x 3000 photographs (PNG at zlib levels 1, 6 and 9 and
interlaced, JPEG baseline and progressive, PPM, PGM) and prints, from callgrind, the
instructions of each reader (the decoding function with everything it calls) beside those
of its peer decoding the same file to grey (Pillow, less its own start-up; djpeg -grayscale;
ppmtopgm; pamtopnm), and the peak resident memory of both.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

BLOCK = 65536
# Conversion options given with --option, the same for every run.
OPTIONS = []


def run_once(binary, picture, folder):
    for name in os.listdir(folder):
        if name != picture:
            os.remove(os.path.join(folder, name))
    # GNU time reports the peak of the converter alone (a forked Python would count its own).
    report = os.path.join(os.path.dirname(folder), "time.out")
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", binary, *OPTIONS, picture], cwd=folder,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{binary} {picture}: exit status {done.returncode}")
    with open(report) as f:
        return wall, int(f.read().split()[-1])


def start_up(binary):
    """The converter started and ended at once, as timed by run_once."""
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-o", os.devnull, "-f", "%M", binary, "--version"],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def file_sizes(folder, picture):
    outputs = []
    for name in os.listdir(folder):
        if name != picture:
            outputs.append(os.path.getsize(os.path.join(folder, name)))
    return outputs


def temporary_sizes(binary, picture, folder):
    """The bytes written to each temporary raster, which the run keeps in a folder of its own
    and removes at its end: counted from the writes strace sees (none without strace)."""
    trace = os.path.join(os.path.dirname(folder), "strace.out")
    try:
        subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=write", "-o", trace, binary, *OPTIONS, picture],
                       cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except FileNotFoundError:
        return []
    sizes = {}
    with open(trace) as f:
        for line in f:
            match = re.search(r"write\(\d+<([^>]*/kalmosa-[^/>]*/[^>]*)>.*\)\s+=\s+(\d+)", line)
            if match:
                sizes[match.group(1)] = sizes.get(match.group(1), 0) + int(match.group(2))
    os.remove(trace)
    return list(sizes.values())


def floor_once(folder, picture, outputs, temporaries):
    """Reads the picture, writes each temporary file and reads it back twice, writes the outputs
    and removes the temporary files, as a run must."""
    scratch = os.path.join(folder, "floor")
    os.makedirs(scratch, exist_ok=True)
    chunk = bytes(BLOCK)
    start = time.perf_counter()

    def read_all(path):
        fd = os.open(path, os.O_RDONLY)
        while os.read(fd, BLOCK):
            pass
        os.close(fd)

    def write(path, size):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        while size > 0:
            size -= os.write(fd, chunk[: min(size, BLOCK)])
        os.close(fd)

    read_all(os.path.join(folder, picture))
    for number, size in enumerate(temporaries):
        path = os.path.join(scratch, f"t{number}")
        write(path, size)
        read_all(path)
        read_all(path)
    for number, size in enumerate(outputs):
        write(os.path.join(scratch, f"o{number}"), size)
    for number in range(len(temporaries)):
        os.remove(os.path.join(scratch, f"t{number}"))
    wall = time.perf_counter() - start
    shutil.rmtree(scratch)
    return wall


def perf_instructions(binary, picture, folder):
    try:
        done = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u", binary, *OPTIONS, picture], cwd=folder,
                              capture_output=True, text=True, stdin=subprocess.DEVNULL)
    except FileNotFoundError:
        return None
    for line in done.stderr.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and "instructions" in fields[2] and fields[0].isdigit():
            return int(fields[0])
    return None


def callgrind_instructions(binary, picture, folder):
    out = os.path.join(folder, "callgrind.out")
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", binary, *OPTIONS, picture],
                          cwd=folder, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    match = re.search(r"Collected : (\d+)", done.stderr)
    return int(match.group(1)) if match else None


READER_FUNCTION = re.compile(r"^\s*([\d,]+) .*kalmosa::decode_(png|jpeg|pnm)\b", re.M)


def callgrind(command, cwd, function=None):
    """Instructions of the whole command, or of `function` with its callees."""
    out = os.path.join(cwd, f"callgrind.{os.getpid()}.{abs(hash(tuple(command)))}")
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command], cwd=cwd,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    total = re.search(r"Collected : (\d+)", done.stderr)
    if not total:
        return None
    count = int(total.group(1))
    if function is not None:
        listing = subprocess.run(["callgrind_annotate", "--inclusive=yes", out], capture_output=True, text=True).stdout
        match = function.search(listing)
        count = int(match.group(1).replace(",", "")) if match else None
    os.remove(out)
    return count


def peak_kib(command, cwd):
    report = os.path.join(cwd, f"time.{abs(hash(tuple(command)))}")
    subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", *command], cwd=cwd, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        peak = int(f.read().split()[-1])
    os.remove(report)
    return peak


PILLOW_GREY = "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('L').tobytes()"
PILLOW_START = "import sys; from PIL import Image"


def reader_photographs(folder):
    """The readers' photographs and the peer command of each."""
    colour = pictures.colour_photo(4000, 3000, seed=20)
    grey = pictures.grey_photo(4000, 3000, seed=21)
    made = []

    def add(name, save, peer):
        path = os.path.join(folder, name)
        save(path)
        made.append((name, peer(path)))

    pillow = lambda path: ["/usr/bin/python3", "-c", PILLOW_GREY, path]  # noqa: E731
    for level in (1, 6, 9):
        add(f"z{level}.png", lambda p, level=level: colour.save(p, compress_level=level), pillow)
    add("interlaced.png", lambda p: pictures.save_interlaced_png(p, colour), pillow)
    add("baseline.jpg", lambda p: colour.save(p, quality=90), lambda p: ["djpeg", "-grayscale", "-outfile", os.devnull, p])
    add("progressive.jpg", lambda p: colour.save(p, quality=90, progressive=True),
        lambda p: ["djpeg", "-grayscale", "-outfile", os.devnull, p])
    add("photo.ppm", lambda p: colour.save(p), lambda p: ["ppmtopgm", p])
    add("photo.pgm", lambda p: grey.save(p), lambda p: ["pamtopnm", p])
    return made


def measure_reader(binary, folder, name, peer):
    work = os.path.join(folder, name.replace(".", "-"))
    os.makedirs(work)
    os.symlink(os.path.join(folder, name), os.path.join(work, name))
    # 1 x 1 cells, so that the reduced photograph fits the fonts, and a name of letters (z1.png
    # has a digit), so that the run ends normally.
    ours = callgrind([binary, "-u1", "-fpic", name], work, READER_FUNCTION)
    our_peak = peak_kib([binary, "-u1", "-fpic", name], work)
    theirs = callgrind(peer, work)  # the peers write their grey picture to /dev/null
    if theirs is not None and peer[0] == "/usr/bin/python3":
        start = callgrind(["/usr/bin/python3", "-c", PILLOW_START, peer[-1]], work)
        theirs = theirs - start if start is not None else None
    their_peak = peak_kib(peer, work)
    shutil.rmtree(work)
    return name, ours, theirs, our_peak, their_peak


def reader_table(binary, root, jobs):
    folder = os.path.join(root, "readers")
    os.makedirs(folder)
    made = reader_photographs(folder)
    print()
    print(f"{'photograph':<16} {'reader instr':>14} {'peer instr':>14} {'ratio':>6} {'peak KiB':>9} {'peer KiB':>9}")
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(lambda item: measure_reader(binary, folder, *item), made))
    for name, ours, theirs, our_peak, their_peak in results:
        ratio = f"{ours / theirs:6.2f}" if ours and theirs else "     -"
        shown = [f"{v:,}" if v is not None else "-" for v in (ours, theirs)]
        print(f"{name:<16} {shown[0]:>14} {shown[1]:>14} {ratio} {our_peak:9d} {their_peak:9d}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default="build/release/kalmosa")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--instructions", action="store_true", help="count with callgrind when perf cannot")
    parser.add_argument("--no-readers", action="store_true", help="leave out the readers against their peers")
    parser.add_argument("--jobs", type=int, default=4, help="reader measurements at the same time")
    parser.add_argument("--option", action="append", default=[], help="a conversion option, such as -ky")
    args = parser.parse_args()
    OPTIONS.extend(args.option)
    binary = os.path.abspath(args.binary)

    root = tempfile.mkdtemp(prefix="kalmosa-whole-")
    try:
        cases = [("photo.gif", lambda p: pictures.save_grey_gif(p, 1872, 1575)),
                 ("bw.gif", lambda p: pictures.save_bw_gif(p, 3744, 3150))]
        print(f"{'picture':<10} {'wall s':>8} {'floor s':>8} {'ratio':>6} {'peak KiB':>9} {'instructions':>14}")
        for picture, make in cases:
            folder = os.path.join(root, picture.split(".")[0])
            os.makedirs(folder)
            make(os.path.join(folder, picture))
            run_once(binary, picture, folder)
            outputs = file_sizes(folder, picture)
            temporaries = temporary_sizes(binary, picture, folder)
            # Interleaved pairs, each conversion beside a floor timed right after it, so that
            # a change in the machine's load moves both; the ratio is the median of the pairs'.
            walls, floors, ratios, peaks = [], [], [], []
            for _ in range(args.runs):
                wall, peak = run_once(binary, picture, folder)
                floor = floor_once(folder, picture, outputs, temporaries) + start_up(binary)
                walls.append(wall)
                floors.append(floor)
                ratios.append(wall / floor)
                peaks.append(peak)
            count = perf_instructions(binary, picture, folder)
            if count is None and args.instructions:
                count = callgrind_instructions(binary, picture, folder)
            shown = f"{count:,}" if count is not None else "-"
            print(f"{picture:<10} {statistics.median(walls):8.4f} {statistics.median(floors):8.4f} "
                  f"{statistics.median(ratios):6.2f} {max(peaks):9d} {shown:>14}")
        if not args.no_readers and shutil.which("valgrind"):
            reader_table(binary, root, args.jobs)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
