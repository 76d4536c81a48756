#!/usr/bin/env bash
# Configures and builds one of the builds (native, sanitize, win32, win64) or the fuzz targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-native}
# TEVRA_JOBS caps the parallel jobs where several builds share one machine.
jobs=${TEVRA_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=()
case "$kind" in
native) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
sanitize) args=(-DCMAKE_BUILD_TYPE=Debug -DTEVRA_SANITIZE=ON) ;;
win32) args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake") ;;
win64) args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake") ;;
fuzz) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRA_FUZZ=ON -DCMAKE_C_COMPILER=clang
	    -DCMAKE_CXX_COMPILER=clang++)
      targets=(--target exports_fuzz urb_session_fuzz) ;;
*) echo "usage: build.sh native|sanitize|win32|win64|fuzz" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$kind" -G Ninja "${args[@]}" >/dev/null
cmake --build "$root/build/$kind" -j "$jobs" "${targets[@]}"
