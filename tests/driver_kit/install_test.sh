#!/usr/bin/env bash
# The install step puts every file where the monitor finds it (inside the test's
# Wine session): install_test.sh BUILD_TREE
set -euo pipefail
build=$1
bench=$(find "$build" -name kr905bench.exe -type f -not -path '*/CMakeFiles/*' | head -n 1)
# shellcheck source=../harness/wine-loaders.sh
. "$(dirname "$0")/../harness/wine-loaders.sh"
kr905_skip_unless_runs "$bench"
monitor_folder=$(mktemp -d "$build/install-test.XXXXXX")
trap 'wine "$bench" stop >/dev/null 2>&1 || true; rm -rf "$monitor_folder"' EXIT
printer="KR905 LP; install test"

bash "$(dirname "$0")/../../standins/driver_kit/install-driver-kit.sh" "$build" "$printer" USB007 "$monitor_folder"

failures=0
check() { if [ -e "$1" ]; then echo "ok: $1"; else echo "missing: $1"; failures=$((failures + 1)); fi; }
for library in KR905AN.dll KR905PC.dll KR905DI.dll KR905UI.dll; do check "$monitor_folder/$library"; done
folder=$(wine "$build/driver_kit/kr905lmsim.exe" driver-folder "$printer" | tr -d '\r')
for file in KR905RS.dll KR905SH.chm; do check "$(winepath -u "$folder")/$file"; done
echo "win32-test: 6 checks, $failures failures"
exit "$failures"
