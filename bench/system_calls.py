#!/usr/bin/python3
"""Counts the system calls of a whole conversion of the big grey GIF (1872 x 1575, 8-bit,
the picture of whole_conversion.py) with strace, in an empty folder and an empty TMPDIR,
and lists the calls made for one font file (from the creation of its staged file to the
next one's).

    bench/system_calls.py [BINARY] [--keep]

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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(here, "..", "build", "release", "kalmosa"))
    parser.add_argument("--keep", action="store_true", help="keep the folder with the trace")
    args = parser.parse_args()
    if shutil.which("strace") is None:
        sys.exit("system_calls.py: strace is not installed")
    binary = os.path.abspath(args.binary)
    top = tempfile.mkdtemp(prefix="kalmosa-syscalls-")
    work = os.path.join(top, "run")
    temp = os.path.join(top, "tmp")
    os.mkdir(work)
    os.mkdir(temp)
    pictures.save_grey_gif(os.path.join(work, "photo.gif"), 1872, 1575)
    trace = os.path.join(top, "trace.txt")
    env = dict(os.environ, TMPDIR=temp)
    for name in ("TEXFONTS", "TEXINPUTS", "DIRPXL"):
        env.pop(name, None)
    done = subprocess.run(["strace", "-f", "-o", trace, binary, "photo.gif"], cwd=work, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit(f"system_calls.py: the conversion ended with {done.returncode}")
    counts = collections.Counter()
    failed = collections.Counter()
    lines = []
    with open(trace) as f:
        for line in f:
            m = CALL.match(line)
            if not m:
                continue
            counts[m.group(1)] += 1
            if re.search(r"= -1 E", line):
                failed[m.group(1)] += 1
            lines.append(line.rstrip("\n"))
    total = sum(counts.values())
    print(f"{'calls':>7} {'failed':>7}  system call")
    for name, n in counts.most_common():
        print(f"{n:7d} {failed[name]:7d}  {name}")
    print(f"{total:7d} {sum(failed.values()):7d}  total")
    # One font file: from the staged creation of the second PK file to that of the third.
    starts = [i for i, line in enumerate(lines) if re.search(r'openat\([^"]*"[^"]*photo[bc]\.300pk\.', line)]
    if len(starts) >= 2:
        one = collections.Counter(CALL.match(line).group(1) for line in lines[starts[0]:starts[1]])
        print("one PK file, its creation to the next one's:", ", ".join(f"{k} {v}" for k, v in one.most_common()))
    renames = sum(1 for line in lines if "photob.300pk" in line and "rename(" in line)
    print(f"renames of photob.300pk at the commit: {renames}")
    if args.keep:
        print(f"trace kept in {trace}")
    else:
        shutil.rmtree(top)


if __name__ == "__main__":
    main()
