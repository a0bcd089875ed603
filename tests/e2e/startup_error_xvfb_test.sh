#!/usr/bin/env bash
# A start that cannot open its catalogue, under a virtual display: the reason
# is shown in a window of its own and printed on standard error, and the
# program ends with status 1 once that window is closed.
set -euo pipefail
PROGRAM="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

export APPDATA="$WORK/appdata" AV_AUTO_UPDATE_ENABLED=false
export XDG_DATA_HOME="$WORK/xdg-data" XDG_CONFIG_HOME="$WORK/xdg-config"
mkdir -p "$APPDATA/OzmirImport"
head -c 4096 /dev/zero | tr '\0' x > "$APPDATA/OzmirImport/catalogue.db"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  "$0" 2>"$1/stderr" &
  PID=$!
  for i in $(seq 1 150); do
    if xwininfo -root -tree 2>/dev/null | grep "\"OzmirImport\"" | grep -q "640x320"; then break; fi
    sleep 0.2
  done
  xwininfo -root -tree | grep "\"OzmirImport\"" | grep -q "640x320" || { echo "no window with the reason"; xwininfo -root -tree; kill $PID; exit 1; }
  kill -TERM $PID
  set +e
  wait $PID
  echo $? > "$1/status"
' "$PROGRAM" "$WORK"
test "$(cat "$WORK/status")" = 1 || { echo "exit status $(cat "$WORK/status")"; exit 1; }
grep -q "failed to open catalogue" "$WORK/stderr" || { echo "no reason on standard error"; cat "$WORK/stderr"; exit 1; }
echo "the reason was shown and printed: $(cat "$WORK/stderr")"
