#!/usr/bin/env bash
# Builds the program and starts it with the given arguments (paths as seen
# from the folder it is called in).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$root/build" -j "$(nproc)" --target jianyun
exec "$root/build/src/app/jianyun" "$@"
