#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test everything: compilers,
# CMake, GoogleTest sources, the 32- and 64-bit Windows cross toolchains, 32-bit wine and wine64,
# QEMU with a static busybox for the tests through the real kernel driver, and the tools
# that build and check the packages. A user other than root installs with sudo;
# without sudo this stops with the list of packages and the command that installs them.
# It says first how much apt fetches, then shows apt's progress, package N of M; apt's whole
# output goes to build/setup.log and is shown when apt fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest binutils make
	  g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix wine wine32:i386 wine64
	  qemu-system-x86 busybox-static cpio kmod xz-utils zstd usbip iproute2
	  pkg-config libusb-1.0-0-dev git dpkg-dev file lintian man-db llvm lld)

missing=()
for p in "${packages[@]}"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
	exit 0
fi

# The 32-bit wine needs the i386 architecture added to dpkg first.
add_i386=0
for p in "${missing[@]}"; do
	case "$p" in *:i386) add_i386=1 ;; esac
done
if [ $add_i386 -eq 1 ] && dpkg --print-foreign-architectures | grep -qx i386; then
	add_i386=0
fi

# What to run as root, for a user who cannot.
how_to_install() {
	{
		echo "setup: these Debian packages are missing: ${missing[*]}"
		echo "setup: $1; install them as root with:"
		if [ $add_i386 -eq 1 ]; then
			echo "  dpkg --add-architecture i386"
		fi
		echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
	} >&2
	exit 1
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
	if ! command -v sudo >/dev/null 2>&1; then
		how_to_install "sudo is not installed"
	fi
	sudo=(sudo)
	echo "setup: installing with sudo: ${missing[*]}"
	# Any password is asked for here, before apt's output goes to the log.
	sudo -v || how_to_install "sudo refused"
else
	echo "setup: installing: ${missing[*]}"
fi

mkdir -p "$root/build"
log="$root/build/setup.log"
# Several builds may run this at once: wait for the package lock instead of failing.
lock=(-o DPkg::Lock::Timeout=600)
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}")
# progress TOTAL: a line of apt's fetching and of dpkg's setting up, package N of M, at most
# every two seconds and always the last; everything goes on into the log.
progress() {
	local total=$1 line words fetched=0 set_up=0 shown=-2 what last
	while IFS= read -r line; do
		printf '%s\n' "$line" >>"$log"
		read -ra words <<<"$line"
		case "$line" in
		# Get:N URL SUITE/COMPONENT ARCH PACKAGE VERSION [SIZE]
		Get:*) fetched=$((fetched + 1)) last=$fetched
		       what="fetching package $fetched of $total: ${words[4]:-}" ;;
		# Setting up PACKAGE (VERSION) ...
		"Setting up "*) set_up=$((set_up + 1)) last=$set_up
				what="setting up package $set_up of $total: ${words[2]:-}" ;;
		*) continue ;;
		esac
		if [ $((SECONDS - shown)) -ge 2 ] || [ "$last" = "$total" ]; then
			echo "setup: $what"
			shown=$SECONDS
		fi
	done
}
status=0
: >"$log"
{
	if [ $add_i386 -eq 1 ]; then
		"${sudo[@]}" dpkg --add-architecture i386
	fi
	"${sudo[@]}" apt-get "${lock[@]}" update -q
} >>"$log" 2>&1 || status=$?
if [ $status -eq 0 ]; then
	# What apt would do, from its own summary: how many packages, what it fetches and fills.
	plan=$("${apt[@]}" install --assume-no --no-install-recommends "${missing[@]}" 2>&1 || true)
	printf '%s\n' "$plan" >>"$log"
	total=$(printf '%s\n' "$plan" |
		sed -n 's/^\([0-9]*\) upgraded, \([0-9]*\) newly installed.*/\1 + \2/p')
	total=$((${total:-0}))
	size=$(printf '%s\n' "$plan" | sed -n 's/^Need to get \([^ ]* [^ ]*\).*/\1/p')
	disk=$(printf '%s\n' "$plan" | sed -n 's/^After this operation, \([^ ]* [^ ]*\).*/\1/p')
	echo "setup: apt installs $total packages: ${size:-? MB} to download, ${disk:-? MB} on disk"
	"${apt[@]}" install -y --no-install-recommends "${missing[@]}" 2>&1 |
		progress "$total" || status=$?
fi
if [ $status -ne 0 ]; then
	tail -n 40 "$log" >&2
	echo "setup: apt failed (exit $status); its whole output is in $log" >&2
	exit 1
fi
echo "setup: installed ${#missing[@]} packages (apt's output: $log)"
