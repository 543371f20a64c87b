#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine and starts the client on the shipped data/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
export MOXZEL_DIR="${MOXZEL_DIR:-$top/data}"
exec "$top/build/moxzel" "$@"
