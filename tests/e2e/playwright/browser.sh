#!/usr/bin/env bash
# The "system browser" of the walkthrough: every address or file the program
# asks to open is noted in OZ_OPENED_LOG; sign-in addresses then go through
# the shared browser helper (which hands the deep link to a new instance).
set -euo pipefail
printf '%s\n' "$1" >>"${OZ_OPENED_LOG:-/dev/null}"
case "$1" in
  https://*/oauth2/authorize*) exec bash "$(dirname "${BASH_SOURCE[0]}")/../browser_helper.sh" "$1" ;;
  *) exit 0 ;;
esac
