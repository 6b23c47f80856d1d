#!/bin/bash
# make-archive-fixtures.sh <out dir> <stub program>
# Makes the archives that the archive library's Wine tests extract: a small
# source tree (src/) and 7z archives of it written by the Linux 7-Zip (7zz)
# with LZMA2, a BCJ2 chain, solid blocks, AES with and without header
# encryption, a self-extractor (the stub program with an archive appended),
# plus a corrupt, a truncated and a hostile one whose items try to leave the
# target folder. The tests also write their own output below <out dir>/work.
set -euo pipefail
out=${1:?out dir}
stub=${2:?stub program (a Windows executable)}
command -v 7zz >/dev/null || { echo "make-archive-fixtures: 7zz (Debian's 7zip) is missing" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out/src" "$out/work"
out=$(cd "$out" && pwd)
src="$out/src"

# The tree: text, incompressible and very compressible data, an empty file
# and folder, names with a blank and non-ASCII letters, a deep path.
mkdir -p "$src/bin" "$src/data" "$src/deep/a/b" "$src/empty-dir"
for i in $(seq 1 400); do echo "line $i of the readme, some words to compress"; done >"$src/readme.txt"
head -c 300000 /dev/urandom >"$src/data/random.bin"
head -c 1048576 /dev/zero >"$src/data/zeros.bin"
# Code-like bytes (x86 calls and jumps) for the BCJ2 filter.
for i in $(seq 1 3000); do printf '\xe8\x10\x20\x00\x00\x90\xe9\x30\x40\x00\x00\x55\x89\xe5'; done >"$src/bin/tool.exe"
: >"$src/empty.txt"
echo "blank in the name" >"$src/name with blank.txt"
echo "umlauts" >"$src/grüße.txt"
echo "deep" >"$src/deep/a/b/c.txt"
# Fixed times, so that listings can be checked exactly.
find "$src" -exec touch -h -d '2021-03-04 05:06:08 UTC' {} +

zz() { (cd "$src" && 7zz a -bso0 -bsp0 "$@" . >/dev/null); }
zz -t7z -m0=LZMA2 -ms=off "$out/lzma2.7z"
zz -t7z -m0=BCJ2 -m1=LZMA2 -m1d=22 -m2=LZMA2 -m2d=20 -m3=LZMA2 -m3d=20 \
   -mb0:1 -mb0s1:2 -mb0s2:3 -ms=on "$out/bcj2.7z"
zz -t7z -m0=LZMA2 -ms=2f "$out/solid.7z"
zz -t7z -m0=LZMA2 -ms=on -pSecret1 -mhe=off "$out/aes.7z"
zz -t7z -m0=LZMA2 -ms=on -pSecret1 -mhe=on "$out/aes-he.7z"

# A self-extractor: a real program with the archive behind it.
cat "$stub" "$out/lzma2.7z" >"$out/sfx.exe"

# Packed data damaged in the middle: the headers still read, the data fails
# its checksum.
cp "$out/lzma2.7z" "$out/corrupt.7z"
printf '\x55\xaa\x55\xaa\x55\xaa\x55\xaa' | dd of="$out/corrupt.7z" bs=1 seek=5000 conv=notrunc status=none
size=$(stat -c %s "$out/lzma2.7z")
head -c $((size / 2)) "$out/lzma2.7z" >"$out/truncated.7z"

# Items whose names climb out of the target folder, are rooted or name a
# drive ("/" separates in the archive, so Windows sees "..\evil.txt",
# "\evil2.txt", "C:\evil3.txt" and "dir\..\..\evil4.txt").
mkdir -p "$out/evil-src"
for n in good one two three four; do echo "$n" >"$out/evil-src/$n.txt"; done
(cd "$out/evil-src" && 7zz a -bso0 -bsp0 "$out/evil.7z" good.txt one.txt two.txt three.txt four.txt >/dev/null)
7zz rn -bso0 -bsp0 "$out/evil.7z" one.txt '../evil.txt' two.txt '/evil2.txt' three.txt 'C:/evil3.txt' \
    four.txt 'dir/../../evil4.txt' >/dev/null
rm -rf "$out/evil-src"
echo "make-archive-fixtures: $out"
