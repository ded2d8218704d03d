#!/usr/bin/env bash
# Builds the program and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target jianyun
exec build/src/app/jianyun "$@"
