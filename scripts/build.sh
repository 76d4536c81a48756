#!/usr/bin/env bash
# Configures and builds one of the three builds: native, sanitize or win32.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-native}
jobs=$(nproc 2>/dev/null || echo 2)
case "$kind" in
native) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
sanitize) args=(-DCMAKE_BUILD_TYPE=Debug -DTEVRA_SANITIZE=ON) ;;
win32) args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake") ;;
*) echo "usage: build.sh native|sanitize|win32" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$kind" -G Ninja "${args[@]}" >/dev/null
cmake --build "$root/build/$kind" -j "$jobs"
