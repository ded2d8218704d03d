#!/usr/bin/env bash
# Builds the program and starts it with the given arguments (paths as seen
# from the folder it is called in). The build is quiet: its output is shown
# (on standard error) only when it fails, so that standard output carries
# the program's own output alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$root/build" -j "$(nproc)" --target jianyun; } > "$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$root/build/src/app/jianyun" "$@"
