#!/bin/bash
# install-deps.sh: installs every Debian package the builds and tests need.
# Idempotent: when everything is present it only checks, in well under a
# second. Libraries that Debian ships no mingw build of are cross-built
# from Debian source packages by scripts/deb-source.sh into build/deps.
set -euo pipefail

packages=(
    cmake ninja-build clang libclang-rt-14-dev dpkg-dev pkg-config
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
    libz-mingw-w64-dev
    wine wine64 wine32:i386 xvfb
    googletest libpcre2-dev nettle-dev
    7zip zip msitools wixl osslsigncode openssl nsis
    fp-compiler libpng-dev libjpeg-dev fonts-wine
    curl patch xz-utils
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "install-deps: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q >/dev/null
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
