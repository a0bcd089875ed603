#!/usr/bin/env bash
# The program's folder dialog under wine on a virtual display, over a stand-in
# of Edge's window (another process, as Edge is): the dialog comes to the
# front, owned by a window of the program's own process, the page's window
# still takes input, and once the dialog is cancelled the page's window is in
# front again.
#   dialogs.sh <ozmirimport.exe> <page_window_standin.exe> <window_probe.exe>
# Runs in the wine prefix of scripts/windows-test (WINEPREFIX).
set -euo pipefail
program="$(readlink -f "$1")" standin="$(readlink -f "$2")" probe="$(readlink -f "$3")"
source "$(dirname "${BASH_SOURCE[0]}")/../wine_helpers.sh"

display=""
for n in $(seq 90 140); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { display=":$n"; break; }; done
[[ -n "$display" ]] || fail "no free display number"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cleanup() {
  wine taskkill /f /im ozmirimport.exe >/dev/null 2>&1 || true
  wine taskkill /f /im page_window_standin.exe >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
waitFor 30 test -e "/tmp/.X11-unix/X${display#:}" || fail "the virtual display did not start"

# The display is this test's own: its wine processes run beside the other
# tests' display-less ones in a server of their own.
export DISPLAY="$display" WINEPREFIX="${WINEPREFIX}-dialogs" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true
export OZ_EDGE="$standin" AV_BRIDGE_PORT=$port AV_BRIDGE_TOKEN=dialog-token AV_AUTO_UPDATE_ENABLED=false
wine "$program" >/dev/null 2>&1 &
waitFor 90 bash -c "wine '$probe' front 2>/dev/null | grep -q '^OzmirPageStandIn|'" || fail "the page's window did not come up"

curl -s --max-time 120 -X POST -H "X-Ozmir-Token: $AV_BRIDGE_TOKEN" -H 'Content-Type: application/json' \
  --data '["Choisir un dossier", ""]' "http://127.0.0.1:$port/rpc/App/ShowOpenDialog" >"$WINEPREFIX/answer" &
call=$!
waitFor 60 bash -c "wine '$probe' front 2>/dev/null | grep -q '^#32770|'" ||
  fail "the dialog did not come to the front: $(wine "$probe" front 2>/dev/null)"
front="$(wine "$probe" front 2>/dev/null | tr -d '\r')"
[[ "$front" == "#32770|ozmirimport.exe|ozmirimport.exe|1" ]] ||
  fail "in front: $front (want the dialog, owned by the program's own window, the page's window still enabled)"

wine "$probe" cancel
wait "$call" || fail "the dialog's call did not end"
grep -q '"result"' "$WINEPREFIX/answer" || fail "the call answered $(cat "$WINEPREFIX/answer")"
waitFor 30 bash -c "wine '$probe' front 2>/dev/null | grep -q '^OzmirPageStandIn|'" ||
  fail "the page's window is not in front after the dialog: $(wine "$probe" front 2>/dev/null)"
echo "dialogs: in front, owned by the program, the page usable, the page in front again"
