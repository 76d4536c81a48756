#!/usr/bin/env bash
# Runs a Windows program under wine with the prefix of its build inside the build tree:
# build/win32/wineprefix (32-bit wine) or build/win64/wineprefix (wine64). The build is
# given as --build win32|win64 or read from the program's PE header.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=""
if [ "${1:-}" = --build ]; then
	build=$2
	shift 2
elif [ -f "${1:-}" ]; then
	# The PE header's offset is at 0x3C; its machine field follows the 4-byte signature.
	pe=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ' || true)
	if [ -n "$pe" ]; then
		machine=$(od -An -t x2 -j $((pe + 4)) -N 2 "$1" 2>/dev/null | tr -d ' ' || true)
		[ "$machine" = 8664 ] && build=win64
	fi
fi
build=${build:-win32}
case "$build" in
win32) loader=/usr/lib/wine/wine ;;
win64) loader=/usr/lib/wine/wine64 ;;
*) echo "wine-run.sh: unknown build '$build'" >&2; exit 2 ;;
esac
export WINEPREFIX=${WINEPREFIX:-$here/build/$build/wineprefix}
export WINEARCH=$build
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINELOADER=$loader
mkdir -p "$WINEPREFIX"
exec "$loader" "$@"
