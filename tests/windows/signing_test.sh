#!/usr/bin/env bash
# Authenticode end to end with a throwaway CA made here: the build's signing
# script signs a program with the pinned publisher certificate and with
# another certificate of the same CA; osslsigncode verifies against the CA;
# the program's update installer check (run under wine) accepts only the file
# signed by the pinned certificate.
#   signing_test.sh <signer_check.exe>
# Runs in the wine prefix of scripts/windows-test (WINEPREFIX). Wine accepts a
# chain to an untrusted root, so the refusal of an unknown CA is left to real
# Windows; the pin is what tells the two signed files apart here.
set -euo pipefail
checker="$(readlink -f "$1")"
sign="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../packaging/windows" && pwd)/sign.sh"
export WINEDEBUG=-all
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The CA, and two code-signing certificates it issues.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Throwaway Test CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning > leaf.ext
for who in publisher other; do
  openssl req -newkey rsa:2048 -nodes -keyout "$who.key" -out "$who.csr" -subj "/CN=Throwaway $who" 2>/dev/null
  openssl x509 -req -in "$who.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile leaf.ext -out "$who.pem" 2>/dev/null
done

cp "$checker" unsigned.exe
cp "$checker" publisher.exe
cp "$checker" other.exe
"$sign" publisher.pem publisher.key publisher.exe
"$sign" other.pem other.key other.exe

# (a) The signatures verify against the throwaway CA; the unsigned copy does not.
for who in publisher other; do
  osslsigncode verify -CAfile ca.pem -in "$who.exe" >verify.log 2>&1 \
    || { cat verify.log; fail "osslsigncode does not verify $who.exe against the CA"; }
done
if osslsigncode verify -CAfile ca.pem -in unsigned.exe >/dev/null 2>&1; then fail "unsigned.exe verified"; fi

# (b) The pin: the thumbprint as openssl prints it (colons, upper case).
pin="$(openssl x509 -in publisher.pem -noout -fingerprint -sha256)"
check() {  # check <file> <pin>: the checker's output; its exit status kept in $status
  status=0
  out="$(wine "$checker" "$(winepath -w "$work/$1")" "$2" 2>&1 | tr -d '\r')" || status=$?
}

check publisher.exe "$pin"
[[ $status -eq 0 && "$out" == accepted ]] || fail "publisher.exe refused: $out (exit $status)"

check other.exe "$pin"
[[ $status -eq 1 && "$out" == *"signed by another certificate"* ]] || fail "other.exe not refused as another signer: $out (exit $status)"

# One byte of the signed program changed after signing.
python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[0x2000] ^= 0xff; open(sys.argv[2], "wb").write(d)' \
  publisher.exe changed.exe
check changed.exe "$pin"
[[ $status -eq 1 && "$out" == *"changed after it was signed"* ]] || fail "changed.exe not refused as changed: $out (exit $status)"

check unsigned.exe "$pin"
[[ $status -eq 1 && "$out" == *"not signed"* ]] || fail "unsigned.exe not refused as unsigned: $out (exit $status)"

# A renewal: a build that pins the current and the next certificate takes
# installers signed by either, so installed copies go on updating.
other_pin="$(openssl x509 -in other.pem -noout -fingerprint -sha256)"
for signed in publisher.exe other.exe; do
  check "$signed" "$pin;$other_pin"
  [[ $status -eq 0 && "$out" == accepted ]] || fail "$signed refused with both pinned: $out (exit $status)"
done

# A build without a pinned signer trusts no installer, even a validly signed one.
check publisher.exe ""
[[ $status -eq 1 && "$out" == *"no update signer is configured"* ]] || fail "accepted without a pin: $out (exit $status)"

# The time stamp: asked of the service the build names, and of none when it
# names none (a stand-in osslsigncode records its arguments; nothing is
# contacted).
mkdir stub
cat >stub/osslsigncode <<'EOS'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$OZ_STUB_ARGS"
while [[ $# -gt 0 ]]; do [[ "$1" == -out ]] && cp publisher.exe "$2"; shift; done
EOS
chmod +x stub/osslsigncode
cp "$checker" stamped.exe
PATH="$work/stub:$PATH" OZ_STUB_ARGS="$work/args" OZ_SIGN_TIMESTAMP_URL=http://timestamp.invalid/rfc3161 \
  "$sign" publisher.pem publisher.key stamped.exe
PATH="$work/stub:$PATH" OZ_STUB_ARGS="$work/args" OZ_SIGN_TIMESTAMP_URL= "$sign" publisher.pem publisher.key stamped.exe
[[ "$(sed -n 1p args)" == *"-ts http://timestamp.invalid/rfc3161"* ]] || fail "no time stamp asked for: $(cat args)"
[[ "$(sed -n 2p args)" != *"-ts"* ]] || fail "a time stamp asked for without a service: $(cat args)"

echo "signing: pinned signer accepted; other signer, changed file, unsigned file and missing pin refused; renewal pins and time stamps"
