#!/usr/bin/env bash
# ctest's cross-compiling emulator: runs one Win32 test program under Wine inside
# a session of wine-session.sh. Wine's own chatter (stderr) is kept in a file and
# shown only when the test fails. A test passes only when it exits 0 and printed
# its summary line with 0 failures, so a crash or an early exit fails it too.
set -u

if [ -z "${WINEPREFIX:-}" ] || [ -z "${KR905_WINE_SESSION:-}" ]; then
  echo "wine-exec.sh: no Wine session; run the tests through tests/harness/wine-session.sh" >&2
  exit 2
fi

# shellcheck source=wine-loaders.sh
. "$(dirname "$0")/wine-loaders.sh"
kr905_skip_unless_runs "$1"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kr905-wine-exec.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Output goes to files, never to ctest's pipe: processes that Wine starts on the
# test's behalf (services, the desktop) inherit these descriptors and outlive it.
# Now and then Wine cannot set up a new process's address space (the system page
# at 0x7ffe0000 is already taken) and the program never starts: that start alone
# is tried once more, as nothing of the test has run.
for attempt in 1 2; do
  WINEDEBUG="${KR905_TEST_WINEDEBUG:-fixme-all}" wine "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  if [ $status -ne 0 ] && [ ! -s "$scratch/out" ] && grep -q 'failed to map the shared user data' "$scratch/err"; then
    echo "wine-exec.sh: Wine could not start the program (attempt $attempt): $(head -c 200 "$scratch/err")"
    continue
  fi
  break
done

cat "$scratch/out"
summary=$(grep -a '^win32-test: [0-9]* checks, [0-9]* failures' "$scratch/out" | tail -n 1)
if [ $status -eq 0 ] && [ -n "$summary" ] && [[ "$summary" == *", 0 failures"* ]]; then
  exit 0
fi

[ -n "$summary" ] || echo "wine-exec.sh: the test printed no summary line (crashed or ended early)"
echo "wine-exec.sh: exit status $status"
echo "----- Wine stderr -----"
tail -c 200000 "$scratch/err"
# 77 is the harness's "skipped"; a test program that ends with it has failed.
[ $status -ne 0 ] && [ $status -ne 77 ] && exit $status
exit 1
