#!/usr/bin/env bash
# Runs the fuzz targets, each bounded in time, runs and per input: the exports for SECONDS
# (default 50), then the USB/IP server's session for SESSION_SECONDS (default 20).
# New inputs go to build/fuzz/corpus (the session's to build/fuzz/session-corpus) beside the
# committed seeds; a crash is saved under build/fuzz/artifacts/ and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/fuzz"
mkdir -p "$work/artifacts"

# fuzz TARGET SECONDS CORPUS SEEDS: one target's run.
fuzz() {
	local target=$1 seconds=$2 corpus=$3 seeds=$4
	local runs=${FUZZ_RUNS:-$((seconds * 4000))}
	local log="$work/$target.log" status=0 fuzzing began next last
	mkdir -p "$corpus"
	echo "fuzz: fuzzing $target for $seconds s (at most $runs runs); its log is $log"
	"$work/tests/fuzz/$target" -max_total_time="$seconds" -runs="$runs" -timeout=10 \
		-rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
		"$corpus" "$seeds" >"$log" 2>&1 &
	fuzzing=$!
	trap 'kill "$fuzzing" 2>/dev/null || true' INT TERM
	# Alive every ten seconds: libFuzzer's own count of runs (#N) and coverage (cov: N).
	began=$SECONDS next=10
	while kill -0 "$fuzzing" 2>/dev/null; do
		sleep 1
		if [ $((SECONDS - began)) -ge $next ] && kill -0 "$fuzzing" 2>/dev/null; then
			last=$(grep -aoE '^#[0-9]+[[:space:]]+[A-Z]+[[:space:]]+cov: [0-9]+' "$log" |
				tail -1 | tr -s ' \t' ' ')
			echo "fuzz: $target: $((SECONDS - began)) s of $seconds s: ${last:-starting}"
			next=$((next + 10))
		fi
	done
	wait "$fuzzing" || status=$?
	trap - INT TERM
	if [ "$status" -ne 0 ]; then
		tail -n 80 "$log"
		echo "fuzz: $target failed (exit $status); the input is in $work/artifacts/" >&2
		return 1
	fi
	grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" || true
	echo "fuzz: $target: no failure in $(grep -oE '^Done [0-9]+ runs' "$log" |
		grep -oE '[0-9]+' || echo '?') runs"
}

status=0
fuzz exports_fuzz "${1:-50}" "$work/corpus" "$root/tests/fuzz/corpus" || status=1
fuzz urb_session_fuzz "${2:-20}" "$work/session-corpus" "$root/tests/fuzz/session_corpus" ||
	status=1
exit $status
