// Automatic chords of a 1000-measure song: the smart chords against the
// one-chord-per-measure harmoniser, on the same song.
#include "arrange/auto_chords.h"
#include "arrange/smart_chords.h"
#include "model/note_codes.h"
#include "model/song.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

using namespace jy;

// `measures` measures of 4/4 quarter notes on line 1: 小星星 over and over.
std::unique_ptr<Song> makeTuneSong(int measures)
{
    auto song = std::make_unique<Song>();
    for (int m = 0; m < measures; ++m) {
        if (song->line(1).writeYin(song->GequInfo.EndCOL, 0, 0))
            std::abort();
    }
    static constexpr char kTune[] = "1155665544332211554433225544332211556655443322111";
    std::size_t next = 0;
    for (int c = 1; c < song->GequInfo.EndCOL; ++c) {
        if (song->NoteGrid.note(1, c) == kRest)
            song->NoteGrid.setNote(1, c, static_cast<std::uint8_t>(kDegree1 + kTune[next++ % (sizeof kTune - 1)] - '1'));
    }
    return song;
}

void BM_SmartChords1000Measures(benchmark::State& state)
{
    auto song = makeTuneSong(1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(zhineng_peizhi_hexian(*song));
}
BENCHMARK(BM_SmartChords1000Measures)->Unit(benchmark::kMillisecond);

void BM_AutoChords1000Measures(benchmark::State& state)
{
    auto song = makeTuneSong(1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(auto_peizhi_hexian(*song));
}
BENCHMARK(BM_AutoChords1000Measures)->Unit(benchmark::kMillisecond);

} // namespace
