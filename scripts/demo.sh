#!/usr/bin/env bash
# Installs what is missing, builds the tool and runs its main job on a simulated camera.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" native >/dev/null
tevra="$root/build/native/tools/tevra"
echo "\$ tevra reg read 0x101F"
"$tevra" reg read 0x101F
echo "\$ tevra reg write 0x2000 0x5A"
"$tevra" reg write 0x2000 0x5A
echo "\$ tevra identify"
"$tevra" identify
echo "\$ tevra flash id"
"$tevra" flash id
