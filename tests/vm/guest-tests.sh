#!/bin/bash
# The tests inside the VM: the simulated camera attached to vhci-hcd by `tevra sim usbip`,
# reached through the real uvcvideo driver. Runs in a chroot of the host's root; prints each
# check and exits with the number of failures.
set -u
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
root=$1
build=$2
tevra=$build/tools/tevra
query=$build/tests/uvc_query
vhci=/sys/devices/platform/vhci_hcd.0
failures=0
t0=$(cut -d' ' -f1 /proc/uptime)
say() { printf 'guest [%ss] %s\n' "$(awk -v t0="$t0" '{printf "%6.2f", $1 - t0}' /proc/uptime)" "$*"; }
pass() { say "PASS $*"; }
flunk() {
	say "FAIL $*"
	failures=$((failures + 1))
}
# check NAME EXPECTED COMMAND...: the command's output must be EXPECTED.
check() {
	local name=$1 expected=$2 got
	shift 2
	got=$("$@" 2>&1)
	if [ "$got" = "$expected" ]; then pass "$name: $got"; else flunk "$name: '$got', expected '$expected'"; fi
}
# nap SECONDS: a pause without a fork. Every program runs from the host's root over 9p, and
# on a loaded host a fork and exec there can take seconds of the guest's one CPU; a read that
# times out on a FIFO this shell holds open at both ends costs nothing.
mkfifo /tmp/nap.fifo
exec {nap_fd}<>/tmp/nap.fifo
nap() { read -r -t "$1" -u "$nap_fd" _ || :; }
# wait_for SECONDS TEST...: polls until the test holds.
wait_for() {
	local tries=$(($1 * 20))
	shift
	while ! "$@"; do
		tries=$((tries - 1))
		[ $tries -gt 0 ] || return 1
		nap 0.05
	done
}
bound() { compgen -G '/sys/bus/usb/drivers/uvcvideo/*:1.0' >/dev/null; }
unbound() { ! bound; }
no_capture_node() { ! "$query" find >/dev/null 2>&1; }

server=
# attach DEVICE: serves the camera DEVICE to vhci-hcd and waits for the driver and the node.
attach() {
	"$tevra" --device "$1" sim usbip --attach 2>>/tmp/usbip.log &
	server=$!
	if ! wait_for 30 bound; then
		flunk "uvcvideo did not bind the camera ($1)"
		return 1
	fi
	usb=$(basename "$(dirname "$(readlink -f /sys/bus/usb/drivers/uvcvideo/*:1.0)")")
	# The kernel may autosuspend an idle camera between commands; these tests keep it awake.
	echo on >"/sys/bus/usb/devices/$usb/power/control"
	if ! wait_for 10 "$query" find >/dev/null 2>&1; then
		flunk "no capture node for the camera"
		return 1
	fi
	node=$("$query" find)
	pass "attached $1: uvcvideo bound $usb, capture node $node"
}
# detach: hands the device back; the server saves the camera's files and exits 0.
detach() {
	echo 0 >"$vhci/detach"
	wait "$server"
	local status=$?
	[ $status = 0 ] && pass "detached, server exit 0" || flunk "server exit $status after detach"
	wait_for 10 unbound || flunk "uvcvideo still bound after detach"
}

say "kernel $(uname -r)"
attach sim:state=/tmp/usb.state || exit 1
unit=3
check "GET_LEN register selector" 0400 "$query" "$node" $unit 1 get_len 2
check "GET_LEN transfer selector" 0b00 "$query" "$node" $unit 3 get_len 2
check "GET_LEN ROM block selector" 0c00 "$query" "$node" $unit 4 get_len 2
check "GET_INFO" 03 "$query" "$node" $unit 1 get_info 1
check "register write" "" "$query" "$node" $unit 1 set_cur 4 45235a00
check "register latch" "" "$query" "$node" $unit 1 set_cur 4 452300ff
check "register read back" 45235aff "$query" "$node" $unit 1 get_cur 4
check "ROM block address" "" "$query" "$node" $unit 4 set_cur 12 f8df08
check "ROM block: the identification bytes" f8df08544332303001131500 \
	"$query" "$node" $unit 4 get_cur 12
check "12-byte memory read does not fit the reported 11" "errno ENOBUFS" \
	"$query" "$node" $unit 3 set_cur 12 000081
# The firmware stalls a reserved control bit; the driver reads the error code (invalid value).
check "refused command" "errno EINVAL" "$query" "$node" $unit 3 set_cur 11 0000c1
check "selector the unit does not list" "errno ENOENT" "$query" "$node" $unit 2 get_cur 4
detach
# The same change made in-process leaves the same camera.
"$tevra" --device sim:state=/tmp/in-process.state --quiet reg write 0x2345 0x5a
cmp -s /tmp/usb.state /tmp/in-process.state && pass "state file as after the same job in-process" ||
	flunk "state files differ: $(diff /tmp/usb.state /tmp/in-process.state | head -5)"

# The tool and the library through uvcvideo and raw USB; the same jobs in-process after.
abi_host=$build/tests/linux_abi_host
"$tevra" --quiet sim image /tmp/image64k.bin --length 65536 --version 2
head -c 4096 /tmp/image64k.bin >/tmp/image4k.bin
attach sim:state=/tmp/tool.state || exit 1
"$tevra" list >/tmp/list.out 2>&1
grep -q "1209:0001" /tmp/list.out && grep -q "$node" /tmp/list.out && pass "tevra list finds the camera" ||
	flunk "tevra list: $(cat /tmp/list.out)"
sed 's/^/  /' /tmp/list.out
check "identify as in-process" "$("$tevra" identify 2>&1)" "$tevra" --device "$node" identify
check "reg write" "" "$tevra" --device "$node" --quiet reg write 0x2345 0x5a
check "reg read" "$("$tevra" --device sim:state=/tmp/mirror.state reg write 0x2345 0x5a >/dev/null;
	"$tevra" --device sim:state=/tmp/mirror.state reg read 0x2345 2>&1)" "$tevra" --device "$node" reg read 0x2345
check "sensor write" "" "$tevra" --device "$node" --quiet sensor write 0x6C 0x3000 0x2A
check "sensor read" "$("$tevra" --device sim:state=/tmp/mirror.state sensor write 0x6C 0x3000 0x2A >/dev/null;
	"$tevra" --device sim:state=/tmp/mirror.state sensor read 0x6C 0x3000 2>&1)" \
	"$tevra" --device "$node" sensor read 0x6C 0x3000
check "flash id" "$("$tevra" flash id 2>&1 | head -2)" bash -c "'$tevra' --device '$node' flash id | head -2"
# job DESCRIPTION ARGS...: one flash job on the camera through the driver, then in-process.
job() {
	local what=$1 began=$SECONDS
	shift
	if "$tevra" --device "$node" "$@" >/tmp/job.out 2>&1; then
		pass "$what ($((SECONDS - began))s)"
	else
		flunk "$what: $(tail -3 /tmp/job.out)"
	fi
	grep -i "transport\|fit" /tmp/job.out | sed 's/^/  /'
	local words=()
	while [ $# -gt 0 ]; do
		if [ "$1" = --transport ]; then shift 2; else words+=("$1"); shift; fi
	done
	"$tevra" --device sim:state=/tmp/mirror.state --quiet "${words[@]}" >/dev/null 2>&1 ||
		flunk "$what in-process"
}
job "flash write --verify through the firmware, 64 KiB" \
	flash write /tmp/image64k.bin --offset 0x10000 --verify --via firmware
job "flash read through the firmware, 64 KiB" flash read /tmp/back64k.bin --offset 0x10000 --length 65536 --via firmware
cmp -s /tmp/image64k.bin /tmp/back64k.bin && pass "read back what was written" || flunk "read back differs"
# A camera through the driver has its requests counted and traced as the simulated one has.
"$tevra" --device "$node" --json --trace /tmp/real.trace flash read /tmp/head.bin --length 64 \
	--via firmware >/tmp/real.json 2>/tmp/real.err
requests=$(sed -n 's/.*"requests":\([0-9][0-9]*\).*/\1/p' /tmp/real.json)
traced=$(grep -c '^[0-9][0-9]* [0-9.]* [A-Za-z]* [0-9A-F]*:[0-9]' /tmp/real.trace)
[ -n "$requests" ] && [ "$requests" -gt 0 ] && [ "$requests" = "$traced" ] &&
	pass "the requests counted ($requests) and traced on a camera through uvcvideo" ||
	flunk "requests '$requests', $traced traced: $(cat /tmp/real.json /tmp/real.err | head -3)"
# A request takes about 0.35 ms through this emulated guest's stack, and the SPI engine
# needs some 22 requests a byte with verify: one 4 KiB unit (a smaller write rewrites its
# whole unit anyway) keeps a run within its time.
job "flash write --verify through the SPI engine, 4 KiB" \
	flash write /tmp/image4k.bin --offset 0x30000 --verify --via spi
job "flash read through the SPI engine, 4 KiB" flash read /tmp/back4k-spi.bin --offset 0x30000 --length 4096 --via spi
cmp -s /tmp/image4k.bin /tmp/back4k-spi.bin && pass "read back what was written" || flunk "read back differs"
check "identify over raw USB" "$("$tevra" identify 2>&1)" "$tevra" --device "$node" --transport usb identify
wait_for 10 bound && wait_for 10 "$query" find >/dev/null 2>&1 && pass "uvcvideo has the camera back" ||
	flunk "uvcvideo did not get the camera back"
node=$("$query" find)
job "flash write --verify over raw USB, 4 KiB" \
	--transport usb flash write /tmp/image4k.bin --offset 0x8000 --verify
wait_for 10 bound && wait_for 10 "$query" find >/dev/null 2>&1 && pass "uvcvideo has the camera back" ||
	flunk "uvcvideo did not get the camera back"
node=$("$query" find)
"$abi_host" "$node" >/tmp/abi.out 2>&1 && pass "$(cat /tmp/abi.out)" || flunk "$(cat /tmp/abi.out)"

# One tevra at a time on the camera, whichever transport reaches it: while a flash write holds
# it, a second run through uvcvideo and one through raw USB are refused before they send
# anything (the raw one before it takes the camera from the driver), and --wait waits. The
# write is whole afterwards. The lock is a flock on the camera's raw USB node.
holds() { grep -q "FLOCK .* $1 " /proc/locks; }
"$tevra" --device "$node" flash write /tmp/image64k.bin --offset 0x10000 --via firmware \
	>/tmp/holder.out 2>&1 &
holder=$!
if wait_for 10 holds $holder; then
	in_use="the camera is in use by another tevra (pid $holder: --device $node flash write"
	"$tevra" --device "$node" reg write 0x2345 0x11 >/tmp/second.out 2>&1
	status=$?
	[ $status = 1 ] && grep -qF "$in_use" /tmp/second.out &&
		pass "a second run through uvcvideo is refused: $(cat /tmp/second.out)" ||
		flunk "a second run through uvcvideo: exit $status: $(cat /tmp/second.out)"
	"$tevra" --transport usb --device usb:1209:0001 identify >/tmp/second.out 2>&1
	status=$?
	[ $status = 1 ] && grep -qF "$in_use" /tmp/second.out && bound &&
		pass "a run through raw USB is refused, uvcvideo keeps the camera: $(cat /tmp/second.out)" ||
		flunk "a run through raw USB: exit $status: $(cat /tmp/second.out)"
	"$tevra" list >/tmp/second.out 2>&1
	grep -q "in use by  *another tevra (pid $holder: " /tmp/second.out && ! grep -q "unit lengths" /tmp/second.out &&
		pass "tevra list names the holder and asks the camera nothing" ||
		flunk "tevra list while the camera is held: $(cat /tmp/second.out)"
	kill -0 $holder 2>/dev/null && pass "the holder still runs" || flunk "the holder ended early"
	"$tevra" --wait --device "$node" reg read 0x2345 >/tmp/second.out 2>&1
	status=$?
	[ $status = 0 ] && grep -q "waiting for the camera" /tmp/second.out && ! kill -0 $holder 2>/dev/null &&
		pass "--wait waits for the holder: $(tr '\n' ' ' </tmp/second.out)" ||
		flunk "--wait: exit $status: $(cat /tmp/second.out)"
else
	flunk "the flash write took no lock: $(cat /proc/locks)"
fi
wait $holder && pass "the holder's write: $(grep wrote /tmp/holder.out)" ||
	flunk "the holder's write: $(cat /tmp/holder.out)"
check "the holder's write is whole" 0 bash -c "'$tevra' --device '$node' --quiet flash verify /tmp/image64k.bin --offset 0x10000 --via firmware >/dev/null; echo \$?"
"$tevra" --device sim:state=/tmp/mirror.state --quiet reg write 0x2346 0x77
detach
cmp -s /tmp/tool.state /tmp/mirror.state && pass "the camera as after the same jobs in-process" ||
	flunk "state files differ: $(diff /tmp/tool.state /tmp/mirror.state | head -6)"

# A refused request (a STALL over USB) ends the command as in the simulator.
attach sim:refuse=1 || exit 1
# Both exit 1 with the same message: the camera refused the request and still answers.
refused() { "$@" reg read 0x2345 2>&1; echo "exit $?"; }
check "refused request" "$(refused "$tevra" --device sim:refuse=1)" refused "$tevra" --device "$node"
detach

# A request left unanswered: the driver waits 5 s, unlinks it and fails the ioctl.
attach sim:noanswer=0 || exit 1
began=$SECONDS
check "unanswered request" "errno ETIMEDOUT" "$query" "$node" $unit 1 get_cur 4
waited=$((SECONDS - began))
[ $waited -ge 4 ] && [ $waited -le 8 ] && pass "timed out after ${waited}s" || flunk "timed out after ${waited}s"
check "answers after the unlink" "" "$query" "$node" $unit 1 set_cur 4 452300ff
detach

# The tool's request left unanswered: the export fails after the driver's 5 s, nothing hangs.
attach sim:noanswer=1 || exit 1
began=$SECONDS
"$tevra" --device "$node" reg read 0x2345 >/tmp/hang.out 2>&1
status=$?
waited=$((SECONDS - began))
[ $status = 1 ] && [ $waited -le 12 ] && grep -q "1 request got no answer" /tmp/hang.out &&
	pass "unanswered: exit 1 after ${waited}s: $(cat /tmp/hang.out)" ||
	flunk "unanswered: exit $status after ${waited}s: $(cat /tmp/hang.out)"
detach

# The camera unplugged in the middle of a run of requests.
attach sim || exit 1
(while "$query" "$node" $unit 1 get_cur 4 >/dev/null; do :; done) &
loop=$!
sleep 0.5
echo 0 >"$vhci/detach"
wait "$loop"
pass "requests fail once the camera is gone"
wait "$server" && pass "server exit 0 after the unplug" || flunk "server failed after the unplug"
wait_for 10 no_capture_node && pass "capture node gone" || flunk "capture node still there"

# Unplugged in the middle of a flash write: once the device is gone (the request in flight
# fails with ESHUTDOWN or ENODEV, by where the detach caught it) every request and every wait
# of the library ends at once. The bound of 3 s leaves room for the library's 1 s erase wait,
# which runs to its end when the detach falls into it, and lies below the driver's 5 s
# time-out for a lost request; here the job ends 0.2-0.4 s after the detach.
attach sim || exit 1
"$tevra" --device "$node" flash write /tmp/image64k.bin --offset 0x10000 --via firmware \
	>/tmp/unplug.out 2>&1 &
job=$!
# Each request blocks the job about once: a few thousand switches put it well into the write
# (of some 26000 requests). Read with builtins: a poll that forked could miss the whole write.
switches_or_ended() {
	local key value
	[ -r /proc/$job/status ] || return 0
	while read -r key value; do
		case $key in
		State:) [ "${value:0:1}" = Z ] && return 0 ;;
		voluntary_ctxt_switches:) [ "$value" -gt 3000 ]; return ;;
		esac
	done 2>/dev/null </proc/$job/status
	return 0
}
wait_for 30 switches_or_ended || flunk "the flash write made no progress in 30 s: $(cat /tmp/unplug.out)"
[ -r /proc/$job/status ] && ! grep -q '^State:.*Z' /proc/$job/status ||
	flunk "the flash write ended before the unplug: $(cat /tmp/unplug.out)"
began=$(cut -d' ' -f1 /proc/uptime)
echo 0 >"$vhci/detach"
wait "$job"
status=$?
took=$(awk -v t0="$began" '{printf "%.2f", $1 - t0}' /proc/uptime)
gone_note=$(grep "the camera went away after" /tmp/unplug.out)
if [ $status = 1 ] && awk -v t="$took" 'BEGIN {exit !(t < 3)}' && [ -n "$gone_note" ]; then
	pass "unplugged during a flash write: exit 1 ${took}s after the detach, $gone_note"
else
	flunk "unplugged during a flash write: exit $status ${took}s after the detach: $(cat /tmp/unplug.out)"
fi
# The job's own failure reads as in-process when the simulated camera is unplugged mid-write.
expected=$("$tevra" --device sim:unplug=3000 flash write /tmp/image64k.bin --offset 0x10000 \
	--via firmware 2>&1 | tail -1)
[ "$(tail -1 /tmp/unplug.out)" = "$expected" ] && pass "the same failure as in-process" ||
	flunk "failure '$(tail -1 /tmp/unplug.out)', in-process '$expected'"
wait "$server" && pass "server exit 0 after the unplug" || flunk "server failed after the unplug"
wait_for 10 no_capture_node && pass "capture node gone" || flunk "capture node still there"

# A tray of four cameras through uvcvideo, each served by its own server with its own serial
# and state file: one command flashes and verifies all four while one of them is pulled out
# in the middle of its write (the request unplug=N counts, as in-process); each state file
# then holds exactly what the same job leaves in-process.
"$tevra" --quiet sim image /tmp/tray.bin --length 16384 --version 3
tray_unplug=1500 # of some 6650 requests: in the middle of the write
tray_servers=()
for i in 0 1 2 3; do
	rm -f /tmp/tray$i.state /tmp/tray$i-mirror.state
	fault=
	[ $i = 3 ] && fault=,unplug=$tray_unplug
	"$tevra" --device sim:state=/tmp/tray$i.state,serial=TRAY000$i$fault sim usbip --attach \
		--port $i 2>>/tmp/usbip.log &
	tray_servers+=($!)
done
tray_nodes() { [ "$("$tevra" --json list 2>/dev/null | grep -o '"serial":"TRAY000[0-3]","busPath":"[^"]*","node":"/dev/video[0-9]*"' | wc -l)" = 4 ]; }
if wait_for 30 tray_nodes; then
	pass "four cameras bound by uvcvideo, told apart by serial"
	for usb in /sys/bus/usb/drivers/uvcvideo/*:1.0; do
		echo on >"$(dirname "$(readlink -f "$usb")")/power/control"
	done
	began=$SECONDS
	"$tevra" --all --json flash write /tmp/tray.bin --verify --via firmware >/tmp/tray.out 2>/tmp/tray.err
	status=$?
	sed 's/^/  /' /tmp/tray.err
	summary=$(tail -1 /tmp/tray.out)
	if [ $status = 1 ] && echo "$summary" | grep -q '"cameras":4,"succeeded":3,"failed":\[{"camera":{[^}]*"serial":"TRAY0003"[^}]*},"exitCode":1,"error":"writing the flash at [^"]* may now be erased or half written'; then
		pass "tray: exit 1 after $((SECONDS - began))s, the pulled camera named: $summary"
	else
		flunk "tray: exit $status: $(cat /tmp/tray.out /tmp/tray.err)"
	fi
	for i in 0 1 2; do
		grep "\"serial\":\"TRAY000$i\"" /tmp/tray.out | grep -q '"exitCode":0,"error":null,.*"verified":true' &&
			pass "tray camera $i written and verified" || flunk "tray camera $i: $(grep "TRAY000$i" /tmp/tray.out | head -1)"
	done
else
	flunk "four cameras: $("$tevra" list 2>&1 | grep -c serial) bound"
fi
for port in 0 1 2; do echo $port >"$vhci/detach" 2>/dev/null; done
for i in 0 1 2 3; do
	wait "${tray_servers[$i]}" || flunk "tray server $i failed"
done
for i in 0 1 2; do
	"$tevra" --device sim:state=/tmp/tray$i-mirror.state --quiet flash write /tmp/tray.bin \
		--verify --via firmware >/tmp/tray-mirror.out 2>&1
	cmp -s /tmp/tray$i.state /tmp/tray$i-mirror.state && pass "tray camera $i: its state file as in-process" ||
		flunk "tray camera $i state differs: $(diff /tmp/tray$i.state /tmp/tray$i-mirror.state | head -4)"
done
# The pulled camera holds exactly what the same job leaves in-process when the camera goes
# at one request. Which one differs by a few: the camera counts the requests it gets, and
# uvcvideo carries the library's requests otherwise than the in-process camera takes them
# (one does not fit through the driver and is never sent).
cut=
for ((at = tray_unplug; at <= tray_unplug + 32; at++)); do
	rm -f /tmp/tray3-mirror.state
	"$tevra" --device sim:state=/tmp/tray3-mirror.state,unplug=$at --quiet flash write \
		/tmp/tray.bin --verify --via firmware >/tmp/tray-mirror.out 2>&1
	if cmp -s /tmp/tray3.state /tmp/tray3-mirror.state; then
		cut=$at
		break
	fi
done
[ -n "$cut" ] && pass "tray camera 3: its state file as in-process with the camera gone at request $cut" ||
	flunk "tray camera 3: no in-process cut at requests $tray_unplug-$((tray_unplug + 32)) leaves its state: $(diff /tmp/tray3.state /tmp/tray3-mirror.state | head -4)"

# Network mode, with the kernel's own usbip tool over the guest's loopback.
ip link set lo up || flunk "ip link set lo up failed: the network cases need iproute2's ip (scripts/setup.sh)"
"$tevra" --device sim:state=/tmp/net.state sim usbip --listen 127.0.0.1:3240 \
	>/tmp/listen.out 2>>/tmp/usbip.log &
server=$!
listening() { grep -q "listening on" /tmp/listen.out; }
wait_for 10 listening || flunk "the server did not listen"
usbip list -r 127.0.0.1 2>&1 | grep -q "1-1: .*(1209:0001)" && pass "usbip list shows the camera" ||
	flunk "usbip list: $(usbip list -r 127.0.0.1 2>&1)"
if usbip attach -r 127.0.0.1 -b 1-1 && wait_for 30 bound; then
	pass "usbip attach: uvcvideo bound"
	node=$("$query" find 2>/dev/null)
	! usbip attach -r 127.0.0.1 -b 1-1 2>/dev/null && pass "a second attach is refused" ||
		flunk "a second attach succeeded"
	check "the first client still served" 0b00 "$query" "$node" $unit 3 get_len 2
	check "register write over the network" "" "$query" "$node" $unit 1 set_cur 4 45236600
	port=$(usbip port 2>/dev/null | sed -n 's/^Port \([0-9]*\):.*/\1/p' | head -1)
	usbip detach -p "${port:-0}" >/dev/null && wait_for 10 unbound && pass "usbip detach" ||
		flunk "usbip detach"
else
	flunk "usbip attach did not bind uvcvideo"
fi
kill -0 "$server" 2>/dev/null && pass "server still up after the detach" || flunk "server ended"
kill -TERM "$server"
wait "$server" && pass "server exit 0 on SIGTERM" || flunk "server failed on SIGTERM"
grep -q "^reg 0x2340 .*66" /tmp/net.state && pass "state file saved with the register" ||
	flunk "state file: $(grep ^reg /tmp/net.state 2>&1)"

say "---- server log"
sed 's/^/  /' /tmp/usbip.log
say "$failures failures"
exit $failures
