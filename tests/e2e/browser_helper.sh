#!/usr/bin/env bash
# Stands in for the system browser during sign-in tests: it follows the
# platform's authorization redirect and hands the av-import:// link to a new
# instance of the program, as the desktop would. Named by BROWSER; the
# program to start is OZ_PROGRAM.
set -euo pipefail
url="$1"
link="$(curl -s -o /dev/null -w '%{redirect_url}' --cacert "$AV_CA_BUNDLE" "$url")"
case "$link" in
  av-import://*) exec "$OZ_PROGRAM" --headless "$link" ;;
  http://localhost:*/callback*) exec curl -s -o /dev/null "$link" ;;
  *) echo "browser helper: no deep link in the answer to $url" >&2; exit 1 ;;
esac
