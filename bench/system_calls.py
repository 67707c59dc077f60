#!/usr/bin/python3
"""Counts the system calls of a whole conversion of every kind of picture with strace, in an
empty folder and an empty TMPDIR: the big grey picture (1872 x 1575, 8-bit, the picture of
whole_conversion.py) as GIF, PNG, JPEG, PGM, PPM, BMP, PCX, IFF, IMG, TIFF and CUT (and as
interlaced GIF and PNG, LZW TIFF and uncompressed IFF), and the black-and-white one as GIF,
BMP and IMG. For the GIF it also lists the calls by name and the calls made for one font
file (from the creation of its staged file to the next one's).

    bench/system_calls.py [BINARY] [--keep] [--kind NAME ...]

BINARY defaults to build/release/kalmosa. Needs strace.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictures  # noqa: E402

CALL = re.compile(r"^(?:\[pid\s+\d+\]\s+|\d+\s+)?([a-z_0-9]+)\(")


def conversion_env(temp):
    """The environment of a measured conversion: its own empty TMPDIR, no font folders."""
    env = dict(os.environ, TMPDIR=temp)
    for name in ("TEXFONTS", "TEXINPUTS", "DIRPXL"):
        env.pop(name, None)
    return env


def trace(binary, work, picture, options=(), keep=None):
    """Runs one conversion under strace in `work` (emptied first but for the picture) and
    returns its trace lines; `keep` names a file to copy the trace to."""
    for name in os.listdir(work):
        if name != picture:
            path = os.path.join(work, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    top = tempfile.mkdtemp(prefix="kalmosa-syscalls-")
    try:
        temp = os.path.join(top, "tmp")
        os.mkdir(temp)
        out = os.path.join(top, "trace.txt")
        done = subprocess.run(["strace", "-f", "-qq", "-y", "-o", out, binary, *options, picture], cwd=work,
                              env=conversion_env(temp), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            sys.exit(f"system_calls.py: the conversion of {picture} ended with {done.returncode}")
        with open(out) as f:
            lines = [line.rstrip("\n") for line in f if CALL.match(line)]
        if keep is not None:
            shutil.copy(out, keep)
        return lines
    finally:
        shutil.rmtree(top)


def count(lines):
    """The calls by name, and the failed ones by name."""
    calls, failed = collections.Counter(), collections.Counter()
    for line in lines:
        name = CALL.match(line).group(1)
        calls[name] += 1
        if re.search(r"= -1 E", line):
            failed[name] += 1
    return calls, failed


def temporary_sizes(lines):
    """The bytes written to each temporary raster, which the run keeps in a folder of its own
    and removes at its end."""
    sizes = {}
    for line in lines:
        match = re.search(r"write\(\d+<([^>]*/kalmosa-[^/>]*/[^>]*)>.*\)\s+=\s+(\d+)", line)
        if match:
            sizes[match.group(1)] = sizes.get(match.group(1), 0) + int(match.group(2))
    return list(sizes.values())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(here, "..", "build", "release", "kalmosa"))
    parser.add_argument("--keep", action="store_true", help="keep the folder with the traces")
    parser.add_argument("--kind", action="append", help="only this picture (photo.gif, bw.bmp, ...)")
    args = parser.parse_args()
    if shutil.which("strace") is None:
        sys.exit("system_calls.py: strace is not installed")
    binary = os.path.abspath(args.binary)
    top = tempfile.mkdtemp(prefix="kalmosa-syscalls-")
    kinds = [k for k in pictures.KINDS if not args.kind or k.name in args.kind]
    made = pictures.make_kinds(os.path.join(top, "pictures"), [k.name for k in kinds])
    print(f"{'picture':<10} {'calls':>7} {'failed':>7}  most frequent")
    gif_lines = None
    for kind in kinds:
        work = os.path.join(top, kind.name.replace(".", "-"))
        os.mkdir(work)
        os.symlink(made[kind.name], os.path.join(work, kind.name))
        lines = trace(binary, work, kind.name, keep=os.path.join(top, f"{kind.name}.trace") if args.keep else None)
        calls, failed = count(lines)
        common = ", ".join(f"{name} {n}" for name, n in calls.most_common(4))
        print(f"{kind.name:<10} {sum(calls.values()):7d} {sum(failed.values()):7d}  {common}")
        if kind.name == "photo.gif":
            gif_lines = lines
        shutil.rmtree(work)
    if gif_lines is not None:
        calls, failed = count(gif_lines)
        print()
        print("photo.gif by call:")
        print(f"{'calls':>7} {'failed':>7}  system call")
        for name, n in calls.most_common():
            print(f"{n:7d} {failed[name]:7d}  {name}")
        # One font file: from the staged creation of the second PK file to that of the third.
        starts = [i for i, line in enumerate(gif_lines) if re.search(r'openat\([^"]*"[^"]*photo[bc]\.300pk\.', line)]
        if len(starts) >= 2:
            one = collections.Counter(CALL.match(line).group(1) for line in gif_lines[starts[0]:starts[1]])
            print("one PK file, its creation to the next one's:", ", ".join(f"{k} {v}" for k, v in one.most_common()))
        renames = sum(1 for line in gif_lines if "photob.300pk" in line and "rename(" in line)
        print(f"renames of photob.300pk at the commit: {renames}")
    if args.keep:
        print(f"traces kept in {top}")
    else:
        shutil.rmtree(top)


if __name__ == "__main__":
    main()
