#!/usr/bin/env bash
# Checks the include order, builds the project and runs every test: in a
# normal build; the Debian package installed and used; the song file
# reader, the use of opened songs and the MusicXML importer, under the
# fuzzers for a fixed number
# of runs; the threaded tests (playback, audio clock) under ThreadSanitizer;
# and every test under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# Each folder of src/ includes only folders below it.
python3 scripts/check_includes.py

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The Debian package: built, installed with what it depends on, used from
# the installed copy, and removed again.
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
rm -f build/jianyun_*.deb
(cd build && cpack -G DEB)
deb=$(echo build/jianyun_*_*.deb)
$SUDO apt-get install -y -o DPkg::Lock::Timeout=300 "./$deb"
trap '$SUDO apt-get remove -y -o DPkg::Lock::Timeout=300 jianyun' EXIT
installed=$(dpkg -L jianyun | grep '/bin/jianyun$')
"$installed" --version
out=$(mktemp -d)
"$installed" -o "$out/小星星.mid" examples/xiaoxingxing.MUS
"$installed" -o "$out/小星星.pdf" examples/xiaoxingxing.MUS
test -s "$out/小星星.mid"
test -s "$out/小星星.pdf"
rm -rf "$out"
appstreamcli validate --no-net /usr/share/metainfo/org.jianyun.jianyun.metainfo.xml
desktop-file-validate /usr/share/applications/jianyun.desktop
grep -qx 'application/x-jianyun-song' /usr/share/mime/types
$SUDO apt-get remove -y -o DPkg::Lock::Timeout=300 jianyun
trap - EXIT

# The song file reader, and the use of opened songs, under the fuzzers, from
# seeds written by the real writer and the inputs that once failed. The runs
# are fixed (seed, count, hash seed, addresses) rather than timed, so they do
# not depend on the machine's speed; scripts/fuzz.sh explores further. A
# crash or a broken check stops the script.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJY_FUZZ=ON -DJY_BUILD_TESTS=OFF -DJY_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target song_file_fuzzer song_use_fuzzer song_file_seeds musicxml_import_fuzzer
# Each fuzzer starts from its own copy of the seeds, so that what one finds
# does not change the other's course.
for corpus in song-corpus use-corpus; do
  rm -rf "build-fuzz/$corpus"
  mkdir -p "build-fuzz/$corpus"
  build-fuzz/fuzz/song_file_seeds "build-fuzz/$corpus"
done
fuzz_opts=(-seed=1 -timeout=20 -rss_limit_mb=2048 -dict=fuzz/song_file.dict -artifact_prefix=build-fuzz/)
# Qt's hash seed and the addresses it hashes would steer the fuzzers
# differently on every run: both are fixed.
fixed=(env QT_HASH_SEED=0 setarch "$(uname -m)" -R)
"${fixed[@]}" build-fuzz/fuzz/song_file_fuzzer "${fuzz_opts[@]}" -runs=400000 build-fuzz/song-corpus fuzz/regressions
# Opened songs walked, exported, drawn, written into and arranged; the layout must hold.
"${fixed[@]}" build-fuzz/fuzz/song_use_fuzzer "${fuzz_opts[@]}" -runs=60000 build-fuzz/use-corpus fuzz/regressions
# MusicXML scores and .mxl archives opened into a song; refusals leave it untouched.
rm -rf build-fuzz/musicxml-corpus
mkdir -p build-fuzz/musicxml-corpus
cp fuzz/musicxml_seeds/* build-fuzz/musicxml-corpus/
"${fixed[@]}" build-fuzz/fuzz/musicxml_import_fuzzer -seed=1 -timeout=20 -rss_limit_mb=2048 -dict=fuzz/musicxml.dict \
  -artifact_prefix=build-fuzz/ -runs=100000 build-fuzz/musicxml-corpus

# The tests that run a play thread, under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJY_TSAN=ON -DJY_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target play_tests audio_tests edit_history_thread_tests
export TSAN_OPTIONS=halt_on_error=1
build-tsan/tests/play/play_tests
build-tsan/tests/play/audio/audio_tests
build-tsan/tests/edit/edit_history_thread_tests
unset TSAN_OPTIONS

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJY_SANITIZE=ON -DJY_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
