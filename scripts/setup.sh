#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test everything: compilers,
# CMake, GoogleTest sources, the 32- and 64-bit Windows cross toolchains, 32-bit wine and wine64,
# and QEMU with a static busybox for the tests through the real kernel driver.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest binutils
	  g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix wine wine32:i386 wine64
	  qemu-system-x86 busybox-static cpio kmod xz-utils zstd usbip
	  pkg-config libusb-1.0-0-dev)

missing=()
for p in "${packages[@]}"; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
	exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
	sudo="sudo"
fi
echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
	$sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
# Several builds may run this at once: wait for the package lock instead of failing.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -q
$sudo apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
