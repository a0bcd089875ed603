#!/usr/bin/env bash
# The installer under wine: a silent per-user install, the av-import:// command
# it registers starting the program, which hands the link to the running
# instance over loopback, an update over the running program that ends with
# the new version started, and an uninstall that leaves no key or file behind.
#   installer_smoke.sh <OzmirImport-Setup.exe>
# Runs in the wine prefix of scripts/windows-test (WINEPREFIX).
set -euo pipefail
setup="$(readlink -f "$1")"
export WINEDEBUG=-all
work="$(mktemp -d)"
cleanup() {
  [[ -n "${primary:-}" ]] && kill "$primary" 2>/dev/null || true
  wine taskkill /f /im ozmirimport.exe >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/wine_helpers.sh"
regCommand() { wine reg query 'HKCU\Software\Classes\av-import\shell\open\command' /ve 2>/dev/null | tr -d '\r'; }

local_appdata_win="$(winenv LOCALAPPDATA)"
local_appdata="$(winepath -u "$local_appdata_win")"
installed="$local_appdata/OzmirImport/bin/ozmirimport.exe"

userPath() { wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ[[:space:]]*//p'; }

# 1. Silent install, as the updater starts it, over a PATH the user already
# has (with a variable that must stay unexpanded).
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\keep;%USERPROFILE%\bin' /f >/dev/null 2>&1
wine "$setup" /VERYSILENT /NORESTART
waitFor 60 test -f "$installed" || fail "the program was not installed at $installed"
waitFor 30 test -f "$local_appdata/OzmirImport/bin/uninstall.exe" || fail "no uninstaller"
bin_win="$local_appdata_win\OzmirImport\bin"
[[ "$(userPath)" == "C:\keep;%USERPROFILE%\bin;$bin_win" ]] || fail "PATH after install: $(userPath)"

# The console companion: found before the windowed program in the install
# folder, it answers in the console with its exit status.
version="$(cd "$(dirname "$installed")" && wine cmd /c "ozmirimport --version" 2>/dev/null | tr -d '\r')" ||
  fail "ozmirimport --version failed in cmd"
[[ "$version" == "ozmirimport "* ]] || fail "unexpected --version answer: $version"
refused="$(cd "$(dirname "$installed")" && wine cmd /c "ozmirimport --no-such-option || echo refused" 2>/dev/null | tr -d '\r' || true)"
[[ "$refused" == *refused* ]] || fail "cmd did not see the command's failure: $refused"
set +e
wine "$(dirname "$installed")/ozmirimport.com" --no-such-option >/dev/null 2>&1
status=$?
set -e
[[ $status == 1 ]] || fail "an unknown option ended with status $status, not 1"

# 2. The registered command: the installed program's path and the link.
line="$(regCommand | grep -i 'REG_SZ' || true)"
[[ -n "$line" ]] || fail "av-import command not registered"
command="${line#*REG_SZ}"
command="$(sed 's/^[[:space:]]*//' <<<"$command")"
[[ "$command" == *'ozmirimport.exe" "%1"' ]] || fail "unexpected command: $command"
[[ "$(wine reg query 'HKCU\Software\Classes\av-import' /v 'URL Protocol' 2>/dev/null | tr -d '\r')" == *"URL Protocol"* ]] ||
  fail "URL Protocol value missing"
program_win="$(sed 's/^"\([^"]*\)".*/\1/' <<<"$command")"

# 3. A running instance with a fresh data folder. Wine sets APPDATA from the
# prefix's profile whatever the environment says, so the prefix's own data
# folder is emptied instead.
appdata_win="$(winenv APPDATA)"
appdata_unix="$(winepath -u "$appdata_win")"
rm -rf "$appdata_unix/OzmirImport"
WINEPATH= wine "$program_win" --headless >"$work/primary.out" 2>&1 &
primary=$!
log="$appdata_unix/OzmirImport/app.log"
waitFor 90 grep -q "OnStartup" "$log" 2>/dev/null || { cat "$work/primary.out" "$log" 2>/dev/null; fail "the first instance did not start"; }

# 4. The registered command, as Windows would run it for a sign-in redirect.
link='av-import://oauth?code=smoke-code-4711&state=x'
timeout 60 wine "$program_win" "$link" >"$work/second.out" 2>&1 ||
  { cat "$work/second.out"; fail "the second instance failed"; }
grep -q "Forwarded deep link to primary instance" "$log" || { cat "$log"; fail "the second instance did not hand the link over"; }
waitFor 30 grep -q "Received from secondary: av-import://oauth" "$log" && grep -q "Code forwarded to channel" "$log" || { cat "$log"; fail "the running instance did not receive the link"; }
grep -q "smoke-code-4711" "$log" && fail "the authorization code reached the log"
kill -0 "$primary" 2>/dev/null || fail "the first instance ended"

# 5. An update over the running program, as its updater starts it: the
# installer waits for the program to end, replaces it and starts the new one.
program_pid="$(head -n 1 "$appdata_unix/OzmirImport/instance.lock" | tr -d '\r')"
starts() { grep -c "\[main\] Starting OzmirImport" "$log"; }
before="$(starts)"
BROWSER=/bin/true wine "$setup" /VERYSILENT /NORESTART "/WAITPID=$program_pid" /RELAUNCH >/dev/null 2>&1 &
updater=$!
sleep 3
kill -0 "$updater" 2>/dev/null || fail "the installer did not wait for the running program"
kill -0 "$primary" 2>/dev/null || fail "the running program ended before it quit by itself"
wine taskkill /pid "$program_pid" /f >/dev/null 2>&1 || true  # the program quits after starting the update
wait "$primary" 2>/dev/null || true
primary=""
waitFor 120 bash -c "! kill -0 $updater 2>/dev/null" || fail "the installer did not end after the program did"
waitFor 60 bash -c "[[ \$(grep -c '\[main\] Starting OzmirImport' '$log') -gt $before ]]" ||
  { tail -20 "$log"; fail "the new version was not started after the update"; }

# 6. Uninstall: the key and the files go; the user's data stays.
wine taskkill /f /im ozmirimport.exe >/dev/null 2>&1 || true
wine "$local_appdata/OzmirImport/bin/uninstall.exe" /S
waitFor 60 test ! -e "$installed" || fail "the program is still installed"
waitFor 30 bash -c "! wine reg query 'HKCU\\Software\\Classes\\av-import' >/dev/null 2>&1" || fail "the av-import key is still registered"
test ! -e "$local_appdata/OzmirImport" || fail "the install folder is still there: $(ls -R "$local_appdata/OzmirImport")"
[[ "$(userPath)" == 'C:\keep;%USERPROFILE%\bin' ]] || fail "PATH after uninstall: $(userPath)"
test -f "$log" || fail "the user's data was removed"
echo "installer smoke test passed"
