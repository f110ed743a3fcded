#!/bin/sh
# make_signed.sh PROGRAM OUT_DIR: signs a copy of PROGRAM with a throw-away certificate
# (OUT_DIR/signed.exe) and changes one byte of another signed copy (OUT_DIR/tampered.exe).
set -eu
program=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=velro test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 \
  -in "$program" -out "$work/signed.exe" >/dev/null
cp "$work/signed.exe" "$out/signed.exe"
# One byte in the middle of the program's code: the signature no longer matches the file.
cp "$work/signed.exe" "$work/tampered.exe"
size=$(wc -c < "$work/tampered.exe")
offset=$((size / 3))
byte=$(dd if="$work/tampered.exe" bs=1 skip="$offset" count=1 2>/dev/null | od -An -tu1 | tr -d ' ')
printf "$(printf '\\%03o' $(( (byte + 1) % 256 )))" | dd of="$work/tampered.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
cp "$work/tampered.exe" "$out/tampered.exe"
