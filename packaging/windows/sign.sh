#!/usr/bin/env bash
# Authenticode-signs a Windows executable in place with osslsigncode.
#   sign.sh <certificate.pem> <key.pem> <file.exe>
# The key's passphrase, when it has one, comes from OZ_SIGN_KEY_PASSWORD; the
# certificate and key live outside the repository and are named by the build
# settings OZ_SIGN_CERT / OZ_SIGN_KEY. With OZ_SIGN_TIMESTAMP_URL the signature
# is time-stamped there (RFC 3161), so it stays valid after the certificate
# expires.
set -euo pipefail
cert="$1" key="$2" file="$3"
tmp="$file.signing"
args=(sign -certs "$cert" -key "$key" -h sha256 -n OzmirImport -in "$file" -out "$tmp")
if [[ -n "${OZ_SIGN_KEY_PASSWORD:-}" ]]; then
  passfile="$(mktemp)"
  trap 'rm -f "$passfile"' EXIT
  printf '%s' "$OZ_SIGN_KEY_PASSWORD" > "$passfile"
  args+=(-readpass "$passfile")
fi
if [[ -n "${OZ_SIGN_TIMESTAMP_URL:-}" ]]; then
  args+=(-ts "$OZ_SIGN_TIMESTAMP_URL")
fi
rm -f "$tmp"
osslsigncode "${args[@]}" >/dev/null
mv "$tmp" "$file"
