#!/bin/bash
# make-archive-fixtures.sh <out dir> <stub program>
# Makes the archives that the archive library's Wine tests extract: a small
# source tree (src/) and 7z archives of it written by the Linux 7-Zip (7zz)
# with LZMA2, a BCJ2 chain, solid blocks, AES with and without header
# encryption, a self-extractor (the stub program with an archive appended),
# plus a corrupt, a truncated and a hostile one whose items try to leave the
# target folder; and in other/ archives of other tools (see there). The
# tests also write their own output below <out dir>/work.
set -euo pipefail
out=${1:?out dir}
stub=${2:?stub program (a Windows executable)}
for tool in 7zz tar zip; do
    command -v $tool >/dev/null || { echo "make-archive-fixtures: $tool is missing" >&2; exit 1; }
done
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

# A self-extractor: a real program with the archive behind it; and one
# whose archive is cut in half.
cat "$stub" "$out/lzma2.7z" >"$out/sfx.exe"
head -c $(($(stat -c %s "$stub") + $(stat -c %s "$out/lzma2.7z") / 2)) "$out/sfx.exe" >"$out/truncated-sfx.exe"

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

# Archives that tar and zip write, in other/: the tar dialects (GNU, POSIX,
# the old one without the "ustar" magic, also under a name of no format), a
# tar without items, a zip with data in front of it whose offsets count
# from the zip (not adjusted) and a self-extracting zip (the stub with a
# zip behind it, offsets adjusted by zip -A). Of each, damaged copies:
# half-<name> cut in half, cut-<name> cut inside the header of the middle
# member (tar) or entry (zip central directory), bad-<name> with one byte of
# that header inverted (a tar member's name, a zip entry's signature); the
# self-extractor is cut in the middle of its zip. And bad-end.7z, a solid
# 7z whose block is broken after its last item. expect-<name>/ holds what
# 7zz extracts from each (with the format named, as 7zz cannot find a zip
# behind data of its own).
other="$out/other"
mkdir -p "$other/src/sub"
for i in $(seq 10 33); do seq 1 $((i * 97)) >"$other/src/f$i.txt"; done
head -c 20000 /dev/urandom >"$other/src/sub/random.bin"
echo small >"$other/src/sub/small.txt"
find "$other/src" -exec touch -h -d '2021-03-04 05:06:08 UTC' {} +
(cd "$other/src" && tar -cf "$other/gnu.tar" . && tar --format=pax -cf "$other/pax.tar" . &&
    tar --format=v7 -cf "$other/v7.tar" . && zip -qrX "$other/plain.zip" .)
cp "$other/v7.tar" "$other/v7-tar.dat"
tar -cf "$other/empty.tar" -T /dev/null
front=$(for i in $(seq 1 60); do echo "line $i of what stands in front of the zip"; done)
{ echo "$front"; cat "$other/plain.zip"; } >"$other/front.zip"
cat "$stub" "$other/plain.zip" >"$other/sfx-zip.exe"
zip -qA "$other/sfx-zip.exe"

invert() {  # <file> <offset> <copy>: the copy has the byte at the offset inverted
    cp "$1" "$3"
    local b
    b=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    printf "\\$(printf '%03o' $((255 - b)))" | dd of="$3" bs=1 seek="$2" conv=notrunc status=none
}
middle() { local all=("$@"); echo "${all[$((${#all[@]} / 2))]}"; }
for t in gnu pax v7; do
    block=$(middle $(tar -tvR -f "$other/$t.tar" | sed -n 's/^block \([0-9]*\):.*/\1/p'))
    invert "$other/$t.tar" $((block * 512 + 2)) "$other/bad-$t.tar"
    head -c $((block * 512 + 100)) "$other/$t.tar" >"$other/cut-$t.tar"
done
# The zips hold plain.zip at an offset: none, the text in front, the stub.
# Its central directory starts where its end record (the last 22 bytes)
# says.
directory=$(od -An -tu4 -j $(($(stat -c %s "$other/plain.zip") - 6)) -N4 "$other/plain.zip" | tr -d ' ')
entry=$(middle $(LC_ALL=C grep -obUaP 'PK\x01\x02' "$other/plain.zip" | cut -d: -f1 |
    while read -r at; do [ "$at" -lt "$directory" ] || echo "$at"; done))
invert "$other/plain.zip" $((entry + 1)) "$other/bad-plain.zip"
head -c $((entry + 20)) "$other/plain.zip" >"$other/cut-plain.zip"
invert "$other/front.zip" $((entry + 1 + $(echo "$front" | wc -c))) "$other/bad-front.zip"
invert "$other/sfx-zip.exe" $((entry + 1 + $(stat -c %s "$stub"))) "$other/bad-sfx-zip.exe"
for a in gnu.tar pax.tar v7.tar plain.zip front.zip; do
    head -c $(($(stat -c %s "$other/$a") / 2)) "$other/$a" >"$other/half-$a"
done
# The solid 7z's packed data has its last byte inverted: every item
# decodes whole, the block does not end as it should.
(cd "$other/src" && 7zz a -bso0 -bsp0 -t7z -m0=LZMA2 -ms=on "$other/solid.7z" . >/dev/null)
packed=$(($(7zz l -slt "$other/solid.7z" | sed -n 's/^Packed Size = \([0-9][0-9]*\)$/\1/p' | paste -sd+)))
invert "$other/solid.7z" $((32 + packed - 1)) "$other/bad-end.7z"
# The self-extractor keeps its stub and half of its zip.
head -c $((($(stat -c %s "$other/sfx-zip.exe") + $(stat -c %s "$stub")) / 2)) "$other/sfx-zip.exe" \
    >"$other/half-sfx-zip.exe"
for a in "$other"/*.tar "$other"/*.zip "$other"/*.exe "$other"/*.dat "$other"/*.7z; do
    case $a in *.zip | *.exe) type=zip ;; *.7z) type=7z ;; *) type=tar ;; esac
    7zz x -bso0 -bse0 -bsp0 -t$type -o"$other/expect-$(basename "$a")" "$a" >/dev/null || true
done

# Tar hard links: data.txt with its bytes, sub/again.txt and copy.txt as
# links to it.
mkdir -p "$other/links-src/sub"
echo "the bytes of the linked file" >"$other/links-src/data.txt"
ln "$other/links-src/data.txt" "$other/links-src/sub/again.txt"
ln "$other/links-src/data.txt" "$other/links-src/copy.txt"
(cd "$other/links-src" && tar -cf "$other/links.tar" data.txt sub/again.txt copy.txt)

# Items named after Windows devices (each holding its own name) beside
# good.txt, by each tool.
mkdir -p "$other/devices-src/sub"
for n in NUL COM1 AUX.txt sub/COM1.log lpt3 'con .txt' good.txt; do echo "$n" >"$other/devices-src/$n"; done
(cd "$other/devices-src" && tar -cf "$other/devices.tar" * && zip -qr "$other/devices.zip" . &&
    7zz a -bso0 -bsp0 "$other/devices.7z" . >/dev/null)

# Names that Windows takes for one file: "trail." and "trail ", "A.txt"
# and "a.txt", each pair in this order.
mkdir -p "$other/folded-src"
(cd "$other/folded-src" && printf dot >trail. && printf blank >'trail ' && printf upper >A.txt &&
    printf lower >a.txt && tar -cf "$other/folded.tar" trail. 'trail ' A.txt a.txt &&
    zip -q "$other/folded.zip" trail. 'trail ' A.txt a.txt)
echo "make-archive-fixtures: $out"
