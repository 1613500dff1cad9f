#!/usr/bin/env bash
# The whole test run on a fresh Debian machine: installs what is missing, builds
# every tree and runs all tests (native, sanitized, and the Win32 tests of both
# Windows builds under Wine) in one ctest run. Extra arguments go to ctest,
# for example: tools/run-tests.sh -R fault_guard
# The x86_64 tree's Wine tests run on every machine; the i686 tree's run where the
# machine runs 32-bit code and are reported as skipped elsewhere (KR905_RUNS_32BIT=0
# treats this machine as one that runs none).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KR905_BUILD_DIR:-$root/build}

bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh"

display=()
if ctest --test-dir "$build" -N -L gui "$@" | grep -q 'Total Tests: [1-9]'; then
  display=(--display)
fi

# Native tests run in parallel; the Wine tests hold the "wine" resource lock and so
# run one at a time.
bash "$root/tests/harness/wine-session.sh" "${display[@]}" "$build/wine-prefix" -- \
  ctest --test-dir "$build" --output-on-failure -j2 "$@"
