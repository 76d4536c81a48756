#!/usr/bin/env bash
# Installs what is missing, builds the tool and re-flashes a simulated camera with it: identify
# the camera, write a new firmware image with verify, and show what the flash now holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
echo "demo: checking the Debian packages the build needs"
"$root/scripts/setup.sh"

# The build's output goes to a log, shown only when it fails; its progress is shown instead, on
# one line on a terminal, every quarter otherwise.
mkdir -p "$root/build"
log="$root/build/demo-build.log"
echo "demo: building tevra in build/native (a minute or two the first time; log: $log)"
progress() {
	local line done total next=25
	while IFS= read -r line; do
		[[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
		done=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
		if [ -t 1 ]; then
			printf '\rdemo: build step %s of %s' "$done" "$total"
		elif [ $((done * 100)) -ge $((next * total)) ] && [ "$next" -lt 100 ]; then
			echo "demo: building, step $done of $total"
			next=$((done * 100 / total / 25 * 25 + 25))
		fi
	done
	if [ -t 1 ]; then
		printf '\r\033[K'
	fi
}
set +e
"$root/scripts/build.sh" native 2>&1 | tee "$log" | progress
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
	tail -n 40 "$log" >&2
	echo "demo: the build failed (exit $status); its whole output is in $log" >&2
	exit 1
fi
echo "demo: built; re-flashing a simulated camera in build/native/demo"
echo

work="$root/build/native/demo"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
tevra="$root/build/native/tools/tevra"
# One camera across the commands: its flash and sensor live in camera.state.
camera=sim:state=./camera.state

run() {
	echo "\$ tevra $*"
	"$tevra" "$@"
	echo
}
run --device $camera identify
run --device $camera flash dump --length 0x10
run sim image firmware-1.1.bin --version 0x00010001 --length 0xC000
run --device $camera flash write firmware-1.1.bin --verify
run --device $camera flash dump --length 0x10
run --device $camera flash verify firmware-1.1.bin
