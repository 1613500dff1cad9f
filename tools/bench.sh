#!/usr/bin/env bash
# The service's and the monitor's benchmarks: builds the x86_64 tree (the one these
# machines run under Wine), runs the service's benchmarks inside a Wine session of
# their own (round-trip ratio against the bare echo server, load, scaling and
# poll-cost tables), then the monitor's inside a Wine session with a display
# (latency of a change to the list against one poll and one change check, idle cost
# against a minimal dialog program, handles and GDI objects over many cycles of the
# fast-cycle benchmark build, 20 monitors with the service); then runs the fuzz
# targets for longer (tools/fuzz.sh), when that script is there.
#   tools/bench.sh [--quick | --smoke] [--monitor-only | --no-monitor]
#                  [--load-seconds N] [--scaling-seconds N] [--round-trips N]
#                  [--round-trip-only | --poll-cost-only]
#                  [--changes N] [--idle-seconds N] [--cycles N] [--monitors N] [--scale-seconds N]
#                  [--fuzz-seconds N | --no-fuzz] [--no-build]
# Full run: about 7 minutes of service benchmarks (a 60 s load run, 12 scaling runs
# of 15 s), about 12 minutes of monitor benchmarks (50 changes per path and port,
# 60 s idle, 3600 fast cycles, 20 monitors for 60 s), plus 300 s per fuzz target.
# --quick: about 2 + 4 minutes, no fuzzing unless --fuzz-seconds is given.
# --round-trip-only: the service's round trip alone (about a minute; for repeated
# runs of its ratio), no monitor benchmarks, no fuzzing unless asked.
# --poll-cost-only: the cost of one poll alone (about two minutes), likewise.
# --monitor-only: the monitor's benchmarks alone (no fuzzing unless asked). The
# output is also kept in build/bench/bench.txt and build/bench/monitor-bench.txt.
# --no-build: run what is built. The build holds the shared build lock
# (KR905_BUILD_LOCK, default /tmp/kr905-build.lock), so that it never runs beside
# another build of the tree. The Wine prefix of the sessions: KR905_BENCH_PREFIX
# (default build/wine-prefix); give one of your own where others run Wine too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KR905_BUILD_DIR:-$root/build}

bench_args=()
monitor_args=()
fuzz_seconds=300
fuzz_given=0
do_build=1
run_service=1
run_monitor=1
while [ $# -gt 0 ]; do
  case $1 in
    --quick | --smoke) bench_args+=("$1"); monitor_args+=("$1"); [ $fuzz_given = 1 ] || fuzz_seconds=0 ;;
    --monitor-only) run_service=0; [ $fuzz_given = 1 ] || fuzz_seconds=0 ;;
    --no-monitor) run_monitor=0 ;;
    --load-seconds | --scaling-seconds | --round-trips)
      [ $# -ge 2 ] || { echo "bench.sh: $1 needs a value" >&2; exit 2; }
      bench_args+=("$1" "$2"); shift ;;
    --round-trip-only | --poll-cost-only) bench_args+=("$1"); run_monitor=0; [ $fuzz_given = 1 ] || fuzz_seconds=0 ;;
    --changes | --idle-seconds | --cycles | --monitors | --scale-seconds)
      [ $# -ge 2 ] || { echo "bench.sh: $1 needs a value" >&2; exit 2; }
      monitor_args+=("$1" "$2"); shift ;;
    --fuzz-seconds)
      [ $# -ge 2 ] || { echo "bench.sh: $1 needs a value" >&2; exit 2; }
      fuzz_seconds=$2; fuzz_given=1; shift ;;
    --no-fuzz) fuzz_seconds=0; fuzz_given=1 ;;
    --no-build) do_build=0 ;;
    -h | --help) sed -n '2,/^set /{/^#/p}' "$0"; exit 0 ;;
    *) echo "bench.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ $do_build = 1 ]; then
  flock "${KR905_BUILD_LOCK:-/tmp/kr905-build.lock}" bash "$root/tools/build.sh" x86_64
fi
tree=$build/x86_64
prefix=${KR905_BENCH_PREFIX:-$build/wine-prefix}
programs=("$tree/service/KR905HOST.exe" "$tree/simulators/bench/kr905bench.exe"
          "$tree/standins/lan_library/wrxnwif_nus.dll" "$tree/benchmarks/kr905_echo.exe"
          "$tree/benchmarks/kr905_poll_cost.exe")
monitor_programs=("$tree/monitor/KR905MON.exe" "$tree/benchmarks/KR905MON_fastcycle.exe"
                  "$tree/benchmarks/kr905_baseline_dialog.exe" "$tree/simulators/bench/kr905bench.exe"
                  "$tree/service/KR905HOST.exe" "$tree/standins/lan_library/wrxnwif_nus.dll" "$tree/driver_kit")
needed=()
[ $run_service = 0 ] || needed+=("$tree/benchmarks/kr905_bench_run.exe" "${programs[@]}")
[ $run_monitor = 0 ] || needed+=("$tree/benchmarks/kr905_monitor_bench.exe" "${monitor_programs[@]}")
for program in "${needed[@]}"; do
  [ -e "$program" ] || { echo "bench.sh: $program is missing (build the x86_64 tree: tools/build.sh x86_64)" >&2; exit 1; }
done

out=$build/bench
mkdir -p "$out"
# Runs one part in a Wine session with its output in files, never in a pipe (a pipe
# can keep the session alive), then shows it:
#   run_part NAME WHAT [--display] -- COMMAND...
run_part() {
  local name=$1 what=$2 part=0
  shift 2
  local session=()
  [ "$1" = --display ] && { session=(--display); shift; }
  shift
  bash "$root/tests/harness/wine-session.sh" "${session[@]}" "$prefix" -- "$@" \
    >"$out/$name.txt" 2>"$out/$name.stderr" || part=$?
  cat "$out/$name.txt"
  if [ $part -ne 0 ]; then
    echo "bench.sh: $what failed (exit $part); Wine's messages: $out/$name.stderr" >&2
    status=1
  fi
}
status=0
if [ $run_service = 1 ]; then
  run_part bench "the service's benchmarks" -- \
    wine "$tree/benchmarks/kr905_bench_run.exe" "${programs[@]}" "${bench_args[@]}"
fi
if [ $run_monitor = 1 ]; then
  [ $run_service = 0 ] || echo
  run_part monitor-bench "the monitor's benchmarks" --display -- \
    wine "$tree/benchmarks/kr905_monitor_bench.exe" "${monitor_programs[@]}" "${monitor_args[@]}"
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
