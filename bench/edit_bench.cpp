// Cost of one note write in a long song, against one plain copy of the note grid.
#include "model/note_codes.h"
#include "model/song.h"

#include "long_song.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace jy;

using bench::makeLongSong;

// Writes an eighth (the measure grows by a column) then a quarter (it shrinks
// back) into the measure that starts at `barCol`: two writes per iteration.
void writeGrowAndShrink(benchmark::State& state, bool lastMeasure)
{
    auto song = makeLongSong();
    const int barCol = lastMeasure ? song->GequInfo.EndCOL - 10 : 0;
    for (auto _ : state) {
        if (song->line(1).writeYin(barCol + 1, kDegree1 + 4, 1))
            state.SkipWithError("refused");
        if (song->line(1).writeYin(barCol + 1, kDegree1 + 2, 0))
            state.SkipWithError("refused");
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["EndCOL"] = song->GequInfo.EndCOL;
}

void BM_WriteIntoFirstMeasure(benchmark::State& state) { writeGrowAndShrink(state, false); }
void BM_WriteIntoLastMeasure(benchmark::State& state) { writeGrowAndShrink(state, true); }

void BM_CopyNoteGrid(benchmark::State& state)
{
    auto song = makeLongSong();
    for (auto _ : state) {
        NoteGridData copy = song->NoteGrid;
        benchmark::DoNotOptimize(copy.bytes().data());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_WriteIntoFirstMeasure)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteIntoLastMeasure)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyNoteGrid)->Unit(benchmark::kMicrosecond);
