#!/usr/bin/env bash
# The main job on a fresh Debian machine: installs what is missing, builds the
# 64-bit programs (the build that runs on every machine) and runs them under Wine
# in a session with a display, then plays a short scenario with a USB and a network label printer, the status
# service, the driver kit and two KR905MON windows (tools/demo-session.sh); a
# screenshot of each step lands in build/demo/. What fails is said on the terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KR905_BUILD_DIR:-$root/build}

bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh" x86_64
mkdir -p "$build/demo"

status=0
bash "$root/tests/harness/wine-session.sh" --display "$build/wine-prefix" -- \
  bash "$root/tools/demo-session.sh" "$build/x86_64" "$build/demo" || status=$?
echo "demo: screenshots of each step in $build/demo/:"
ls -1 "$build/demo"/*.png 2>/dev/null | sed 's/^/  /'
[ "$status" -eq 0 ] || echo "demo: FAILED (exit $status); the reason is above" >&2
exit "$status"
