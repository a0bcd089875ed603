#!/usr/bin/env bash
# The windowed program under wine, where no Edge is installed: the page opens
# in the default browser (here a stand-in that opens nothing); a second start
# asks the running program for its window, which opens the page again; once
# no page has shown the program for a while, it ends as a closed window ends
# it, letting go of its lock.
#   window_life.sh <ozmirimport.exe>
# Runs in the wine prefix of scripts/windows-test (WINEPREFIX).
set -euo pipefail
program="$(readlink -f "$1")"
export WINEDEBUG=-all BROWSER=/bin/true OZ_PAGE_GONE_SECONDS=3
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export AV_BRIDGE_PORT=$port AV_BRIDGE_TOKEN=window-life-token AV_AUTO_UPDATE_ENABLED=false
cleanup() {
  [[ -n "${primary:-}" ]] && kill "$primary" 2>/dev/null || true
  wine taskkill /f /im ozmirimport.exe >/dev/null 2>&1 || true
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/wine_helpers.sh"

appdata="$(winenv APPDATA)"
appdata="$(winepath -u "$appdata")"
rm -rf "$appdata/OzmirImport"
log="$appdata/OzmirImport/app.log"
wine "$program" >/dev/null 2>&1 &
primary=$!
if ! waitFor 90 grep -q "OnStartup" "$log" 2>/dev/null; then
  # Say what ran and what the log holds, so that a failure names its cause.
  echo "programs running:" >&2
  wine tasklist 2>/dev/null | grep -i ozmir >&2 || true
  echo "its log:" >&2
  tail -n 20 "$log" >&2 2>/dev/null || true
  fail "the program did not start"
fi

# A second start: the running program shows its window (here: the page again).
timeout 60 wine "$program" >/dev/null 2>&1 || fail "the second start failed"
grep -q "Asked the primary instance for its window" "$log" || fail "the second start did not ask for the window"
waitFor 30 grep -q "A second start asks for the window: showing it" "$log" || fail "the program was not asked"
kill -0 "$primary" 2>/dev/null || fail "the program ended"

# A page that follows the program, then goes: the program ends by itself.
curl -s -N --max-time 2 "http://127.0.0.1:$port/events?token=$AV_BRIDGE_TOKEN" >/dev/null || true
waitFor 60 bash -c "! kill -0 $primary 2>/dev/null" || fail "the program kept running after its page closed"
primary=""
grep -q "the page has been closed for 3 s" "$log" || fail "the end was not the page's"
test ! -e "$appdata/OzmirImport/instance.lock" || fail "the lock was left behind"
echo "window life: second start shows the page; the program ends with its page"
