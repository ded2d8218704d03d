// Undo history on a long song: a click's write with its step, undo and redo
// of it, and the memory of 200 steps.
#include "edit/editor_input.h"
#include "edit/history.h"
#include "model/note_codes.h"
#include "model/song.h"

#include "long_song.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace jy;

using bench::makeLongSong;

// A click on the first beat of measure 1 writing an eighth or a quarter in turn.
EditOutcome clickFirstMeasure(Song& song, EditorInput& in, History& history, bool eighth)
{
    in.ToolState = static_cast<std::int16_t>(eighth ? kDegree1 + 4 : kDegree1 + 2);
    in.TimeState = eighth ? 1 : 0;
    in.EditRow = 1;
    in.EditCOL = 1;
    return history.perform(song, [&] { return in.BianJi(song, PageView{}); });
}

void BM_ClickWriteWithStep(benchmark::State& state)
{
    auto song = makeLongSong();
    History history(*song);
    EditorInput in;
    bool eighth = true;
    for (auto _ : state) {
        if (clickFirstMeasure(*song, in, history, eighth).message)
            state.SkipWithError("refused");
        eighth = !eighth;
    }
    state.counters["EndCOL"] = song->GequInfo.EndCOL;
}

void BM_UndoRedoOfFirstMeasureWrite(benchmark::State& state)
{
    auto song = makeLongSong();
    History history(*song);
    EditorInput in;
    clickFirstMeasure(*song, in, history, true);
    for (auto _ : state) {
        if (!history.undo(*song) || !history.redo(*song))
            state.SkipWithError("no step");
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// Every chord of the song changed in one step (an arrangement), undone and redone.
void BM_UndoRedoOfWholeSongChange(benchmark::State& state)
{
    auto song = makeLongSong();
    History history(*song);
    history.perform(*song, [&] {
        for (int c = 1; c < song->GequInfo.EndCOL - 1; ++c)
            if (song->NoteGrid.note(0, c) == kRest)
                song->NoteGrid.setCell(0, c, static_cast<std::uint8_t>(96 + 32 * (c % 3)), static_cast<std::uint8_t>(c % 11));
    });
    for (auto _ : state) {
        if (!history.undo(*song) || !history.redo(*song))
            state.SkipWithError("no step");
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["stepKiB"] = static_cast<double>(history.stepBytes()) / 1024;
}

// Memory of 200 steps: writes spread over the song (most of them widen or
// narrow a measure and move the rest of the song).
void BM_MemoryOf200Steps(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto song = makeLongSong();
        History history(*song);
        EditorInput in;
        state.ResumeTiming();
        for (int i = 0; history.undoCount() < 200 && i < 2000; ++i) {
            in.ToolState = static_cast<std::int16_t>(kDegree1 + i % 7);
            in.TimeState = static_cast<std::int16_t>(i % 2);
            in.EditRow = static_cast<std::int16_t>(1 + i % 3);
            in.EditCOL = static_cast<std::int16_t>(1 + (i * 37) % 2000);
            history.perform(*song, [&] { return in.BianJi(*song, PageView{}); });
        }
        state.counters["steps"] = static_cast<double>(history.undoCount());
        state.counters["stepKiB"] = static_cast<double>(history.stepBytes()) / 1024;
        state.counters["copyKiB"] = static_cast<double>(history.baseBytes()) / 1024;
    }
}

} // namespace

BENCHMARK(BM_ClickWriteWithStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoRedoOfFirstMeasureWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoRedoOfWholeSongChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoryOf200Steps)->Unit(benchmark::kMillisecond)->Iterations(3);
