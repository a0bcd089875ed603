#!/usr/bin/env bash
# The real window under a virtual display: it opens with the product's
# title, loads the front-end (whose first calls reach the backend) and draws
# the welcome screen; its screenshot is kept as an artifact. A surface that
# stays blank fails: the screenshot is taken once the welcome screen's own
# colours (the page background and the brand colour) fill it.
set -euo pipefail
PROGRAM="$1"
ARTIFACTS="$2"
mkdir -p "$ARTIFACTS"
WORK="$(mktemp -d)"
trap 'kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT

export APPDATA="$WORK/appdata" AV_AUTO_UPDATE_ENABLED=false
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  "$0" &
  PID=$!
  for i in $(seq 1 150); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"OzmirImport\""; then break; fi
    sleep 0.2
  done
  xwininfo -root -tree | grep "\"OzmirImport\"" | grep -q "946x750" || { echo "no 946x750 OzmirImport window"; xwininfo -root -tree; kill $PID; exit 1; }
  # The page asks the backend for the update check as soon as it runs.
  for i in $(seq 1 150); do
    if grep -q "\[App\] Auto-update check" "$APPDATA/OzmirImport/app.log" 2>/dev/null; then break; fi
    sleep 0.2
  done
  grep -q "\[App\] Auto-update check" "$APPDATA/OzmirImport/app.log" || { echo "the page never called the backend"; cat "$APPDATA/OzmirImport/app.log"; kill $PID; exit 1; }
  # Pixels of one colour in a screenshot (hex without "#", upper case).
  count() { convert "$1" -format %c histogram:info:- | awk -v c="#$2" "toupper(\$0) ~ c { n += \$1 } END { print n + 0 }"; }
  drawn=""
  for i in $(seq 1 120); do
    import -window root "$1/window.png"
    background=$(count "$1/window.png" F4F6FB)
    brand=$(count "$1/window.png" 4B5CF0)
    # The page background fills most of the 946x750 window; the brand colour
    # marks the active step and the logo.
    if [ "$background" -gt 200000 ] && [ "$brand" -gt 100 ]; then drawn=yes; break; fi
    sleep 0.5
  done
  [ -n "$drawn" ] || { echo "the welcome screen was never drawn (background pixels: $background, brand pixels: $brand)"; kill $PID; exit 1; }
  kill -TERM $PID
  wait $PID
' "$PROGRAM" "$ARTIFACTS" &
PID=$!
wait "$PID"
grep -q "OnShutdown" "$APPDATA/OzmirImport/app.log"
test -s "$ARTIFACTS/window.png"
echo "window screenshot: $ARTIFACTS/window.png"
