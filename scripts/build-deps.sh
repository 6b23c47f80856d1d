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

# 7-Zip's own library 7z.dll (all formats, without RAR) and its console
# program 7z.exe (for comparisons), both for 32-bit Windows, into bin/.
# The archive library compiles against the interface headers of the same
# source tree (build/deb-src/7zip/CPP).
build_7zip() {
    local v
    v=$(source_version 7zip)
    built 7zip "$v" && return 0
    echo "build-deps: 7zip $v" >&2
    local src="$sources/7zip/CPP/7zip"
    local make_args=(-f makefile.gcc IS_MINGW=1 DISABLE_RAR=1 CC=i686-w64-mingw32-gcc
                     CXX=i686-w64-mingw32-g++-posix RC=i686-w64-mingw32-windres)
    local log="$prefix/.build/7zip.log"
    mkdir -p "$prefix/.build" "$prefix/bin"
    (cd "$src/Bundles/Format7zF" && make -j "$jobs" "${make_args[@]}") >"$log" 2>&1 ||
        { tail -40 "$log"; exit 1; }
    (cd "$src/UI/Console" && make -j "$jobs" "${make_args[@]}") >>"$log" 2>&1 ||
        { tail -40 "$log"; exit 1; }
    i686-w64-mingw32-strip -o "$prefix/bin/7z.dll" "$src/Bundles/Format7zF/_o/7z.dll"
    i686-w64-mingw32-strip -o "$prefix/bin/7z.exe" "$src/UI/Console/_o/7z.exe"
    echo "$v" >"$prefix/.stamp-7zip"
}

# zlib for the image libraries: Debian's own mingw build (libz-mingw-w64-dev),
# the static archive, so that no zlib1.dll is needed beside the engine.
mingw_zlib_include=/usr/i686-w64-mingw32/include
mingw_zlib_library=/usr/i686-w64-mingw32/lib/libz.a

# libpng over that zlib, static, without its tools and tests.
build_libpng() {
    local v
    v=$(source_version libpng1.6)
    built libpng "$v" && return 0
    echo "build-deps: libpng $v" >&2
    local b="$prefix/.build/libpng"
    rm -rf "$b" && mkdir -p "$b"
    cmake -S "$sources/libpng1.6" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
        -DZLIB_INCLUDE_DIR="$mingw_zlib_include" -DZLIB_LIBRARY="$mingw_zlib_library" \
        >"$b.log" 2>&1 || { cat "$b.log"; exit 1; }
    ninja -C "$b" -j "$jobs" install >>"$b.log" 2>&1 || { tail -40 "$b.log"; exit 1; }
    echo "$v" >"$prefix/.stamp-libpng"
}

# libjpeg-turbo, static, the libjpeg interface only; without SIMD (that needs
# an assembler the machine does not carry).
build_libjpeg_turbo() {
    local v
    v=$(source_version libjpeg-turbo)
    built libjpeg-turbo "$v" && return 0
    echo "build-deps: libjpeg-turbo $v" >&2
    local b="$prefix/.build/libjpeg-turbo"
    rm -rf "$b" && mkdir -p "$b"
    cmake -S "$sources/libjpeg-turbo" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
        -DWITH_JPEG8=OFF -DREQUIRE_SIMD=OFF >"$b.log" 2>&1 || { cat "$b.log"; exit 1; }
    ninja -C "$b" -j "$jobs" jpeg-static >>"$b.log" 2>&1 || { tail -40 "$b.log"; exit 1; }
    # Only the library and its four public headers: the installed tools
    # would need the shared build.
    mkdir -p "$prefix/lib" "$prefix/include"
    cp "$b/libjpeg.a" "$prefix/lib/libjpeg.a"
    cp "$b/jconfig.h" "$sources/libjpeg-turbo/jerror.h" "$sources/libjpeg-turbo/jmorecfg.h" \
        "$sources/libjpeg-turbo/jpeglib.h" "$prefix/include/"
    echo "$v" >"$prefix/.stamp-libjpeg-turbo"
}

build_pcre2
build_7zip
build_libpng
build_libjpeg_turbo
