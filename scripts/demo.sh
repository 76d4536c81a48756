#!/usr/bin/env bash
# Installs what is missing, builds the tool and re-flashes a simulated camera with it: identify
# the camera, write a new firmware image with verify, and show what the flash now holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" native >/dev/null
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
