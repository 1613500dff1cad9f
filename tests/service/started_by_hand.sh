#!/usr/bin/env bash
# KR905HOST started by hand rather than by the service control manager: the
# dispatcher cannot start, the error goes to the event log (event id 0xc0000001,
# three strings: the code, what failed, the system's text for the code), and the
# program returns 0. Wine prints error events on its own stderr (the event log
# cannot be read back), so this runs the program directly:
#   started_by_hand.sh KR905HOST.exe
set -u
if [ -z "${WINEPREFIX:-}" ] || [ -z "${KR905_WINE_SESSION:-}" ]; then
  echo "started_by_hand.sh: no Wine session; run the tests through tests/harness/wine-session.sh" >&2
  exit 2
fi
# shellcheck source=../harness/wine-loaders.sh
. "$(dirname "$0")/../harness/wine-loaders.sh"
kr905_skip_unless_runs "$1"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kr905-by-hand.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

WINEDEBUG=-all,err+eventlog,fixme+advapi wine "$1" >"$scratch/out" 2>"$scratch/err" </dev/null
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
check "KR905 Status Monitor Service error: 1063"
# The event's id and its three strings (Wine's stub prints the arguments).
if grep -qE 'ReportEventW \([0-9A-Fa-f]+,0x0001,0x0000,0xc0000001,[0-9A-Fa-f]+,0x0003,' "$scratch/err"; then
  echo "started by hand: error event 0xc0000001 with three strings"
else
  echo "started by hand: no error event 0xc0000001 with three strings"
  failures=$((failures + 1))
fi
strings=$(grep -c 'err:eventlog:ReportEventW L"' "$scratch/err")
third=$(grep 'err:eventlog:ReportEventW L"' "$scratch/err" | sed -n 3p)
if [ "$strings" -eq 3 ] && [ -n "${third#*L\"}" ] && [ "${third#*L\"}" != '"' ]; then
  echo "started by hand: the system's text for the code: ${third#*L}"
else
  echo "started by hand: $strings event strings, the third \"$third\""
  failures=$((failures + 1))
fi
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
