#!/usr/bin/python3
"""Whole-conversion benchmark for every kind of picture: the big grey photograph-like
picture (1872 x 1575, 8-bit: the largest grey picture that fits 26 fonts at 2 x 2 cells and
300 dpi) as GIF, PNG, JPEG, PGM, PPM, BMP, PCX, IFF, IMG, TIFF and CUT (and as interlaced
GIF and PNG, LZW TIFF and uncompressed IFF), and a 3744 x 3150 black-and-white one as GIF,
BMP and IMG, all from fixed seeds (bench/pictures.py). For each it prints, in one run:

- the instructions of the whole conversion and of its reader (describe_picture with
  everything it calls), from callgrind, beside those of the peer decoding the same file
  (Pillow less its own start-up, djpeg -grayscale, ilbmtoppm, gemtopnm) where one exists;
- the system calls of the conversion (strace), and the peak resident memory of the
  conversion and of the peer;
- the median wall time of the conversion beside its floor, and the medians of the wall and
  of the CPU-time ratios of interleaved pairs (each conversion beside a floor timed right
  after it, so that a change in the machine's load moves both).

The floor streams the same bytes through one 64 KiB buffer with no work: starting the
binary (--version), reading the picture, writing the temporary rasters the conversion
writes (their sizes counted with strace, since the run removes them) and reading each back
twice, writing the outputs of the conversion's own sizes, and removing the temporary files.

    bench/whole_conversion.py [BINARY] [--runs N] [--no-readers] [--jobs N] [--kind NAME ...] [--option -ky ...]

Then it makes the readers' 4000 x 3000 photographs (PNG at zlib levels 1, 6 and 9 and
interlaced, JPEG baseline and progressive, PPM, PGM, and TIFF in grey, palette and RGB,
each LZW, Deflate, uncompressed and in LZW tiles of 256 x 256) and prints the instructions
of each reader (the decoding function with everything it calls) beside those of its peer
decoding the same file to grey (Pillow less its own start-up; djpeg -grayscale), and the
peak resident memory of both. The uncompressed TIFFs have their directory after the data,
as libtiff writes it, so that libtiff reads them too: the in-place reader takes no picture
this wide.

Needs valgrind, strace, tiffcp and netpbm; the machine is noisy, so instruction counts and paired ratios
are the figures to go by.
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
import system_calls  # noqa: E402

BLOCK = 65536
# Conversion options given with --option, the same for every run.
OPTIONS = []

PILLOW_GREY = "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('L').tobytes()"
PILLOW_LOAD = "import sys; from PIL import Image; Image.open(sys.argv[1]).load()"
PILLOW_START = "import sys; from PIL import Image"


def pillow(path, code=PILLOW_GREY):
    return ["/usr/bin/python3", "-c", code, path]


# The peer of each kind: the program of the field that decodes the same file.
PEERS = {
    "photo.gif": ("Pillow", pillow), "inter.gif": ("Pillow", pillow), "photo.png": ("Pillow", pillow),
    "inter.png": ("Pillow", pillow),
    "photo.jpg": ("djpeg", lambda p: ["djpeg", "-grayscale", "-outfile", os.devnull, p]),
    "photo.pgm": ("Pillow", pillow), "photo.ppm": ("Pillow", pillow), "photo.bmp": ("Pillow", pillow),
    "photo.pcx": ("Pillow", pillow), "photo.lbm": ("ilbmtoppm", lambda p: ["ilbmtoppm", p]),
    "plain.lbm": ("ilbmtoppm", lambda p: ["ilbmtoppm", p]), "photo.tif": ("Pillow", pillow),
    "lzw.tif": ("Pillow", pillow), "bw.gif": ("Pillow", lambda p: pillow(p, PILLOW_LOAD)),
    "bw.bmp": ("Pillow", lambda p: pillow(p, PILLOW_LOAD)), "bw.img": ("gemtopnm", lambda p: ["gemtopnm", p]),
}


def timed(command, cwd, env=None):
    """Runs `command` with its output thrown away; returns its wall time, its CPU time (user
    and system) and its peak resident memory in KiB, and fails on a non-zero exit. GNU time
    reports the peak of the command alone (a child forked from this Python would count the
    memory of the Python before it starts the command)."""
    report = os.path.join(tempfile.gettempdir(), f"kalmosa-time.{os.getpid()}.{abs(hash(tuple(command)))}")
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-o", report, "-f", "%M", *command], cwd=cwd, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    with open(report) as f:
        peak = int(f.read().split()[-1])
    os.remove(report)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)}: exit status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime, peak


def clear(folder, keep):
    for name in os.listdir(folder):
        if name != keep:
            path = os.path.join(folder, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)


def file_sizes(folder, picture):
    return [os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder) if name != picture]


class Floor:
    """The plain read-and-write floor of one conversion, through one 64 KiB buffer."""

    def __init__(self, binary, picture_path, outputs, temporaries, scratch):
        self.binary = binary
        self.picture_path = picture_path
        self.outputs = outputs
        self.temporaries = temporaries
        self.scratch = scratch
        self.buffer = bytearray(BLOCK)

    def _read_all(self, path):
        fd = os.open(path, os.O_RDONLY)
        while os.readv(fd, [self.buffer]) > 0:
            pass
        os.close(fd)

    def _write(self, path, size):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        view = memoryview(self.buffer)
        while size > 0:
            size -= os.write(fd, view[:min(size, BLOCK)])
        os.close(fd)

    def once(self, env):
        """Wall and CPU time of the floor, the start of the binary included."""
        os.makedirs(self.scratch, exist_ok=True)
        wall, cpu, _ = timed([self.binary, "--version"], self.scratch, env)
        start, start_cpu = time.perf_counter(), time.process_time()
        self._read_all(self.picture_path)
        for number, size in enumerate(self.temporaries):
            path = os.path.join(self.scratch, f"t{number}")
            self._write(path, size)
            self._read_all(path)
            self._read_all(path)
        for number, size in enumerate(self.outputs):
            self._write(os.path.join(self.scratch, f"o{number}"), size)
        for number in range(len(self.temporaries)):
            os.remove(os.path.join(self.scratch, f"t{number}"))
        wall += time.perf_counter() - start
        cpu += time.process_time() - start_cpu
        clear(self.scratch, None)
        return wall, cpu


def callgrind(command, cwd, functions=(), env=None):
    """Instructions of the whole command, and of each function of `functions` (regular
    expressions of callgrind_annotate's lines) with its callees; None where not found."""
    out = os.path.join(cwd, f"callgrind.{os.getpid()}.{abs(hash(tuple(command)))}")
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command], cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    total = re.search(r"Collected : (\d+)", done.stderr)
    counts = [None] * len(functions)
    if functions and total:
        # Every function, also those too small for callgrind_annotate's default 99 %.
        listing = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out], capture_output=True,
                                 text=True).stdout
        for k, function in enumerate(functions):
            match = function.search(listing)
            counts[k] = int(match.group(1).replace(",", "")) if match else None
    if os.path.exists(out):
        os.remove(out)
    return (int(total.group(1)) if total else None), counts


def peer_instructions(command, cwd):
    count, _ = callgrind(command, cwd)
    if count is not None and command[0] == "/usr/bin/python3":
        start, _ = callgrind(["/usr/bin/python3", "-c", PILLOW_START, command[-1]], cwd)
        count = count - start if start is not None else None
    return count


READER = re.compile(r"^\s*([\d,]+) .*kalmosa::describe_picture\(", re.M)


def measure_kind(binary, root, name, path, runs):
    """The timed pairs of one kind; the counts under callgrind and strace come after."""
    work = os.path.join(root, name.replace(".", "-"))
    temp = os.path.join(root, name.replace(".", "-") + "-tmp")
    os.makedirs(work)
    os.makedirs(temp)
    os.symlink(path, os.path.join(work, name))
    env = system_calls.conversion_env(temp)
    lines = system_calls.trace(binary, work, name, OPTIONS)
    outputs = file_sizes(work, name)
    floor = Floor(binary, path, outputs, system_calls.temporary_sizes(lines), os.path.join(root, "floor"))
    walls, floors, wall_ratios, cpu_ratios, peaks = [], [], [], [], []
    for _ in range(runs):
        clear(work, name)
        wall, cpu, peak = timed([binary, *OPTIONS, name], work, env)
        floor_wall, floor_cpu = floor.once(env)
        walls.append(wall)
        floors.append(floor_wall)
        wall_ratios.append(wall / floor_wall)
        cpu_ratios.append(cpu / floor_cpu)
        peaks.append(peak)
    clear(work, name)
    return {"work": work, "env": env, "calls": len(lines), "peak": max(peaks), "wall": statistics.median(walls),
            "floor": statistics.median(floors), "wall_ratio": statistics.median(wall_ratios),
            "cpu_ratio": statistics.median(cpu_ratios)}


def count_kind(binary, name, path, result):
    work = result["work"]
    clear(work, name)
    total, (reader,) = callgrind([binary, *OPTIONS, name], work, (READER,), env=result["env"])
    result["instructions"], result["reader"] = total, reader
    if name in PEERS:
        label, command = PEERS[name]
        result["peer_name"] = label
        result["peer"] = peer_instructions(command(path), work)
        result["peer_peak"] = timed(command(path), work)[2]
    clear(work, name)


def millions(value):
    return f"{value / 1e6:.1f}" if value is not None else "-"


def kind_table(binary, root, runs, jobs, names):
    made = pictures.make_kinds(os.path.join(root, "pictures"), names)
    results = {}
    for name in names:
        results[name] = measure_kind(binary, root, name, made[name], runs)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(lambda name: count_kind(binary, name, made[name], results[name]), names))
    labels = {k.name: k.label for k in pictures.KINDS}
    print(f"{'picture':<10} {'kind':<9} {'instr M':>8} {'reader M':>8} {'peer':<9} {'peer M':>7} {'ratio':>5} "
          f"{'calls':>6} {'peak KiB':>8} {'peer KiB':>8} {'wall ms':>8} {'floor ms':>8} {'wall x':>6} {'cpu x':>6}")
    for name in names:
        r = results[name]
        ratio = f"{r['reader'] / r['peer']:5.2f}" if r.get("reader") and r.get("peer") else "    -"
        peer_peak = f"{r['peer_peak']:8d}" if "peer_peak" in r else "       -"
        print(f"{name:<10} {labels[name]:<9} {millions(r['instructions']):>8} {millions(r['reader']):>8} "
              f"{r.get('peer_name', '-'):<9} {millions(r.get('peer')):>7} {ratio} {r['calls']:6d} {r['peak']:8d} "
              f"{peer_peak} {1000 * r['wall']:8.1f} {1000 * r['floor']:8.1f} {r['wall_ratio']:6.2f} "
              f"{r['cpu_ratio']:6.2f}")
    print(f"(medians of {runs} interleaved pairs; ratio: reader instructions / peer instructions)")


def reader_photographs(folder):
    """The readers' photographs and the peer command of each."""
    colour = pictures.colour_photo(4000, 3000, seed=20)
    grey = pictures.grey_photo(4000, 3000, seed=21)
    made = []

    def add(name, save, peer):
        path = os.path.join(folder, name)
        save(path)
        made.append((name, peer(path)))

    for level in (1, 6, 9):
        add(f"z{level}.png", lambda p, level=level: colour.save(p, compress_level=level), pillow)
    add("interlaced.png", lambda p: pictures.save_interlaced_png(p, colour), pillow)
    add("baseline.jpg", lambda p: colour.save(p, quality=90), lambda p: ["djpeg", "-grayscale", "-outfile", os.devnull, p])
    add("progressive.jpg", lambda p: colour.save(p, quality=90, progressive=True),
        lambda p: ["djpeg", "-grayscale", "-outfile", os.devnull, p])
    add("photo.ppm", lambda p: colour.save(p), pillow)
    add("photo.pgm", lambda p: grey.save(p), pillow)
    palette = colour.quantize(256)
    for kind, picture in (("grey", grey), ("palette", palette), ("rgb", colour)):
        for compression, name in (("tiff_lzw", "lzw"), ("tiff_adobe_deflate", "deflate"), ("raw", "none")):
            add(f"{kind}-{name}.tif", lambda p, picture=picture, c=compression: save_tiff(p, picture, c), pillow)
        add(f"{kind}-tiles.tif", lambda p, picture=picture: save_tiff_tiles(p, picture), pillow)
    return made


def save_tiff(path, picture, compression):
    """A TIFF written by libtiff through Pillow, its directory after the data."""
    from PIL import TiffImagePlugin
    TiffImagePlugin.WRITE_LIBTIFF = True
    try:
        picture.save(path, compression=compression)
    finally:
        TiffImagePlugin.WRITE_LIBTIFF = False


def save_tiff_tiles(path, picture):
    """LZW tiles of 256 x 256, made by tiffcp from Pillow's strips."""
    strips = path + ".strips.tif"
    save_tiff(strips, picture, "tiff_lzw")
    subprocess.run(["tiffcp", "-c", "lzw", "-t", "-w", "256", "-l", "256", strips, path], check=True)
    os.remove(strips)


READER_FUNCTION = re.compile(r"^\s*([\d,]+) .*kalmosa::decode_(png|jpeg|pnm|tiff)\b", re.M)


def measure_reader(binary, folder, name, peer):
    work = os.path.join(folder, name.replace(".", "-"))
    os.makedirs(work)
    os.symlink(os.path.join(folder, name), os.path.join(work, name))
    # 1 x 1 cells, so that the reduced photograph fits the fonts, and a name of letters (z1.png
    # has a digit), so that the run ends normally.
    _, (ours,) = callgrind([binary, "-u1", "-fpic", name], work, (READER_FUNCTION,))
    our_peak = timed([binary, "-u1", "-fpic", name], work)[2]
    theirs = peer_instructions(peer, work)  # the peers write their grey picture to /dev/null
    their_peak = timed(peer, work)[2]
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
    parser.add_argument("--runs", type=int, default=21, help="interleaved pairs of each kind (at least 21)")
    parser.add_argument("--no-readers", action="store_true", help="leave out the readers' photographs")
    parser.add_argument("--jobs", type=int, default=4, help="callgrind measurements at the same time")
    parser.add_argument("--kind", action="append", help="only this picture (photo.gif, bw.bmp, ...)")
    parser.add_argument("--option", action="append", default=[], help="a conversion option, such as -ky")
    args = parser.parse_args()
    for tool in ("valgrind", "strace", "tiffcp"):
        if shutil.which(tool) is None:
            sys.exit(f"whole_conversion.py: {tool} is not installed")
    OPTIONS.extend(args.option)
    binary = os.path.abspath(args.binary)
    names = [k.name for k in pictures.KINDS if not args.kind or k.name in args.kind]
    root = tempfile.mkdtemp(prefix="kalmosa-whole-")
    try:
        kind_table(binary, root, max(args.runs, 21), args.jobs, names)
        if not args.no_readers:
            reader_table(binary, root, args.jobs)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
