#!/usr/bin/env bash
# The main job on a fresh Debian machine: installs what is missing, builds the
# shipping 32-bit programs and runs them under Wine in a session with a display,
# then saves a screenshot of that display to build/demo/screenshot.png.
# The programs grow issue by issue; this script runs what exists of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KR905_BUILD_DIR:-$root/build}

bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh" i686
mkdir -p "$build/demo"

bash "$root/tests/harness/wine-session.sh" --display "$build/wine-prefix" -- \
  bash "$root/tools/demo-session.sh" "$build/i686" "$build/demo"
echo "demo: screenshot in $build/demo/screenshot.png"
