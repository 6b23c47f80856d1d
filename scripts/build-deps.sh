#!/bin/bash
# build-deps.sh <prefix>: cross-builds, for the Windows build, the libraries
# that Debian ships no mingw build of, from Debian's source packages, into
# <prefix> (include/, lib/). Each library is built once; a stamp holding
# the source version makes a later call a quick check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:?prefix}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
sources="$root/build/deb-src"
toolchain="$root/cmake/mingw-i686.cmake"
jobs=$(nproc)

built() { [ -f "$prefix/.stamp-$1" ] && [ "$(cat "$prefix/.stamp-$1")" = "$2" ]; }

source_version() {
    "$root/scripts/deb-source.sh" "$1" "$sources" >&2
    head -n 1 "$sources/$1/debian/changelog" | sed 's/.*(\(.*\)).*/\1/'
}

# PCRE2, 16-bit code units (the engine's text is UTF-16), static, no JIT.
build_pcre2() {
    local v
    v=$(source_version pcre2)
    built pcre2 "$v" && return 0
    echo "build-deps: pcre2 $v" >&2
    local b="$prefix/.build/pcre2"
    rm -rf "$b" && mkdir -p "$b"
    cmake -S "$sources/pcre2" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=OFF \
        -DPCRE2_BUILD_PCRE2_16=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
        -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_SUPPORT_UNICODE=ON >"$b.log" 2>&1 || { cat "$b.log"; exit 1; }
    ninja -C "$b" -j "$jobs" install >>"$b.log" 2>&1 || { tail -40 "$b.log"; exit 1; }
    echo "$v" >"$prefix/.stamp-pcre2"
}

build_pcre2
