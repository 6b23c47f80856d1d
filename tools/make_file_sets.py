#!/usr/bin/env python3
"""The file sets that the end-to-end tests and the install benchmark install.

    make_file_sets.py small <folder> [seed]
    make_file_sets.py mixed <folder> [seed]

small: 2,000 files of 4,096 bytes in nested folders (10 folders of 10
       folders of 20 files, "d<i>\\d<j>\\f<k>.dat"); every second file is
       text-like and compresses, the others are random bytes.
mixed: 200 MiB (209,715,200 bytes) of a few large files, many medium ones and
       many small ones, with compressible and incompressible content:
         large\\   media.bin 48 MiB random, log.txt 32 MiB of text-like lines,
                   table.dat 24 MiB of fixed-width records (compresses well)
         medium\\  40 files of 1.5 MiB, in turn random, text-like, records
         small\\   the rest in files of 1 to 64 KiB, 25 to a folder
The content comes from a fixed seed (default 1), so the same call always
writes the same bytes. The folder is made (its parents too) and must not
hold a set already. Prints the number of files and bytes written.
"""

import os
import random
import sys

MIB = 1 << 20
# Bytes mapped onto lower-case letters, blanks and line ends: about four
# bits of entropy a byte, the way text and source files compress.
TEXT_TABLE = bytes((b"etaoinshrdlucmfw  \n" * 14)[:256])


def random_bytes(rng, size):
    return rng.randbytes(size)


def text_bytes(rng, size):
    return rng.randbytes(size).translate(TEXT_TABLE)


def record_bytes(rng, size):
    out, n = bytearray(), rng.randrange(1 << 20)
    while len(out) < size:
        n += rng.randrange(1, 4)
        out += b"record %010d state %d amount %08d\n" % (n, n % 7, (n * 7919) % 100000000)
    return bytes(out[:size])


KINDS = [random_bytes, text_bytes, record_bytes]


class Writer:
    def __init__(self, root):
        self.root, self.files, self.bytes = root, 0, 0

    def write(self, rel, data):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "xb") as f:
            f.write(data)
        self.files += 1
        self.bytes += len(data)


def make_small(writer, rng):
    index = 0
    for i in range(10):
        for j in range(10):
            for k in range(20):
                kind = text_bytes if index % 2 == 0 else random_bytes
                writer.write("d%02d/d%02d/f%04d.dat" % (i, j, index), kind(rng, 4096))
                index += 1


def make_mixed(writer, rng):
    total = 200 * MIB
    writer.write("large/media.bin", random_bytes(rng, 48 * MIB))
    writer.write("large/log.txt", text_bytes(rng, 32 * MIB))
    writer.write("large/table.dat", record_bytes(rng, 24 * MIB))
    for i in range(40):
        writer.write("medium/part%02d.bin" % i, KINDS[i % 3](rng, 3 * MIB // 2))
    index = 0
    while writer.bytes < total:
        size = min(rng.randrange(1024, 64 * 1024 + 1), total - writer.bytes)
        writer.write("small/g%03d/s%05d.dat" % (index // 25, index), KINDS[index % 3](rng, size))
        index += 1


SETS = {"small": make_small, "mixed": make_mixed}


def main(argv):
    if len(argv) not in (3, 4) or argv[1] not in SETS:
        print(__doc__.strip().split("\n\n")[0], file=sys.stderr)
        return 2
    seed = int(argv[3]) if len(argv) == 4 else 1
    writer = Writer(argv[2])
    SETS[argv[1]](writer, random.Random(seed))
    print("%s: %d files, %d bytes" % (argv[1], writer.files, writer.bytes))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
