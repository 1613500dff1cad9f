#!/usr/bin/env bash
# Runs the installer's test program in a Wine prefix of its own, made fresh for
# this run (a machine that has never seen the product) and removed at the end:
#   installer_test.sh PREFIX_DIR TEST_PROGRAM [ARGS...]
# Without a display of the caller's, the session starts one (the monitor opens a
# window).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$1
shift
case $prefix in
  */wine-prefix) ;;
  *) echo "installer_test.sh: refusing to use '$prefix' as a throwaway prefix" >&2; exit 2 ;;
esac
rm -rf "$prefix" "$prefix.logs"
trap 'rm -rf "$prefix" "$prefix.logs"' EXIT

display=()
[ -n "${DISPLAY:-}" ] || display=(--display)
bash "$root/tests/harness/wine-session.sh" "${display[@]}" "$prefix" -- \
  bash "$root/tests/harness/wine-exec.sh" "$@"
