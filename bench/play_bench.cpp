// MIDI export of a long song: melody, chords with patterns and percussion.
#include "model/note_codes.h"
#include "model/song.h"
#include "play/player.h"

#include "long_song.h"

#include <benchmark/benchmark.h>
#include <QByteArray>
#include <cstdlib>
#include <memory>

namespace {

using namespace jy;

std::unique_ptr<Song> makeLongSong()
{
    return bench::makeArrangedSong(1000);
}

// Render steps of a file: the sum of its delta times.
long renderSteps(const QByteArray& file)
{
    long steps = 0;
    // 22 skips the 14-byte MThd header and the 8-byte MTrk chunk header of a standard MIDI file,
    // so i starts at the first event of a single track; each delta time is read as one byte.
    int i = 22;
    while (i < file.size()) {
        steps += static_cast<unsigned char>(file[i++]);
        const int status = static_cast<unsigned char>(file[i++]);
        // Meta event: step over its type byte, then over its one-byte length plus that many data
        // bytes; for end of track FF 2F 00, i moves past 2F, then by 0 + 1.
        if (status == 255) {
            ++i;
            i += static_cast<unsigned char>(file[i]) + 1;
        } else {
            // Program change carries one data byte; every other status is counted here as two.
            i += (status & 0xF0) == 0xC0 ? 1 : 2;
        }
    }
    return steps;
}

void exportLongSong(benchmark::State& state)
{
    auto song = makeLongSong();
    Player player(*song, nullptr);
    // One render outside the loop gives the step and byte counters, so the timed loop holds only
    // renderMidi.
    const QByteArray first = player.renderMidi();
    const long steps = renderSteps(first);
    for (auto _ : state) {
        QByteArray file = player.renderMidi();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["render_steps"] = static_cast<double>(steps);
    // kIsIterationInvariantRate multiplies the steps by the iteration count and divides by elapsed
    // time, giving steps per second.
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_bytes"] = static_cast<double>(first.size());
}
BENCHMARK(exportLongSong)->Unit(benchmark::kMillisecond);

} // namespace
