#!/bin/bash
# build-bench-deps.sh <prefix>: builds, for the bench build, an optimised
# Google Benchmark from Debian's source package into <prefix> (include/,
# lib/, lib/cmake/benchmark). Debian's own libbenchmark is compiled without
# NDEBUG and reports itself as a DEBUG build in every run. Built once; a
# stamp holding the source version makes a later call a quick check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:?prefix}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
sources="$root/build/deb-src"
jobs=$(nproc)

"$root/scripts/deb-source.sh" benchmark "$sources" >&2
v=$(head -n 1 "$sources/benchmark/debian/changelog" | sed 's/.*(\(.*\)).*/\1/')
[ -f "$prefix/.stamp-benchmark" ] && [ "$(cat "$prefix/.stamp-benchmark")" = "$v" ] && exit 0

echo "build-bench-deps: benchmark $v" >&2
b="$prefix/.build/benchmark"
rm -rf "$b" && mkdir -p "$b"
# The version is given: the source tree carries no Git tags to read it from.
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$sources/benchmark" -B "$b" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DGIT_VERSION="${v%%-*}" -DBENCHMARK_ENABLE_TESTING=OFF \
    -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_INSTALL_DOCS=OFF \
    >"$b.log" 2>&1 || { cat "$b.log"; exit 1; }
ninja -C "$b" -j "$jobs" install >>"$b.log" 2>&1 || { tail -40 "$b.log"; exit 1; }
echo "$v" >"$prefix/.stamp-benchmark"
