#!/usr/bin/env bash
# Runs one fuzz target on a scratch copy of its seed corpus (the seeds in the
# repository are never written to) and prints one summary line:
#   run-fuzzer.sh FUZZER SEED_FOLDER SCRATCH_FOLDER
# KR905_FUZZ_SECONDS: how long to fuzz (default 60). KR905_FUZZ_RUNS: stop after
# that many executions instead, the seconds then being only the upper bound. Fails
# on any crash, leak, time-out or memory blow-up; the input that caused it stays in
# SCRATCH/artifacts.
set -euo pipefail
fuzzer=$1
seeds=$2
scratch=$3
seconds=${KR905_FUZZ_SECONDS:-60}
runs=${KR905_FUZZ_RUNS:-}
name=$(basename "$fuzzer")

rm -rf "$scratch"
mkdir -p "$scratch/corpus" "$scratch/artifacts"
cp "$seeds"/* "$scratch/corpus/"
seed_count=$(ls "$scratch/corpus" | wc -l)

limits=(-max_total_time="$seconds")
[ -z "$runs" ] || limits+=(-runs="$runs")
status=0
started=$(date +%s)
"$fuzzer" "${limits[@]}" -max_len=4200 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" \
  >"$scratch/fuzz.log" 2>&1 || status=$?
elapsed=$(($(date +%s) - started))

# "#N INITED cov: C ft: F corp: ..." after the seeds, "#N DONE cov: ..." at the end.
field() { grep -o "$1: [0-9]*" <<<"$2" | head -n1 | awk '{print $2}'; }
inited=$(grep -m1 'INITED' "$scratch/fuzz.log" || true)
done_line=$(grep 'DONE' "$scratch/fuzz.log" | tail -n1 || true)
execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/fuzz.log" | awk '{print $2}' || true)
corpus_count=$(ls "$scratch/corpus" | wc -l)
echo "$name: ${elapsed}s, ${execs:-?} executions, cov $(field cov "$inited") -> $(field cov "$done_line")," \
  "features $(field ft "$inited") -> $(field ft "$done_line"), corpus $seed_count -> $corpus_count files"

if [ "$status" -ne 0 ]; then
  echo "$name: the fuzzer failed (exit $status); log $scratch/fuzz.log, inputs in $scratch/artifacts:" >&2
  ls "$scratch/artifacts" >&2 || true
  tail -n 60 "$scratch/fuzz.log" >&2
  exit 1
fi
