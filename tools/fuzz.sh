#!/usr/bin/env bash
# Longer fuzz runs: builds the fuzz tree (tools/build.sh fuzz) and runs every fuzz
# target, one after the other, for SECONDS each (default 600) on a scratch copy of
# its seed corpus under build/fuzz-runs/, printing per target the executions, the
# seconds taken, the coverage and features before and after, and the corpus growth.
#   tools/fuzz.sh [--no-build] [--runs N] [SECONDS] [TARGET...]
# --runs N: stop each target after N executions, or after SECONDS if that comes first.
# --no-build: run what is built.
# Targets: every one of fuzz/CMakeLists.txt by default.
# A failing target leaves its log and the input that broke it in
# build/fuzz-runs/<target>/; the script goes on with the others and fails at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KR905_BUILD_DIR:-$root/build}
runs=
build_first=1
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --no-build) build_first=0; shift ;;
    *) break ;;
  esac
done
seconds=${1:-600}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  mapfile -t targets < <(sed -n 's/^kr905_add_fuzzer(\([a-z_]*\) .*/\1/p' "$root/fuzz/CMakeLists.txt")

# The build trees are shared: the build holds the build lock (KR905_BUILD_LOCK,
# default /tmp/kr905-build.lock), so that it never runs beside another build.
if [ $build_first = 0 ]; then
  :
elif command -v flock >/dev/null; then
  flock "${KR905_BUILD_LOCK:-/tmp/kr905-build.lock}" bash "$root/tools/build.sh" fuzz
else
  bash "$root/tools/build.sh" fuzz
fi

failed=()
for target in "${targets[@]}"; do
  echo "fuzz.sh: $target for ${runs:+$runs executions or }${seconds}s"
  KR905_FUZZ_SECONDS=$seconds KR905_FUZZ_RUNS=$runs bash "$root/fuzz/run-fuzzer.sh" "$build/fuzz/fuzz/kr905_fuzz_$target" \
    "$root/fuzz/corpus/$target" "$build/fuzz-runs/$target" || failed+=("$target")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
