#!/usr/bin/env bash
# Explores with the fuzzers for longer than the test run does, from a fresh
# random seed each time: scripts/fuzz.sh [SECONDS per fuzzer, default 600].
# The corpus grows in build-fuzz/explore-corpus; a finding is written to
# build-fuzz/ and, once mended, belongs in fuzz/regressions.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJY_FUZZ=ON -DJY_BUILD_TESTS=OFF -DJY_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$(nproc)" --target song_file_fuzzer song_use_fuzzer song_file_seeds
mkdir -p build-fuzz/explore-corpus
build-fuzz/fuzz/song_file_seeds build-fuzz/explore-corpus
opts=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -dict=fuzz/song_file.dict -artifact_prefix=build-fuzz/)
build-fuzz/fuzz/song_file_fuzzer "${opts[@]}" build-fuzz/explore-corpus fuzz/regressions
build-fuzz/fuzz/song_use_fuzzer "${opts[@]}" build-fuzz/explore-corpus fuzz/regressions
