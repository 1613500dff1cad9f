#!/usr/bin/env bash
# The status service's benchmarks: builds the shipping (i686) tree, runs the
# benchmarks inside a Wine session of their own and prints the round-trip ratio
# against the bare echo server, the load, scaling and poll-cost tables; then runs
# the fuzz targets for longer (tools/fuzz.sh), when that script is there.
#   tools/bench.sh [--quick | --smoke] [--load-seconds N] [--scaling-seconds N]
#                  [--round-trips N] [--fuzz-seconds N | --no-fuzz] [--no-build]
# Full run: about 7 minutes of benchmarks (a 60 s load run, 12 scaling runs of
# 15 s) plus 300 s per fuzz target. --quick: about 2 minutes, no fuzzing unless
# --fuzz-seconds is given. The output is also kept in build/bench/bench.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KR905_BUILD_DIR:-$root/build}

bench_args=()
fuzz_seconds=300
fuzz_given=0
do_build=1
while [ $# -gt 0 ]; do
  case $1 in
    --quick | --smoke) bench_args+=("$1"); [ $fuzz_given = 1 ] || fuzz_seconds=0 ;;
    --load-seconds | --scaling-seconds | --round-trips)
      [ $# -ge 2 ] || { echo "bench.sh: $1 needs a value" >&2; exit 2; }
      bench_args+=("$1" "$2"); shift ;;
    --fuzz-seconds)
      [ $# -ge 2 ] || { echo "bench.sh: $1 needs a value" >&2; exit 2; }
      fuzz_seconds=$2; fuzz_given=1; shift ;;
    --no-fuzz) fuzz_seconds=0; fuzz_given=1 ;;
    --no-build) do_build=0 ;;
    -h | --help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "bench.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
  shift
done

[ $do_build = 0 ] || bash "$root/tools/build.sh" i686
tree=$build/i686
programs=("$tree/service/KR905HOST.exe" "$tree/simulators/bench/kr905bench.exe"
          "$tree/standins/lan_library/wrxnwif_nus.dll" "$tree/benchmarks/kr905_echo.exe"
          "$tree/benchmarks/kr905_poll_cost.exe")
for program in "$tree/benchmarks/kr905_bench_run.exe" "${programs[@]}"; do
  [ -f "$program" ] || { echo "bench.sh: $program is missing (build the i686 tree)" >&2; exit 1; }
done

out=$build/bench
mkdir -p "$out"
# Wine's output goes to files, never into a pipe (a pipe can keep the session alive).
status=0
bash "$root/tests/harness/wine-session.sh" "$build/wine-prefix" -- \
  wine "$tree/benchmarks/kr905_bench_run.exe" "${programs[@]}" "${bench_args[@]}" \
  >"$out/bench.txt" 2>"$out/bench.stderr" || status=$?
cat "$out/bench.txt"
if [ $status -ne 0 ]; then
  echo "bench.sh: the benchmarks failed (exit $status); Wine's messages: $out/bench.stderr" >&2
fi

if [ "$fuzz_seconds" -gt 0 ]; then
  if [ -f "$root/tools/fuzz.sh" ]; then
    echo
    echo "## Fuzzing: every target for ${fuzz_seconds} s (tools/fuzz.sh)"
    bash "$root/tools/fuzz.sh" "$fuzz_seconds" || status=1
  else
    echo "bench.sh: no tools/fuzz.sh, fuzzing skipped"
  fi
fi
exit $status
