#!/usr/bin/env python3
"""Two versions of a many-file product, made reproducibly from a seed.

    make_product.py OUT [--seed 1] [--files 20000] [--large 4] [--large-mb 40]

OUT/old and OUT/new: a flat folder of FILES small files (text-like and
binary, 100 B to 60 KB) and LARGE binaries of about LARGE_MB MB each. The new
version changes 5 % of the small files, adds 1 % and removes 1 %; every large
binary changes the way a rebuilt program does (scattered edits, inserted and
removed runs, a moved block). Old files are dated 2024-01-10 09:00:00, new
and changed ones 2025-06-01 12:34:56 (UTC), so a run depends on nothing but
the seed and the counts. The same arguments make the same bytes.
"""
import argparse
import os
import random
import shutil

OLD_TIME = 1704877200  # 2024-01-10 09:00:00 UTC
NEW_TIME = 1748781296  # 2025-06-01 12:34:56 UTC
SMALL_SIZES = (100, 60000)
CHANGED_SHARE = 0.05
ADDED_SHARE = 0.01
REMOVED_SHARE = 0.01
WORDS = [w.encode() for w in (
    "alpha beta gamma delta table entry value name size offset index record "
    "folder update version module resource string number count level option "
    "= ; [ ] { } ( ) 0 1 2 3 4 5 6 7 8 9 \r\n \r\n \t").split(" ")]
EXTENSIONS = ["DAT", "INI", "TXT", "BIN", "Dll", "cfg", "Xml", "PAK"]


def text_bytes(rng, size):
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS) + b" "
    return bytes(out[:size])


def small_file(rng, size):
    if rng.random() < 0.5:
        return text_bytes(rng, size)
    # Binary with structure: random blocks repeated, as tables and code are.
    blocks = [rng.randbytes(64) for _ in range(8)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(blocks) if rng.random() < 0.6 else rng.randbytes(64)
    return bytes(out[:size])


def small_size(rng):
    low, high = SMALL_SIZES
    return min(high, max(low, int(rng.lognormvariate(8.0, 1.2))))


def edited(rng, data, edits):
    """data with EDITS replaced, inserted or removed runs of up to 200 bytes,
    at places drawn in one pass from the start to the end."""
    places = sorted(rng.randrange(len(data) + 1) for _ in range(edits))
    parts = []
    done = 0
    for at in places:
        at = max(at, done)
        parts.append(data[done:at])
        run = rng.randrange(1, 200)
        kind = rng.randrange(3)
        if kind == 0:
            parts.append(rng.randbytes(run))
            done = min(len(data), at + run)
        elif kind == 1:
            parts.append(rng.randbytes(run))
            done = at
        else:
            done = min(len(data), at + run)
    parts.append(data[done:])
    return b"".join(parts)


def large_pair(rng, megabytes):
    """A large old binary and its rebuilt new version."""
    size = megabytes * 1024 * 1024
    # Code-like: a vocabulary of 4 KB pages repeated with variations.
    pages = [rng.randbytes(4096) for _ in range(64)]
    parts = []
    total = 0
    while total < size:
        page = rng.choice(pages) if rng.random() < 0.3 else rng.randbytes(4096)
        parts.append(page)
        total += len(page)
    old = b"".join(parts)[:size]
    new = bytearray(edited(rng, old, 400))
    # A block moved elsewhere, as a linker reorders sections.
    cut = rng.randrange(len(new) // 2)
    block = bytes(new[cut:cut + len(new) // 16])
    del new[cut:cut + len(block)]
    at = rng.randrange(len(new) // 2, len(new))
    new[at:at] = block
    return old, bytes(new)


def write(path, data, stamp):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (stamp, stamp))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--large", type=int, default=4)
    parser.add_argument("--large-mb", type=int, default=40)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    old_dir = os.path.join(args.out, "old")
    new_dir = os.path.join(args.out, "new")
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(old_dir)
    os.makedirs(new_dir)
    changed = removed = added = 0
    for i in range(args.files):
        name = "File%05d.%s" % (i, EXTENSIONS[i % len(EXTENSIONS)])
        data = small_file(rng, small_size(rng))
        write(os.path.join(old_dir, name), data, OLD_TIME)
        roll = rng.random()
        if roll < REMOVED_SHARE:
            removed += 1
            continue
        if roll < REMOVED_SHARE + CHANGED_SHARE:
            changed += 1
            write(os.path.join(new_dir, name), edited(rng, data, rng.randrange(1, 4)), NEW_TIME)
        else:
            write(os.path.join(new_dir, name), data, OLD_TIME)
    for i in range(int(args.files * ADDED_SHARE)):
        added += 1
        name = "Added%05d.%s" % (i, EXTENSIONS[i % len(EXTENSIONS)])
        write(os.path.join(new_dir, name), small_file(rng, small_size(rng)), NEW_TIME)
    for i in range(args.large):
        old, new = large_pair(rng, args.large_mb)
        name = "PROGRAM%d.EXE" % i
        write(os.path.join(old_dir, name), old, OLD_TIME)
        write(os.path.join(new_dir, name), new, NEW_TIME)
        changed += 1
    print("small files %d, large %d of %d MB: changed %d, added %d, removed %d"
          % (args.files, args.large, args.large_mb, changed, added, removed))


if __name__ == "__main__":
    main()
