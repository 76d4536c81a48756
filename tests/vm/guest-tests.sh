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
# wait_for SECONDS TEST...: polls until the test holds.
wait_for() {
	local tries=$(($1 * 20))
	shift
	while ! "$@"; do
		tries=$((tries - 1))
		[ $tries -gt 0 ] || return 1
		sleep 0.05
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

# A request left unanswered: the driver waits 5 s, unlinks it and fails the ioctl.
attach sim:noanswer=0 || exit 1
began=$SECONDS
check "unanswered request" "errno ETIMEDOUT" "$query" "$node" $unit 1 get_cur 4
waited=$((SECONDS - began))
[ $waited -ge 4 ] && [ $waited -le 8 ] && pass "timed out after ${waited}s" || flunk "timed out after ${waited}s"
check "answers after the unlink" "" "$query" "$node" $unit 1 set_cur 4 452300ff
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

# Network mode, with the kernel's own usbip tool over the guest's loopback.
ip link set lo up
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
