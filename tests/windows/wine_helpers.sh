# Shared by the scripts that drive the Windows program under wine; sourced.
fail() { echo "FAIL: $*" >&2; exit 1; }
# A Windows environment variable as wine's programs see it.
# Fails rather than answer empty: an empty folder would send the test's
# checks to the wrong place and leave it waiting for a file that never comes.
winenv() {
  local v
  v="$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"
  [[ -n "$v" && "$v" != "%$1%" ]] || fail "wine did not say what $1 is"
  printf '%s\n' "$v"
}
# Waits up to $1 seconds for the command after it to succeed.
waitFor() {
  local seconds="$1"; shift
  for ((i = 0; i < seconds * 5; i++)); do "$@" && return 0; sleep 0.2; done
  return 1
}
