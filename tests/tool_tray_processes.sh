#!/bin/sh
# A tray whose one worker hangs (its trace is a FIFO nobody reads): the others end and report
# all the same; Ctrl-C to the tray reaches the hung one, and a worker that crashes is named.
# On a terminal (script's pseudo-terminal) the tray draws one line per camera in place.
# Usage: tool_tray_processes.sh TEVRA WORK
set -u
tevra=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() {
	echo "FAIL: $*"
	failures=$((failures + 1))
}

# Starts a tray of three cameras whose camera 1 hangs, and waits until the other two reported.
start_tray() {
	rm -f t0.trace t1.trace t2.trace out err
	mkfifo t1.trace
	"$tevra" --json --device sim --device sim --device sim --trace 't{index}.trace' \
		identify >out 2>err &
	tray=$!
	tries=0
	while [ "$(grep -c '"camera"' out 2>/dev/null)" != 2 ]; do
		tries=$((tries + 1))
		if [ $tries -gt 200 ]; then
			fail "the two cameras that do not hang did not report: $(cat out err)"
			kill -KILL $tray
			return 1
		fi
		sleep 0.1
	done
	return 0
}

# Camera N's line of out.
line_of() {
	grep "\"camera\":{\"index\":$1," out
}

# Ctrl-C: the hung worker is stopped, the tray reports all three and exits 130.
if start_tray; then
	kill -INT $tray
	wait $tray
	code=$?
	[ $code = 130 ] || fail "exit $code after Ctrl-C, wanted 130: $(cat out err)"
	line_of 0 | grep -q '"exitCode":0,' || fail "camera 0 did not succeed: $(cat out)"
	line_of 2 | grep -q '"exitCode":0,' || fail "camera 2 did not succeed: $(cat out)"
	line_of 1 | grep -q '"exitCode":130,"error":"interrupted (Ctrl-C)' ||
		fail "camera 1 is not reported interrupted: $(cat out)"
	tail -n 1 out | grep -q '^{"summary":{"cameras":3,"succeeded":2,.*"exitCode":130' ||
		fail "no summary of two succeeded: $(cat out)"
	grep -q '^tevra: stopping every camera after its current call' err ||
		fail "the tray did not say it stops: $(cat err)"
fi

# A worker that crashes (an abort, which the sanitizers leave to the system too): the tray
# names it and how it died, the others succeeded, exit 1.
if start_tray; then
	worker=$(ps -o pid= --ppid $tray | tr -d ' ')
	if [ -z "$worker" ]; then
		fail "no worker left to crash"
		kill -KILL $tray
	else
		kill -ABRT $worker
		wait $tray
		code=$?
		[ $code = 1 ] || fail "exit $code after a crash, wanted 1: $(cat out err)"
		line_of 1 | grep -q '"error":"the camera.s worker was killed by signal 6 ' ||
			fail "camera 1's crash is not named: $(cat out)"
		tail -n 1 out | grep -q '"succeeded":2,' || fail "the others did not succeed: $(cat out)"
	fi
fi

# Ctrl-C while two cameras are in their jobs (clock=real: each write call waits a real second
# for its erase): every worker stops after its current call and says what its flash holds; a
# second Ctrl-C stops them at once, and the tray says so for each.
in_jobs() { # both cameras drew their write phase
	grep -q '^0 sim:clock=real[^ ]* *write' err 2>/dev/null && grep -q '^1 sim:clock=real[^ ]* *write' err
}
"$tevra" sim image slow.bin --length 0x4000 >image.out
for presses in 1 2; do
	rm -f slow0.state slow1.state out err
	"$tevra" --json --progress --device sim:clock=real,state=slow0.state \
		--device sim:clock=real,state=slow1.state flash write slow.bin --via spi >out 2>err &
	tray=$!
	tries=0
	while ! in_jobs; do
		tries=$((tries + 1))
		[ $tries -le 200 ] || break
		sleep 0.1
	done
	kill -INT $tray
	[ $presses = 2 ] && sleep 0.2 && kill -INT $tray
	wait $tray
	code=$?
	[ $code = 130 ] || fail "exit $code after $presses Ctrl-C, wanted 130: $(cat out err)"
	for index in 0 1; do
		if [ $presses = 1 ]; then
			line_of $index | grep -q '"exitCode":130,"error":"interrupted (Ctrl-C): [^"]*Write the image again"' ||
				fail "camera $index did not stop after its call saying what its flash holds: $(cat out)"
		else
			line_of $index | grep -q '"exitCode":130,"error":"stopped at once by a second Ctrl-C' ||
				fail "camera $index is not reported stopped at once: $(cat out)"
		fi
	done
done

# On a terminal of 60 columns: one line per camera, redrawn in place (the cursor goes up four
# lines), none wider than 59 columns; each ends with its result. The table goes to a file, and
# the errors are whole lines, as for one camera.
if command -v script >/dev/null; then
	rm -f a.state b.state
	"$tevra" sim image fw.bin --length 0x8000 >image.out
	: >empty
	COLUMNS=60 script -qec "'$tevra' --device sim:state=a.state --device sim:flash=bf48-64k,state=b.state \
		--device sim:unplug=100000 --device sim flash write fw.bin --verify --via spi >table.out" typescript \
		>terminal.out 2>&1 <empty
	code=$?
	[ $code = 1 ] || fail "exit $code on a terminal, wanted 1"
	grep -q "$(printf '\033\\[4A')" terminal.out || fail "the lines are not redrawn in place: $(cat -v terminal.out)"
	wide=$(sed 's/\x1b\[[0-9]*A//g' terminal.out | tr '\r' '\n' | awk '!/^tevra: / && length > 59' | head -1)
	[ -z "$wide" ] || fail "a line wider than the terminal: '$wide'"
	for line in "0 sim:state=a.state  *ok: holds fw.bin, verified" "2 sim:unplug=100000  *failed: writing the flash" \
		"1 sim:flash=bf48-64k,state=b.... write .* [0-9]*%"; do
		tr '\r' '\n' <terminal.out | grep -q "^$line" || fail "no line '$line' on the terminal: $(cat -v terminal.out)"
	done
else
	fail "script (bsdutils) is missing: no pseudo-terminal for the live lines"
fi

[ $failures = 0 ] && echo "all cases passed"
exit $failures
