#!/usr/bin/env bash
# Browser walkthroughs of the real front-end (Debian's Chromium through
# playwright-core) against the headless program, the demo platform on
# 127.0.0.1:443 and the real rclone behind the shim: every *.test.js here,
# one after the other (ntfs.test.js adds the stand-in powershell of
# tests/support/ntfs and AV_TEST_NTFS=1).
#   run.sh [BUILD_DIR [ARTIFACTS_DIR]]
# Holds the port-443 lock for the whole run, as the C++ tests on that port do.
# Exits 77 (skipped) when it cannot run here: not root, no Chromium, port 443
# taken by a program outside the tests.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
ARTIFACTS="${2:-$BUILD/test-artifacts/e2e}"

if [[ $(id -u) -ne 0 ]]; then echo "skipped: port 443 needs root"; exit 77; fi
CHROMIUM="$(command -v chromium || true)"
if [[ -z "$CHROMIUM" ]]; then echo "skipped: no chromium on PATH"; exit 77; fi
for f in "$BUILD/demo/ozmirimport" "$BUILD/demo/rclone" "$BUILD/ozmir-demo-platform"; do
  [[ -x "$f" ]] || { echo "missing $f: build first"; exit 1; }
done
if [[ ! -d "$HERE/node_modules/playwright-core" ]]; then
  (cd "$HERE" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi

rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
export OZ_SOURCE_DIR="$ROOT" OZ_BUILD_DIR="$BUILD" OZ_E2E_ARTIFACTS="$ARTIFACTS" OZ_CHROMIUM="$CHROMIUM"
cd "$HERE"
# Under the lock, the port is free unless a program outside the tests (a
# demo, say) holds it: then the walkthrough cannot run here.
exec flock /tmp/ozmir-port-443.lock bash -c '
  if ss -Htln "sport = :443" | grep -q .; then echo "skipped: 127.0.0.1:443 is in use by another program"; exit 77; fi
  exec node --test --test-concurrency=1 --test-reporter=spec ./*.test.js'
