#!/usr/bin/env bash
# Builds and runs every test: native, under ASan+UBSan, the 32- and 64-bit Windows builds
# under wine, then short runs of the fuzz targets (the exports, the USB/IP session), then the
# simulated camera through the real Linux driver in a VM.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
status=0
for kind in native sanitize win32 win64; do
	echo "== $kind"
	"$root/scripts/build.sh" "$kind"
	if [ "$kind" = win32 ] || [ "$kind" = win64 ]; then
		# Make the wine prefix once, before parallel tests race to create it and print
		# its first-start messages into their output.
		"$root/scripts/wine-run.sh" --build "$kind" wineboot --init >/dev/null 2>&1 || true
		WINEPREFIX=$root/build/$kind/wineprefix wineserver -w || true
	fi
	(cd "$root/build/$kind" && ctest --output-on-failure -j "${TEVRA_JOBS:-$(nproc 2>/dev/null || echo 2)}") || status=1
done
echo "== fuzz"
"$root/scripts/build.sh" fuzz
"$root/scripts/fuzz.sh" 50 || status=1
# Debian 12's kernel and the 6.12 of its backports: they report short answers differently.
for kernel in 6.1 6.12; do
	echo "== vm $kernel"
	TEVRA_VM_KERNEL=$kernel "$root/scripts/vm-test.sh" "$root/build/native" || status=1
done
exit $status
