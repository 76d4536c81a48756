#!/usr/bin/env bash
# fake_camera.sh WORK COMMAND...: runs COMMAND in a private mount namespace whose /sys/class and
# /dev are made up under WORK: one USB video-class camera with our extension unit, capture
# node /dev/video0, which is a FIFO (and /dev/null, /dev/fd). So a program may look for cameras and open one without
# reaching any of this machine's devices. Needs no root (tests/private_mounts.sh).
set -euo pipefail
work=$1
shift
rm -rf "$work"
device=$work/devices/pci0000:00/usb1/1-1
interface=$device/1-1:1.0
mkdir -p "$interface" "$work/class/video4linux/video0" "$work/dev"
printf '1209\n' >"$device/idVendor"
printf '000a\n' >"$device/idProduct"
printf 'Made-up Camera\n' >"$device/product"
printf '1\n' >"$device/busnum"
printf '2\n' >"$device/devnum"
printf 'SN7\n' >"$device/serial"
printf '00\n' >"$interface/bInterfaceNumber"
printf '0\n' >"$work/class/video4linux/video0/index"
ln -s "$interface" "$work/class/video4linux/video0/device"
# The configuration's descriptors: VideoControl interface 0 with camera terminal 1, extension
# unit 3 (our GUID, selectors 1, 3 and 4) fed by it, output terminal 4.
descriptors=(
	'\x09\x02\x00\x00\x02\x01\x00\x80\x32'
	'\x09\x04\x00\x00\x00\x0e\x01\x00\x00'
	'\x0d\x24\x01\x10\x01\x00\x00\x00\x00\x00\x00\x01\x01'
	'\x12\x24\x02\x01\x01\x02\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00'
	'\x1a\x24\x06\x03\x70\x33\xf0\x28\x11\x63\x2e\x4a\xba\x2c\x68\x90\xeb\x33\x40\x16'
	'\x04\x01\x01\x01\x0d\x00'
	'\x09\x24\x03\x04\x01\x01\x00\x03\x00'
)
printf '%b' "${descriptors[@]}" >"$device/descriptors"
mkfifo "$work/dev/video0"
# What shells take for granted in /dev: a null device (the machine's, bound onto our own
# path) and the process's descriptors.
: >"$work/dev/null"
ln -s /proc/self/fd "$work/dev/fd"

# The command starts only where /dev/video0 is the made-up FIFO, never a machine's capture node.
exec bash "$(dirname "$0")/../private_mounts.sh" /dev/null="$work/dev/null" \
	"$work/class=/sys/class" "$work/dev=/dev" -- bash -c \
	'{ [ -p /dev/video0 ] || { echo "fake_camera.sh: /dev/video0 is not the made-up node" >&2; exit 1; }; } &&
	exec "$@"' fake_camera "$@"
