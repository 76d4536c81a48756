#!/usr/bin/env bash
# The simulated camera through the real Linux kernel: boots Debian's own kernel in QEMU with a
# busybox initramfs; the guest attaches `tevra sim usbip` to vhci-hcd and runs
# tests/vm/guest-tests.sh against the camera through uvcvideo.
#
#   scripts/vm-test.sh [BUILD]     BUILD: the build whose tevra runs in the guest (build/native)
#   TEVRA_VM_KERNEL=6.1|6.12       Debian 12's kernel, or the 6.12 of linux-image-6.12-amd64
#   TEVRA_VM_TIMEOUT=SECONDS       the VM's wall-clock bound (360)
#   TEVRA_VM_SCRIPT=FILE           run FILE in the guest instead of tests/vm/guest-tests.sh
#   TEVRA_VM_CPUS=N                the guest's CPUs (1), e.g. for tests/vm/tray-bench.sh
#
# The guest mounts the host's root read-only over 9p and runs the ordinary build outputs in
# a chroot of it: no static builds, and the guest tests the very binaries the host tests.
# The kernel package is fetched with apt-get download into build/vm and only unpacked there:
# nothing is installed on the host and no module is loaded on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd)
kernel=${TEVRA_VM_KERNEL:-6.1}
timeout=${TEVRA_VM_TIMEOUT:-360}
cpus=${TEVRA_VM_CPUS:-1}
cache=$root/build/vm
script=$(realpath "${TEVRA_VM_SCRIPT:-$root/tests/vm/guest-tests.sh}")
start=$SECONDS
step() { printf '== vm [%3ss] %s\n' "$((SECONDS - start))" "$*"; }
fail() {
	echo "vm-test: $*" >&2
	exit 1
}

# The modules the guest loads; their dependencies are found with modinfo.
wanted=(vhci-hcd uvcvideo virtio_pci 9pnet_virtio 9p)

step "tools"
# modinfo lives in /usr/sbin, which a normal user's PATH leaves out; the guest runs the host's
# ip (iproute2) and usbip.
PATH=$PATH:/usr/sbin:/sbin
for tool in qemu-system-x86_64 modinfo cpio gzip dpkg-deb apt-get ip usbip; do
	command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
done
busybox=/bin/busybox
[ -x "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 || fail "$busybox is not the static busybox (busybox-static)"
for binary in "$build/tools/tevra" "$build/tests/uvc_query"; do
	[ -x "$binary" ] || fail "$binary is missing: build $build first"
done

step "kernel package"
case "$kernel" in
6.1) meta=linux-image-amd64 ;;
6.12) meta=linux-image-6.12-amd64 ;;
*) fail "TEVRA_VM_KERNEL must be 6.1 or 6.12" ;;
esac
package() { apt-cache depends "$meta" 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}'; }
pkg=$(package)
if [ -z "$pkg" ]; then
	apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
	pkg=$(package)
fi
[ -n "$pkg" ] || fail "apt knows no kernel package behind $meta"
tree=$cache/$pkg
if [ ! -f "$tree/.complete" ]; then
	rm -rf "$tree" "$cache/download"
	mkdir -p "$tree" "$cache/download"
	(cd "$cache/download" && apt-get download -q -o APT::Sandbox::User=root "$pkg") || fail "apt-get download $pkg failed"
	# Only the kernel and the module trees the guest can need; patterns of modules that a
	# kernel builds in match nothing, which tar reports and which is fine.
	dpkg-deb --fsys-tarfile "$cache/download/$pkg"_*.deb | tar -x -C "$tree" --wildcards \
		'./boot/*' './lib/modules/*/modules.*' './lib/modules/*/kernel/drivers/usb/*' \
		'./lib/modules/*/kernel/drivers/media/*' './lib/modules/*/kernel/drivers/virtio/*' \
		'./lib/modules/*/kernel/net/9p/*' './lib/modules/*/kernel/fs/9p/*' \
		'./lib/modules/*/kernel/fs/netfs/*' './lib/modules/*/kernel/fs/fscache/*' 2>/dev/null || true
	ls "$tree"/boot/vmlinuz-* >/dev/null 2>&1 || fail "$pkg holds no kernel"
	rm -rf "$cache/download"
	touch "$tree/.complete"
fi
version=$(ls "$tree/lib/modules")
moddir=$tree/lib/modules/$version
vmlinuz=$tree/boot/vmlinuz-$version

# Under software emulation the bzImage's own decompressor takes seconds; QEMU boots the ELF
# vmlinux inside it directly through its PVH entry point.
vmlinux=$tree/vmlinux
if [ ! -s "$vmlinux" ]; then
	for format in 'fd377a585a00:xz -dc' '28b52ffd:zstd -dcq' '1f8b08:gzip -dcq'; do
		magic=$(echo "${format%%:*}" | sed 's/../\\x&/g')
		offset=$(LC_ALL=C grep -obUaP "$magic" "$vmlinuz" | head -1 | cut -d: -f1 || true)
		[ -n "$offset" ] || continue
		tail -c +$((offset + 1)) "$vmlinuz" | ${format#*:} >"$vmlinux.part" 2>/dev/null || true
		if [ "$(head -c 4 "$vmlinux.part" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
			mv "$vmlinux.part" "$vmlinux"
			break
		fi
		rm -f "$vmlinux.part"
	done
fi
boot=$vmlinux
[ -s "$boot" ] || boot=$vmlinuz
step "kernel $version, booting $(basename "$boot")"

step "initramfs"
order=()
module_file() { # the module file of a name, with - and _ taken as one
	local pattern
	pattern=$(echo "$1" | sed 's/[-_]/[-_]/g')
	find "$moddir/kernel" -regextype posix-extended -regex ".*/$pattern\\.ko(\\.xz|\\.zst)?" | head -1
}
add_module() {
	local name=$1 file dep
	for done_name in "${order[@]}"; do [ "$done_name" = "$name" ] && return; done
	file=$(module_file "$name")
	if [ -z "$file" ]; then
		grep -qE "/$(echo "$name" | sed 's/[-_]/[-_]/g')\\.ko" "$moddir/modules.builtin" ||
			fail "module $name is neither in $pkg nor built into its kernel"
		return
	fi
	for dep in $(modinfo -F depends "$file" | tr ',' ' '); do add_module "$dep"; done
	order+=("$name")
	files[$name]=$file
}
declare -A files
for name in "${wanted[@]}"; do add_module "$name"; done
ramfs=$cache/initramfs-$kernel
rm -rf "$ramfs"
mkdir -p "$ramfs"/{bin,dev,proc,sys,tmp,lib/modules}
cp "$busybox" "$ramfs/bin/busybox"
cp "$root/tests/vm/init" "$ramfs/init"
chmod +x "$ramfs/init"
: >"$ramfs/modules.order"
for name in "${order[@]}"; do
	file=${files[$name]}
	case "$file" in
	*.xz) xz -dc "$file" >"$ramfs/lib/modules/$name.ko" ;;
	*.zst) zstd -dcq "$file" >"$ramfs/lib/modules/$name.ko" ;;
	*) cp "$file" "$ramfs/lib/modules/$name.ko" ;;
	esac
	echo "$name.ko" >>"$ramfs/modules.order"
done
(cd "$ramfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$cache/initramfs-$kernel.cpio.gz"
step "initramfs with ${#order[@]} modules: ${order[*]}"

# no_timer_check: the kernel's boot test of the timer interrupt counts ticks over a busy loop;
# under software emulation on a loaded host too few arrive and it panics ("IO-APIC + timer
# doesn't work!").
# One CPU by default: each request hands over from the tool to vhci-hcd's threads to the server and back,
# and under software emulation those hand-overs cost far less on one CPU than across two.
qemu_run() { # ACCEL SECONDS APPEND: the VM's console on stdout
	local accel=$1 seconds=$2 append=$3 cpu=max
	[ "$accel" = kvm ] && cpu=host
	timeout --kill-after=5 "$seconds" qemu-system-x86_64 -machine "q35,accel=$accel" -cpu "$cpu" \
		-m 512 -smp "$cpus" -kernel "$boot" -initrd "$cache/initramfs-$kernel.cpio.gz" \
		-append "console=ttyS0 quiet loglevel=3 panic=-1 no_timer_check rdinit=/init $append" \
		-virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
		-display none -monitor none -serial stdio -no-reboot -nodefaults </dev/null 2>&1
}

# KVM only where a guest really boots with it (some nested set-ups hang a stock kernel):
# a probe guest tries once per build tree, and its answer is kept in build/vm/accel.
if [ ! -s "$cache/accel" ]; then
	accel=tcg
	if [ -r /dev/kvm ] && [ -w /dev/kvm ] && qemu_run kvm 10 tevra.probe=1 | grep -q VM_BOOTED; then
		accel=kvm
	fi
	echo "$accel" >"$cache/accel"
fi
accel=$(cat "$cache/accel")
step "booting under $accel (bound ${timeout}s)"
log=$cache/console-$kernel.log
set +e
qemu_run "$accel" "$timeout" "tevra.root=$root tevra.build=$build tevra.script=$script" | tee "$log" | sed -u 's/^/  | /'
set -e
rc=$(sed -n 's/.*VM_TESTS_RC=\([0-9]*\).*/\1/p' "$log" | tail -1)
[ -n "$rc" ] || fail "the VM ended without a result (time bound ${timeout}s; console in $log)"
step "guest tests exit $rc"
exit "$rc"
