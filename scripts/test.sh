#!/usr/bin/env bash
# Builds and runs every test: native, under ASan+UBSan, a packager's GCC Release build with
# CMake's default generator, the whole tree with clang, the 32- and 64-bit Windows builds under
# wine, then short runs of the fuzz targets (the exports, the USB/IP session), then the simulated
# camera through the real Linux driver in a VM. Every build treats warnings as errors. Ends with a summary of each step:
# passed or failed, its time, its counts and what it skipped; exits 1 when any step failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TEVRA_JOBS:-$(nproc 2>/dev/null || echo 2)}
logs=$root/build/test-logs
mkdir -p "$logs"
started=$SECONDS
summary=()
failed=0
skipped=()

# record NAME OK(0|1) SECONDS WHAT: one line of the summary.
record() {
	local verdict=PASS
	[ "$2" -eq 0 ] || { verdict=FAIL; failed=$((failed + 1)); }
	summary+=("$(printf '%-10s %s %4dm%02ds  %s' "$1" "$verdict" $(($3 / 60)) $(($3 % 60)) "$4")")
}

# ctest_counts LOG NAME: "N passed, N failed, N skipped" of a ctest run; names the skipped tests
# and their reasons (the line of their output that says SKIPPED) into skipped[].
ctest_counts() {
	local log=$1 name=$2 total failures skips line
	line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
	total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
	failures=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/')
	skips=0
	while read -r test; do
		[ -n "$test" ] || continue
		skips=$((skips + 1))
		local why
		why=$(sed -n "/Testing: $test\$/,/^Test time/p" "$root/build/$name/Testing/Temporary/LastTest.log" \
			2>/dev/null | grep -m1 -o 'SKIPPED.*' || true)
		skipped+=("$name/$test: ${why:-SKIPPED (no reason given)}")
	done < <(sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) \((Skipped|Not Run)\)$/\1/p' "$log")
	# A GoogleTest case that skipped itself inside a test that passed.
	while read -r case; do
		[ -n "$case" ] && skipped+=("$name: GoogleTest $case SKIPPED (its reason is in the log)")
	done < <(sed -nE 's/^\[  SKIPPED \] ([A-Za-z0-9_]+\.[A-Za-z0-9_/]+) \(.*/\1/p' \
		"$root/build/$name/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u)
	if [ -z "$line" ]; then
		echo "no ctest result"
	else
		echo "ctest $((total - failures - skips)) passed, $failures failed, $skips skipped of $total"
	fi
}

echo "== setup"
began=$SECONDS
"$root/scripts/setup.sh"
setup_status=$?
record setup $setup_status $((SECONDS - began)) "Debian packages"
[ $setup_status -eq 0 ] || echo "== setup failed: the steps below may lack what they need"

for kind in native sanitize release clang win32 win64; do
	echo "== $kind"
	began=$SECONDS
	log=$logs/$kind.log
	if ! "$root/scripts/build.sh" "$kind" 2>&1 | tee "$log"; then
		record "$kind" 1 $((SECONDS - began)) "the build failed (its output: $log)"
		continue
	fi
	if [ "$kind" = win32 ] || [ "$kind" = win64 ]; then
		# Make the wine prefix once, before parallel tests race to create it and print
		# its first-start messages into their output.
		"$root/scripts/wine-run.sh" --build "$kind" wineboot --init >/dev/null 2>&1 || true
		WINEPREFIX=$root/build/$kind/wineprefix wineserver -w || true
	fi
	(cd "$root/build/$kind" && ctest --no-tests=error --output-on-failure -j "$jobs") 2>&1 |
		tee "$log.ctest"
	status=${PIPESTATUS[0]}
	record "$kind" "$status" $((SECONDS - began)) "$(ctest_counts "$log.ctest" "$kind")"
done

echo "== fuzz"
began=$SECONDS
log=$logs/fuzz.log
{ "$root/scripts/build.sh" fuzz && "$root/scripts/fuzz.sh" 50; } 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
# fuzz: TARGET: no failure in N runs, for each target that ran to its end.
runs=$(sed -nE 's/^fuzz: ([a-z_]+): no failure in ([0-9?]+) runs$/\1 \2/p' "$log" | paste -sd, - |
	sed 's/,/, /g')
record fuzz "$status" $((SECONDS - began)) "executions without a failure: ${runs:-none}"

# Debian 12's kernel and the 6.12 of its backports: they report short answers differently.
for kernel in 6.1 6.12; do
	echo "== vm $kernel"
	began=$SECONDS
	log=$logs/vm-$kernel.log
	TEVRA_VM_KERNEL=$kernel "$root/scripts/vm-test.sh" "$root/build/native" 2>&1 | tee "$log"
	status=${PIPESTATUS[0]}
	passes=$(grep -cE '^  \| guest \[ *[0-9.]+s\] PASS ' "$log")
	fails=$(grep -cE '^  \| guest \[ *[0-9.]+s\] FAIL ' "$log")
	version=$(sed -nE 's/^== vm \[ *[0-9]+s\] kernel ([^,]+),.*/\1/p' "$log")
	while read -r why; do
		[ -n "$why" ] && skipped+=("vm $kernel: $why")
	done < <(grep -oE 'SKIPPED.*' "$log" || true)
	if [ -z "$version" ]; then
		what="stopped before a kernel booted: $(grep -m1 '^vm-test: ' "$log" || echo "see $log")"
	else
		what="kernel $version: $passes checks passed, $fails failed"
	fi
	record "vm $kernel" "$status" $((SECONDS - began)) "$what"
done

echo
echo "== summary ($(( (SECONDS - started) / 60 ))m$(( (SECONDS - started) % 60 ))s; logs in $logs)"
printf '%s\n' "${summary[@]}"
if [ ${#skipped[@]} -eq 0 ]; then
	echo "skipped: none"
else
	echo "skipped: ${#skipped[@]}"
	printf '  %s\n' "${skipped[@]}"
fi
if [ $failed -eq 0 ]; then
	echo "test.sh: every step passed; exit 0"
	exit 0
fi
echo "test.sh: $failed of ${#summary[@]} steps failed; exit 1"
exit 1
