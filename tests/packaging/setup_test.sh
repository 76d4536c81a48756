#!/usr/bin/env bash
# Runs scripts/setup.sh against stand-ins for id, dpkg, dpkg-query, apt-get and sudo: as root, as
# a user with and without sudo, with apt failing, and with nothing missing.
# Usage: setup_test.sh SETUP_SCRIPT WORK
set -uo pipefail
setup=$1 work=$2
rm -rf "$work" && mkdir -p "$work/repo/scripts" "$work/bin" || exit 1
cp "$setup" "$work/repo/scripts/setup.sh"
bin=$work/bin
for tool in dirname grep mkdir tail env cat sed; do
	ln -s "$(command -v $tool)" "$bin/$tool"
done
# The stand-ins record each call in $CALLS.
cat >"$bin/id" <<'STUB'
#!/bin/bash
echo "$FAKE_UID"
STUB
cat >"$bin/dpkg-query" <<'STUB'
#!/bin/bash
for p in $FAKE_INSTALLED; do [ "$p" = "${!#}" ] && { echo "install ok installed"; exit 0; }; done
exit 1
STUB
cat >"$bin/dpkg" <<'STUB'
#!/bin/bash
[ "$1" = --print-foreign-architectures ] && { echo "$FAKE_ARCHS"; exit 0; }
echo "dpkg $*" >>"$CALLS"
STUB
cat >"$bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
echo "apt says: Reading package lists... (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})"
case " $* " in
*" --assume-no "*)
	printf '%s\n' "1 upgraded, 2 newly installed, 0 to remove and 0 not upgraded." \
		"Need to get 656 MB of archives." \
		"After this operation, 3.4 GB of additional disk space will be used." "Abort."
	exit 1 ;;
*" -y "*)
	for p in one two three; do echo "Get:$p http://deb.example.org/debian bookworm/main amd64 $p 1.0 [1 kB]"; done
	for p in one two three; do echo "Setting up $p (1.0) ..."; done ;;
esac
exit "$FAKE_APT_STATUS"
STUB
cat >"$work/sudo" <<'STUB'
#!/bin/bash
echo "sudo $*" >>"$CALLS"
[ "$1" = -v ] && exit "$FAKE_SUDO_STATUS"
exec "$@"
STUB
chmod +x "$bin"/* "$work/sudo"
export CALLS=$work/calls
failures=0

# run NAME UID SUDO(yes|no) APT_STATUS INSTALLED ARCHS: runs setup.sh, leaving its exit code in
# $code, its output in $out and $err and the stand-ins' calls in $calls.
run() {
	name=$1
	: >"$CALLS"
	rm -f "$bin/sudo"
	[ "$3" = no ] || ln -s "$work/sudo" "$bin/sudo"
	FAKE_SUDO_STATUS=0
	[ "$3" = refuses ] && FAKE_SUDO_STATUS=1
	FAKE_UID=$2 FAKE_APT_STATUS=$4 FAKE_INSTALLED=$5 FAKE_ARCHS=$6 FAKE_SUDO_STATUS=$FAKE_SUDO_STATUS \
		PATH=$bin "$BASH" "$work/repo/scripts/setup.sh" >"$work/out" 2>"$work/err"
	code=$?
	out=$(cat "$work/out") err=$(cat "$work/err") calls=$(cat "$CALLS")
}

expect() {
	if ! eval "$2"; then
		echo "FAILED: $name: $1"
		echo "  exit $code; stdout: $out"
		echo "  stderr: $err"
		echo "  calls: $calls"
		failures=$((failures + 1))
	fi
}

all=$(sed -n '/^packages=(/,/)/p' "$setup" | tr -d '()' | sed 's/packages=//' | tr '\n\t' '  ')
all_but_wine32=$(echo "$all" | sed 's/wine32:i386//')

run "nothing missing" 1000 no 0 "$all" ""
expect "exits 0 without a word or a call" '[ $code -eq 0 ] && [ -z "$out$err$calls" ]'

run "root" 0 no 0 "$all_but_wine32" ""
expect "adds i386 and installs the one missing package with apt, no sudo" \
	'[ $code -eq 0 ] && [[ $calls == "dpkg --add-architecture i386"$'"'\n'"'"apt-get "*update*$'"'\n'"'"apt-get "*"install -y"*" wine32:i386" ]]'
expect "says what apt fetches first, then each step's last package of 3" \
	'[[ $out == *"apt installs 3 packages: 656 MB to download, 3.4 GB on disk"*"fetching package 3 of 3"*"setting up package 3 of 3: three"* ]]'
expect "keeps apt's output in build/setup.log" \
	'[[ $out != *"apt says"* && $err != *"apt says"* ]] && grep -q "DEBIAN_FRONTEND=noninteractive" "$work/repo/build/setup.log"'

run "user with sudo" 1000 yes 0 "$all_but_wine32" "i386"
expect "asks sudo first, then installs through it" \
	'[ $code -eq 0 ] && [[ $calls == "sudo -v"$'"'\n'"'"sudo apt-get "*update*"sudo env DEBIAN_FRONTEND=noninteractive apt-get "*" wine32:i386"* ]] && [[ $calls != *"dpkg --add"* ]]'

for case in "no:sudo is not installed" "refuses:sudo refused"; do
	run "user, sudo ${case%%:*}" 1000 "${case%%:*}" 0 "cmake" ""
	expect "stops with the packages and the commands to run as root" \
		'[ $code -eq 1 ] && [[ $err == *"missing: ninja-build g++"*"${case#*:}"*"dpkg --add-architecture i386"*"apt-get install -y --no-install-recommends ninja-build g++"* ]] && [[ $calls != *apt-get* ]]'
done

run "apt fails" 0 no 100 "$all_but_wine32" "i386"
expect "exits 1 and shows apt's output" \
	'[ $code -eq 1 ] && [[ $err == *"apt says"*"apt failed (exit 100)"* ]]'

[ "$failures" -eq 0 ] && echo "setup: every case behaves"
exit $((failures > 0))
