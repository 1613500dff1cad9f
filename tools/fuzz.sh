#!/usr/bin/env bash
# Longer fuzz runs: builds the fuzz tree (tools/build.sh fuzz) and runs every fuzz
# target, one after the other, for SECONDS each (default 600) on a scratch copy of
# its seed corpus under build/fuzz-runs/, printing per target the executions, the
# coverage and features before and after, and the corpus growth.
#   tools/fuzz.sh [SECONDS] [TARGET...]    targets: connection device_id data_frame status_reply analyzer
# A failing target leaves its log and the input that broke it in
# build/fuzz-runs/<target>/; the script goes on with the others and fails at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KR905_BUILD_DIR:-$root/build}
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(connection device_id data_frame status_reply analyzer)

bash "$root/tools/build.sh" fuzz

failed=()
for target in "${targets[@]}"; do
  echo "fuzz.sh: $target for ${seconds}s"
  KR905_FUZZ_SECONDS=$seconds bash "$root/fuzz/run-fuzzer.sh" "$build/fuzz/fuzz/kr905_fuzz_$target" \
    "$root/fuzz/corpus/$target" "$build/fuzz-runs/$target" || failed+=("$target")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
