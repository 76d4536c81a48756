#!/usr/bin/env bash
# Builds and runs every test: native, under ASan+UBSan, and the Win32 build under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
status=0
for kind in native sanitize win32; do
	echo "== $kind"
	"$root/scripts/build.sh" "$kind"
	(cd "$root/build/$kind" && ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)") || status=1
done
exit $status
