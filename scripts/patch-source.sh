#!/bin/bash
# patch-source.sh <package> <folder>: applies our fixes of a Debian source
# package (scripts/patches/<package>/*.patch, in name order) to its
# unpacked tree <folder>/<package>, once each: a stamp per patch in the
# tree marks it applied, and a tree unpacked anew has none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkg=${1:?package}
tree="${2:?folder}/$pkg"
for p in "$root/scripts/patches/$pkg"/*.patch; do
    [ -f "$p" ] || continue
    stamp="$tree/.patched-$(basename "$p" .patch)"
    [ -f "$stamp" ] && continue
    patch -s -p1 -N -d "$tree" <"$p"
    touch "$stamp"
done
