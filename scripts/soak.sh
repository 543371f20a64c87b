#!/usr/bin/env bash
# soak.sh [MINUTES] [soak.py options...]: builds the tree into build/, then keeps the client
# connected for MINUTES minutes (default 10) to a served world with 50 moving robots and
# other users while it walks, and judges its memory, frame rate and view of the world
# (tools/soak/soak.py). The table goes to standard output and to soak-results.txt here.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
[ $# -gt 0 ] && shift
"$top/scripts/build.sh" "$top/build"
exec python3 "$top/tools/soak/soak.py" --minutes "$minutes" --moxzel "$top/build/moxzel" \
  --tool "$top/build/moxzel-tool" --source "$top" "$@"
