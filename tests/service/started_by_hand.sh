#!/usr/bin/env bash
# KR905HOST started by hand rather than by the service control manager: the
# dispatcher cannot start, the error goes to the event log, and the program
# returns 0. Wine prints error events on its own stderr (the event log cannot be
# read back), so this runs the program directly:
#   started_by_hand.sh KR905HOST.exe
set -u
if [ -z "${WINEPREFIX:-}" ] || [ -z "${KR905_WINE_SESSION:-}" ]; then
  echo "started_by_hand.sh: no Wine session; run the tests through tests/harness/wine-session.sh" >&2
  exit 2
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kr905-by-hand.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

WINEDEBUG=-all,err+eventlog wine "$1" >"$scratch/out" 2>"$scratch/err" </dev/null
status=$?

failures=0
check() {
  if grep -qF -- "$1" "$scratch/err"; then
    echo "started by hand: event text \"$1\" reported"
  else
    echo "started by hand: no event text \"$1\""
    failures=$((failures + 1))
  fi
}
check "StartServiceCtrlDispatcher failed."
check "KR905 Status Monitor Service error: "
if [ "$status" -ne 0 ]; then
  echo "started by hand: exit status $status, expected 0"
  failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
  echo "----- stderr -----"
  cat "$scratch/err"
  exit 1
fi
exit 0
