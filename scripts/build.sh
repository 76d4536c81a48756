#!/usr/bin/env bash
# Configures and builds one of the builds (native, sanitize, win32, win64, release, clang) or the
# fuzz targets, with warnings as errors. release is what a packager builds: GCC, Release, CMake's
# default generator; clang the whole tree with clang.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-native}
# TEVRA_JOBS caps the parallel jobs where several builds share one machine.
jobs=${TEVRA_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=()
generator=(-G Ninja)
case "$kind" in
native) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
sanitize) args=(-DCMAKE_BUILD_TYPE=Debug -DTEVRA_SANITIZE=ON) ;;
win32) args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake") ;;
win64) args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake") ;;
# The extra trees build what their tests need: no benchmarks.
release) args=(-DCMAKE_BUILD_TYPE=Release -DTEVRA_BENCH=OFF)
	 generator=() ;;
clang) args=(-DCMAKE_BUILD_TYPE=Release -DTEVRA_BENCH=OFF -DCMAKE_C_COMPILER=clang
	     -DCMAKE_CXX_COMPILER=clang++) ;;
fuzz) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRA_FUZZ=ON -DCMAKE_C_COMPILER=clang
	    -DCMAKE_CXX_COMPILER=clang++)
      targets=(--target exports_fuzz urb_session_fuzz) ;;
*) echo "usage: build.sh native|sanitize|win32|win64|release|clang|fuzz" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$kind" "${generator[@]}" -DTEVRA_WERROR=ON "${args[@]}" >/dev/null
cmake --build "$root/build/$kind" -j "$jobs" "${targets[@]}"
