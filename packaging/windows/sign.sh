#!/usr/bin/env bash
# Authenticode-signs a Windows executable in place with osslsigncode.
#   sign.sh <certificate.pem> <key.pem> <file.exe>
# The key's passphrase, when it has one, comes from OZ_SIGN_KEY_PASSWORD; the
# certificate and key live outside the repository and are named by the build
# settings OZ_SIGN_CERT / OZ_SIGN_KEY.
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
rm -f "$tmp"
osslsigncode "${args[@]}" >/dev/null
mv "$tmp" "$file"
