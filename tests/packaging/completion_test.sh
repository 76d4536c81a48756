#!/usr/bin/env bash
# Completes tevra command lines with the generated bash completion, in a scratch directory, and
# checks the candidates: commands, subcommands, options and their values, --device descriptions
# (the real cameras among them where fake_camera.sh makes one up) and files.
# Usage: completion_test.sh COMPLETION TEVRA WORK
set -uo pipefail
completion=$1 tevra=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
if [ "${COMPLETION_CAMERAS:-}" != 1 ]; then
	rm -rf "$work" && mkdir -p "$work/bin" "$work/files" || exit 1
	ln -s "$tevra" "$work/bin/tevra"
fi
cd "$work/files" || exit 1
export PATH=$work/bin:$PATH
touch image.bin cal.bin
# shellcheck disable=SC1090
source "$completion"
compopt() { :; } # only a completion that bash itself runs may set its options
failures=0

complete_line() {
	COMP_LINE=$1 COMP_POINT=${#1} COMPREPLY=()
	_tevra
	printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# LINE, then "=" and the exact candidates, or "+" and candidates that must be among them.
check() {
	local line=$1 kind=$2 wanted=$3 got
	got=$(complete_line "$line")
	if [ "$kind" = "=" ]; then
		[ "$got" = "$wanted" ] && return
	else
		local w missing=""
		for w in $wanted; do
			[[ " $got " == *" $w "* ]] || missing+=" $w"
		done
		[ -z "$missing" ] && return
	fi
	echo "FAILED: '$line' completes to '$got', wanted $kind '$wanted'"
	failures=$((failures + 1))
}

# Run again where the machine has one made-up camera: its forms of --device complete.
if [ "${COMPLETION_CAMERAS:-}" = 1 ]; then
	# Only inside fake_camera.sh's namespace, where /dev/video0 is its FIFO.
	[ -p /dev/video0 ] || { echo "FAILED: /dev/video0 is not the made-up camera's node"; exit 1; }
	check "tevra --device " = "/dev/video0 0 1-1 sim sim: usb:1209:000a usb:1209:000a:SN7"
	# bash replaces only what follows the last colon.
	check "tevra --device usb:" = "1209:000a 1209:000a:SN7"
	check "tevra --device=/dev/v" = "/dev/video0"
	check "tevra --device 0 --transport usb flash read x --via s" = "spi"
	HOME=$work check "~/bin/tevra --device /" = "/dev/video0"
	exit $((failures > 0))
fi
COMPLETION_CAMERAS=1 bash "$here/fake_camera.sh" "$work/fake" bash "$0" "$@" ||
	failures=$((failures + 1))

check "tevra " + "identify reg sensor flash sim"
check "tevra fl" = "flash"
check "tevra flash " + "id read write verify erase dump"
check "tevra flash w" = "write"
check "tevra --json --device sim:x reg " = "read write"
check "tevra flash write --" + "--no-verify --restore-protection --offset --no-preserve --via --device --json --version"
check "tevra flash write --re" = "--restore-protection"
# The file of --trace, the help command and its groups, the short options, and each option once.
check "tevra --trace ca" = "cal.bin"
check "tevra he" = "help"
check "tevra help fl" = "flash"
check "tevra help flash " + "id read write verify erase dump"
check "tevra help flash w" = "write"
check "tevra help flash write " = ""
check "tevra -d sim:pro" = "profile="
check "tevra -" + "-d -q -v -h --verbose"
for line in "tevra sim usbip --" "tevra flash protect --" "tevra -"; do
	got=$(complete_line "$line")
	twice=$(printf '%s\n' $got | sort | uniq -d | tr '\n' ' ')
	if [ -n "$twice" ]; then
		echo "FAILED: '$line' offers $twice more than once"
		failures=$((failures + 1))
	fi
done
check "tevra --device " + "sim sim:"
check "tevra --transport " = "usb uvcvideo"
check "tevra --transport u" = "usb uvcvideo"
check "tevra flash read x.bin --via " = "auto firmware spi"
check "tevra flash write --via f" = "firmware"
check "tevra sensor read 0x6C 0 --data-width " = "1 2"
check "tevra --device sim:" + "profile= flash= image= state= unplug="
check "tevra --device sim:pro" = "profile="
check "tevra --device=sim:st" = "state="
check "tevra --device sim:profile=TC200,fl" = "TC200,flash="
check "tevra --device sim:state=./ca" = "./cal.bin"
check "tevra --device sim:profile=" + "none TA100 TC200 TS100"
check "tevra --device sim:unplug=3,profile=TB200-" = "TB200-R2 TB200-R3"
check "tevra --device sim:flash=c22" = "c22010-64k c22013-512k c22210-64k"
check "tevra --device sim:flash=ca" = "cal.bin"
check "tevra --device sim flash write " = "cal.bin image.bin"
check "tevra flash write i" = "image.bin"
check "tevra flash write --offset " = ""
check "tevra sensor dump 0x6C 0 16 -o c" = "cal.bin"
check "tevra reg read " = ""

# Every command group and subcommand that --help lists completes.
while read -r group name; do
	got=$(complete_line "tevra ")
	[[ " $got " == *" $group "* ]] || { echo "FAILED: '$group' is not offered"; failures=$((failures + 1)); }
	if [[ -n $name && $name =~ ^[a-z] ]]; then
		got=$(complete_line "tevra $group ")
		[[ " $got " == *" $name "* ]] || { echo "FAILED: '$group $name' is not offered"; failures=$((failures + 1)); }
	fi
done < <("$tevra" --help | sed -n '/^commands:/,/^$/p' | grep -E '^  [a-z]' | sed -E 's/^  ([a-z][a-z0-9-]*)( ([a-z][a-z0-9-]*))?.*/\1 \3/')

[ "$failures" -eq 0 ] && echo "completion: all cases complete as expected"
exit $((failures > 0))
