// MIDI export of a long song: melody, chords with patterns and percussion.
#include "model/note_codes.h"
#include "model/song.h"
#include "play/player.h"

#include <benchmark/benchmark.h>
#include <QByteArray>
#include <cstdlib>
#include <memory>

namespace {

using namespace jy;

// 1000 measures of 4/4: quarter notes on lines 1 and 2, a chord with an
// accompaniment pattern in every measure, a percussion pattern on line 3.
std::unique_ptr<Song> makeLongSong()
{
    auto song = std::make_unique<Song>();
    song->line(2).shuxing = kind::melody();
    song->line(3).shuxing = kind::percussion();
    for (int m = 0; m < 1000; ++m) {
        if (song->line(1).writeYin(song->GequInfo.EndCOL, 0, 0))
            std::abort();
    }
    static constexpr int kChords[] = {96, 192, 226, 36};
    static constexpr int kPatterns[] = {2, 3, 10, 6};
    static constexpr int kDrums[] = {5, 17, 30, 2};
    int measure = 0;
    for (int c = 1; c < song->GequInfo.EndCOL; ++c) {
        if (song->NoteGrid.note(1, c) == kBarLine) {
            ++measure;
            continue;
        }
        if (song->NoteGrid.note(1, c) != kRest)
            continue;
        song->NoteGrid.setNote(1, c, static_cast<std::uint8_t>(kDegree1 + c % 7));
        song->NoteGrid.setCell(2, c, static_cast<std::uint8_t>(kDegree1 + (c + 3) % 7), 0x90);  // one octave down
        if (song->NoteGrid.note(1, c - 1) == kBarLine) {
            song->NoteGrid.setCell(0, c, kChords[measure % 4], kPatterns[measure % 4]);
            song->NoteGrid.setAttr(3, c, kDrums[measure % 4]);
        }
    }
    return song;
}

// Render steps of a file: the sum of its delta times.
long renderSteps(const QByteArray& file)
{
    long steps = 0;
    int i = 22;
    while (i < file.size()) {
        steps += static_cast<unsigned char>(file[i++]);
        const int status = static_cast<unsigned char>(file[i++]);
        if (status == 255) {
            ++i;
            i += static_cast<unsigned char>(file[i]) + 1;
        } else {
            i += (status & 0xF0) == 0xC0 ? 1 : 2;
        }
    }
    return steps;
}

void exportLongSong(benchmark::State& state)
{
    auto song = makeLongSong();
    Player player(*song, nullptr);
    const QByteArray first = player.renderMidi();
    const long steps = renderSteps(first);
    for (auto _ : state) {
        QByteArray file = player.renderMidi();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["render_steps"] = static_cast<double>(steps);
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_bytes"] = static_cast<double>(first.size());
}
BENCHMARK(exportLongSong)->Unit(benchmark::kMillisecond);

} // namespace
