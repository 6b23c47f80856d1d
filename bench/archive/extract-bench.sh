#!/bin/bash
# extract-bench.sh <windows build dir> [rounds]
# Extraction of a 200 MB archive through qiv.lib against 7-Zip's own console
# program (7z.exe, cross-built beside 7z.dll), both under Wine in one run of
# extract_speed.exe. The data and the archive (made once with the Linux 7zz)
# stay in <build dir>/bench-archive.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?windows build dir}" && pwd)
rounds=${2:-3}
data="$build/bench-archive"
mkdir -p "$data"
if [ ! -f "$data/bench.7z" ]; then
    rm -rf "$data/src" && mkdir -p "$data/src/text" "$data/src/numbers" "$data/src/random"
    # About 200 MB: text-like data, very compressible numbers, a little noise.
    head -c 75000000 /dev/urandom | base64 -w 100 >"$data/src/text/base64.txt"
    seq 1 11000000 >"$data/src/numbers/seq.txt"
    for i in $(seq 1 20); do head -c 500000 /dev/urandom >"$data/src/random/r$i.bin"; done
    (cd "$data/src" && 7zz a -bso0 -bsp0 -t7z -mx=5 "$data/bench.7z" . >/dev/null)
    rm -rf "$data/src"
fi
wine_dir="$build/bench-archive/wine"
trap '"$root/scripts/wine-prefix.sh" stop "$wine_dir"' EXIT
"$root/scripts/wine-prefix.sh" start "$wine_dir"
z() { echo "Z:${1//\//\\}"; }
"$root/scripts/wine-run.sh" "$wine_dir" "$build/archive_extract_speed.exe" "$(z "$data/bench.7z")" \
    "$(z "$data/work")" "$(z "$root/build/deps/bin/7z.exe")" "$rounds"
