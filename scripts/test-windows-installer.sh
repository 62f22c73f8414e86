#!/usr/bin/env bash
# The installer under Wine: a silent install (/S) puts zempc.exe in Program Files with its
# Start-menu entries and uninstall entry, and a silent uninstall removes them again. Run by
# test-windows.sh in its Wine prefix (WINEPREFIX set, wineserver up).
#
#   test-windows-installer.sh <installer exe>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
setup=$1
source "$root/scripts/wine-env.sh"
: "${WINEPREFIX:?the Wine prefix}"

program="$WINEPREFIX/drive_c/Program Files/ZEM"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZEM"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZEM'
failed=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; failed=1; fi
}
# Polls until the command succeeds, for at most $1 seconds.
within() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
gone() { [ ! -e "$1" ]; }
has_key() { wine_run 60 reg query "$key" >/dev/null 2>&1; }
no_key() { ! has_key; }

wine_run 120 "$setup" /S || { echo "FAIL: the silent install ended with $?" >&2; exit 1; }
check "zempc.exe in Program Files" test -f "$program/zempc.exe"
check "the installed zempc.exe is the built one's stripped copy" \
  cmp -s "$program/zempc.exe" "$(dirname "$setup")/installer/zempc.exe"
check "the uninstaller beside it" test -f "$program/uninstall.exe"
check "Start-menu entry" test -f "$menu/ZEM.lnk"
check "Start-menu uninstall entry" test -f "$menu/Uninstall ZEM.lnk"
check "uninstall entry in the registry" has_key

# The uninstaller copies itself away and ends at once; what it removes goes a moment later.
wine_run 120 "C:\\Program Files\\ZEM\\uninstall.exe" /S || {
  echo "FAIL: the silent uninstall ended with $?" >&2
  exit 1
}
check "zempc.exe removed" within 60 gone "$program/zempc.exe"
check "the program folder removed" within 60 gone "$program"
check "the Start-menu folder removed" within 60 gone "$menu"
check "the uninstall entry removed" within 60 no_key
exit $failed
