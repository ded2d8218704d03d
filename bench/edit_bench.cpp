// Cost of one note write in a long song, against one plain copy of the note grid.
#include "edit/editor_input.h"
#include "edit/history.h"
#include "edit/measure_clipboard.h"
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

// One typed note (Space: the write, the layout, the move to the next note)
// on the first measure of the long song, through the undo history as the
// window does it (one 60 Hz frame is 16.7 ms; the page redraw is in window_bench).
void BM_TypeOneNote(benchmark::State& state)
{
    auto song = makeLongSong();
    History history(*song);
    EditorInput input;
    PageView view;
    input.ToolState = kDegree1 + 4;
    for (auto _ : state) {
        input.EditCOL = 1;
        input.TimeState = static_cast<std::int16_t>(input.TimeState ? 0 : 1);   // grow, then shrink back
        EditOutcome out;
        history.perform(*song, [&] { return input.keyDown(*song, view, editkey::Space, out); });
        if (out.message)
            state.SkipWithError("refused");
    }
}

// 100 measures pasted into the middle of the long song as one undo step, then
// taken back; the clipboard's and the step's bytes as counters.
void BM_Paste100Measures(benchmark::State& state)
{
    auto song = makeLongSong();
    History history(*song);
    const MeasureClip clip = copyMeasures(*song, 100, 100);
    std::size_t stepBytes = 0;
    for (auto _ : state) {
        if (history.perform(*song, [&] { return insertMeasures(*song, 500, clip); })) {
            state.SkipWithError("refused");
            break;
        }
        state.PauseTiming();
        stepBytes = history.stepBytes();
        history.undo(*song);
        state.ResumeTiming();
    }
    state.counters["clipKiB"] = static_cast<double>(clip.bytes()) / 1024.0;
    state.counters["stepKiB"] = static_cast<double>(stepBytes) / 1024.0;
}

} // namespace

BENCHMARK(BM_TypeOneNote)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paste100Measures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteIntoFirstMeasure)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteIntoLastMeasure)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyNoteGrid)->Unit(benchmark::kMicrosecond);
