#!/bin/bash
# build.sh [host|tsan|bench|windows ...]: configures (once) and builds the
# named builds into build/<name>; all four without arguments.
#   host     portable code with tests under AddressSanitizer + UBSan, fuzz targets
#   tsan     portable code with tests under ThreadSanitizer
#   bench    portable code, optimised, with the benchmarks (over an optimised
#            Google Benchmark, built once by scripts/build-bench-deps.sh)
#   windows  the engine, tools and Windows tests (cross, i686 mingw-w64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(host tsan bench windows)
jobs=${QIV_JOBS:-$(nproc)}  # QIV_JOBS: fewer parallel jobs on a shared machine

configure() {
    local name=$1; shift
    local dir="$root/build/$name"
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$root" -B "$dir" -G Ninja "$@" >"$root/build/$name.configure.log" 2>&1 ||
            { cat "$root/build/$name.configure.log"; exit 1; }
    fi
    if ! ninja -C "$dir" -j "$jobs" >"$root/build/$name.build.log" 2>&1; then
        grep -v '^\[' "$root/build/$name.build.log" | tail -60 >&2
        echo "build $name failed" >&2
        exit 1
    fi
}

mkdir -p "$root/build"
# litehtml's sources (cmake/Litehtml.cmake builds them in every build).
"$root/scripts/deb-source.sh" litehtml "$root/build/deb-src"
"$root/scripts/patch-source.sh" litehtml "$root/build/deb-src"
# pugixml's sources (cmake/Pugixml.cmake builds them in every build).
"$root/scripts/deb-source.sh" pugixml "$root/build/deb-src"
for b in "${builds[@]}"; do
    case $b in
    host) CC=clang CXX=clang++ configure host -DCMAKE_BUILD_TYPE=Debug -DQIV_FUZZ=ON \
            -DQIV_SANITIZE=address,undefined ;;
    tsan) CC=clang CXX=clang++ configure tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIV_SANITIZE=thread ;;
    bench) CC=clang CXX=clang++ "$root/scripts/build-bench-deps.sh" "$root/build/bench-deps"
        CC=clang CXX=clang++ configure bench -DCMAKE_BUILD_TYPE=Release -DQIV_SANITIZE= \
            -DQIV_TESTS=OFF -DQIV_BENCH=ON -Dbenchmark_DIR="$root/build/bench-deps/lib/cmake/benchmark" ;;
    windows) "$root/scripts/build-deps.sh" "$root/build/deps"
        configure windows -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" ;;
    *) echo "build.sh: unknown build $b" >&2; exit 2 ;;
    esac
done
