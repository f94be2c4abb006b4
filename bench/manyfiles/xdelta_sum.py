#!/usr/bin/env python3
"""The per-file baseline: xdelta3 -e -9 over every changed file of two folders.

    xdelta_sum.py OLD NEW SCRATCH

Runs `xdelta3 -e -9 -f -s OLD/f NEW/f SCRATCH/delta` once per file that is in
both folders with other bytes, one after another, and prints one line:

    files N wall S cpu S peak_kb K delta_bytes B

wall: the sum of each run's wall time; cpu: user and system time of all
runs; peak_kb: the largest run's maximum resident set; delta_bytes: the sum
of the deltas' sizes.
"""
import filecmp
import os
import resource
import subprocess
import sys
import time


def changed_files(old, new):
    for name in sorted(os.listdir(new)):
        a, b = os.path.join(old, name), os.path.join(new, name)
        if os.path.isfile(a) and os.path.isfile(b) and not filecmp.cmp(a, b, shallow=False):
            yield a, b


def main():
    old, new, scratch = sys.argv[1:4]
    os.makedirs(scratch, exist_ok=True)
    delta = os.path.join(scratch, "delta")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    files = 0
    wall = 0.0
    delta_bytes = 0
    for a, b in changed_files(old, new):
        start = time.perf_counter()
        subprocess.run(["xdelta3", "-e", "-9", "-f", "-s", a, b, delta], check=True)
        wall += time.perf_counter() - start
        delta_bytes += os.path.getsize(delta)
        files += 1
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print("files %d wall %.3f cpu %.3f peak_kb %d delta_bytes %d"
          % (files, wall, cpu, after.ru_maxrss, delta_bytes))


if __name__ == "__main__":
    main()
