#!/usr/bin/env python3
"""Writes a benchmark corpus: nested folders, text-like compressible files and
incompressible ones, sizes on both sides of 64 KiB.

usage: gen_corpus.py <folder> [total MiB, default 500] [files, default 5000]
"""
import os
import random
import sys

folder = sys.argv[1]
total = int(sys.argv[2] if len(sys.argv) > 2 else 500) << 20
count = int(sys.argv[3] if len(sys.argv) > 3 else 5000)
rng = random.Random(12345)

words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(4000)]
lines = []
size = 0
while size < 8 << 20:
    line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 16)))
    line = f"{rng.randint(0, 99999)}\t{line.capitalize()}.\r\n"
    lines.append(line)
    size += len(line)
pool = "".join(lines).encode()

# Sizes: about a third below 64 KiB, the rest up to a few MiB, scaled to the total.
raw = []
for i in range(count):
    if i % 3 == 0:
        raw.append(rng.randint(100, 65535))
    else:
        raw.append(int(rng.lognormvariate(11.8, 0.9)) + 65536)
scale = total / sum(raw)
sizes = [max(1, int(s * (scale if s >= 65536 else 1))) for s in raw]

for i, s in enumerate(sizes):
    d = os.path.join(folder, f"area{i % 7}", f"group{(i // 7) % 13}", f"set{(i // 91) % 5}")
    os.makedirs(d, exist_ok=True)
    if i % 5 == 4:
        name, data = f"blob{i}.bin", os.urandom(s)
    else:
        start = rng.randint(0, len(pool) - 1)
        data = (pool[start:] + pool)[:s] if s < len(pool) else (pool * (s // len(pool) + 1))[:s]
        name = f"text{i}.txt"
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
print(f"{count} files, {sum(sizes) >> 20} MiB in {folder}")
