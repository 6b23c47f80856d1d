#!/bin/sh
# make-signed-setup.sh <setup_builder> <engine.exe> <description> <out dir>
# Builds a setup from <description> into <out dir>/setup.exe, makes a
# self-signed code-signing test certificate with openssl and signs a copy of
# the setup with osslsigncode into <out dir>/setup-signed.exe. The private
# key is removed again once the copy is signed.
set -eu
[ $# -eq 4 ] || { echo "usage: $0 <setup_builder> <engine.exe> <description> <out dir>" >&2; exit 2; }
builder=$1 engine=$2 description=$3 out=$4

mkdir -p "$out"
rm -f "$out/setup.exe" "$out/setup-signed.exe" "$out/test-key.pem" "$out/test-cert.pem"
"$builder" "$engine" "$description" "$out/setup.exe"

trap 'rm -f "$out/test-key.pem"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 \
    -subj "/CN=Setup Data Test Signer" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$out/test-key.pem" -out "$out/test-cert.pem" 2>/dev/null
osslsigncode sign -certs "$out/test-cert.pem" -key "$out/test-key.pem" -h sha256 \
    -n "Signed setup test" -in "$out/setup.exe" -out "$out/setup-signed.exe" >/dev/null
echo "make-signed-setup: $out/setup.exe and $out/setup-signed.exe"
