#!/bin/bash
# The tray benchmark in the VM (not a test): the same flash job on 1, 2 and 4 emulated
# cameras through uvcvideo, each served by its own `tevra sim usbip` on its own vhci-hcd
# port, all flashed by one `tevra --all`. Prints the wall time of each tray, each camera's own
# time, and the guest's CPU use meanwhile, to show where the time goes.
#   TEVRA_VM_SCRIPT=tests/vm/tray-bench.sh TEVRA_VM_CPUS=4 scripts/vm-test.sh
set -u
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
build=$2
tevra=$build/tools/tevra
vhci=/sys/devices/platform/vhci_hcd.0
length=${TEVRA_BENCH_LENGTH:-32768}
say() { echo "bench: $*"; }
# The guest's CPU ticks: busy (user, nice, system, irq, softirq) and all.
ticks() { awk '/^cpu / {busy = $2 + $3 + $4 + $7 + $8; print busy, busy + $5 + $6}' /proc/stat; }

"$tevra" --quiet sim image /tmp/bench.bin --length "$length" --version 7
say "guest: $(nproc) CPUs, kernel $(uname -r); the job: flash write of $length bytes via firmware, verified"
results=()
for count in 1 2 4; do
	servers=()
	for ((i = 0; i < count; i++)); do
		rm -f /tmp/bench$i.state
		"$tevra" --device sim:state=/tmp/bench$i.state,serial=BENCH$i sim usbip --attach --port $i \
			2>>/tmp/usbip.log &
		servers+=($!)
	done
	tries=0
	while [ "$("$tevra" --json list 2>/tmp/list.err | grep -o '"serial":"BENCH[0-9]*","busPath":"[^"]*","node":"/dev/video' | wc -l)" != $count ]; do
		tries=$((tries + 1))
		[ $tries -lt 300 ] || { say "only some of $count cameras came up"; break; }
		sleep 0.1
	done
	for usb in /sys/bus/usb/drivers/uvcvideo/*:1.0; do
		echo on >"$(dirname "$(readlink -f "$usb")")/power/control"
	done
	before=$(ticks)
	start=$(date +%s.%N)
	"$tevra" --all --json flash write /tmp/bench.bin --via firmware >/tmp/bench.out 2>/tmp/bench.err
	status=$?
	end=$(date +%s.%N)
	after=$(ticks)
	wall=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}')
	cpu=$(echo "$before $after" | awk '{b = $3 - $1; a = $4 - $2; printf "%.0f", a ? 100 * b / a : 0}')
	each=$(grep -o '"wallSeconds":[0-9.]*' /tmp/bench.out | head -n $count | cut -d: -f2 | tr '\n' ' ')
	say "cameras=$count exit=$status wall=${wall}s per-camera=[ ${each}] guest-cpu-busy=${cpu}%"
	results+=("$count $wall $cpu")
	for ((i = 0; i < count; i++)); do echo $i >"$vhci/detach" 2>/dev/null; done
	for server in "${servers[@]}"; do wait "$server"; done
	sleep 1
done
base=$(echo "${results[0]}" | cut -d' ' -f2)
say "table: cameras | wall s | x one camera | guest CPU busy"
for row in "${results[@]}"; do
	set -- $row
	say "$(awk -v n="$1" -v w="$2" -v b="$base" -v c="$3" 'BEGIN {printf "%d | %.2f | %.2f | %s%%", n, w, w / b, c}')"
done
echo VM_TESTS_RC=0
