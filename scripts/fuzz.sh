#!/usr/bin/env bash
# Runs the exports fuzz target for SECONDS (default 50), bounded in time, runs and per input.
# New inputs go to build/fuzz/corpus beside the committed seeds; a crash is saved under
# build/fuzz/artifacts/ and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-50}
runs=${FUZZ_RUNS:-$((seconds * 4000))}
fuzzer="$root/build/fuzz/tests/fuzz/exports_fuzz"
work="$root/build/fuzz"
mkdir -p "$work/corpus" "$work/artifacts"
log="$work/fuzz.log"
status=0
echo "fuzz: fuzzing the exports for ${seconds} s (at most $runs runs); its log is $log"
"$fuzzer" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 \
	-print_final_stats=1 -artifact_prefix="$work/artifacts/" \
	"$work/corpus" "$root/tests/fuzz/corpus" >"$log" 2>&1 &
fuzzing=$!
trap 'kill "$fuzzing" 2>/dev/null || true' INT TERM
# Alive every ten seconds: libFuzzer's own count of runs (#N) and coverage (cov: N) so far.
began=$SECONDS next=10
while kill -0 "$fuzzing" 2>/dev/null; do
	sleep 1
	if [ $((SECONDS - began)) -ge $next ] && kill -0 "$fuzzing" 2>/dev/null; then
		last=$(grep -aoE '^#[0-9]+[[:space:]]+[A-Z]+[[:space:]]+cov: [0-9]+' "$log" | tail -1 |
			tr -s ' \t' ' ')
		echo "fuzz: $((SECONDS - began)) s of ${seconds} s: ${last:-starting}"
		next=$((next + 10))
	fi
done
wait "$fuzzing" || status=$?
if [ "$status" -ne 0 ]; then
	tail -n 80 "$log"
	echo "fuzz: the target failed (exit $status); the input is in $work/artifacts/" >&2
	exit 1
fi
grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" || true
echo "fuzz: no failure in $(grep -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' || echo '?') runs"
