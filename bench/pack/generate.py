#!/usr/bin/env python3
"""Generates the content folders that the packing benchmark packs.

  generate.py DIR large|small

large: about 300 MB in 2,000 files in 60 folders, 6 files holding 200 MB.
small: about 50 MB in 20,000 files in 1,200 folders, empty files included.
The content compresses about as a program's files do (runs of words between
blocks of noise, a little more than half its size as gzip), and a fixed seed
gives the same folders on every machine.
"""
import os
import random
import sys

WORDS = [b"update ", b"record ", b"folder ", b"value ", b"index ", b"table ", b"stream ",
         b"driver ", b"layer ", b"chunk ", b"\n", b"0x1f ", b"return ", b"int ", b"void "]
BLOCK = 4096


def make_pools(rng):
    # Slices of these pools make up the files: quick to produce in Python,
    # and varied enough that gzip finds no long-range repeats.
    text = b"".join(rng.choice(WORDS) for _ in range(600000))
    noise = rng.randbytes(8 << 20)
    return text, noise


def write_content(path, size, rng, pools):
    text, noise = pools
    with open(path, "wb", buffering=1 << 20) as out:
        while size > 0:
            length = min(size, BLOCK)
            pool = noise if rng.randrange(100) < 42 else text
            start = rng.randrange(len(pool) - length)
            out.write(pool[start:start + length])
            size -= length


def generate(root, large):
    rng = random.Random(0x1234567 if large else 0x7654321)
    pools = make_pools(rng)
    os.makedirs(root, exist_ok=True)
    folder_count = 60 if large else 1200
    file_count = 2000 if large else 20000
    folders = []
    for i in range(folder_count):
        # Three levels: every tenth folder holds the next nine.
        parent = root if i % 10 == 0 else folders[i - i % 10]
        path = os.path.join(parent, "folder%d" % i)
        os.makedirs(path, exist_ok=True)
        folders.append(path)
    for i in range(file_count):
        folder = folders[rng.randrange(len(folders))]
        if large and i < 6:
            size = 200 * 1000 * 1000 // 6 + rng.randrange(1000)
        elif large:
            size = 1000 + rng.randrange(100 * 1000)
        else:
            size = rng.randrange(5000)
        write_content(os.path.join(folder, "file%d.dat" % i), size, rng, pools)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in ("large", "small"):
        sys.exit("usage: generate.py DIR large|small")
    generate(sys.argv[1], sys.argv[2] == "large")
