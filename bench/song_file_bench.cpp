// Saving and opening a song of 1000 measures in 4/4: a melody on line 1,
// chords on line 0 and a percussion line, in a temporary folder. The encode
// and decode cases measure the record without the file system.

#include "edit/layout_check.h"
#include "edit/note_writer.h"
#include "model/song.h"
#include "model/song_file.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

using namespace jy;

constexpr int kMeasures = 1000;

void buildLongSong(Song& song)
{
    song.GequInfo.MingCheng = QStringLiteral("千小节");
    song.line(2).shuxing = kind::percussion();
    song.line(2).name = QStringLiteral("鼓");
    for (int m = 0; m < kMeasures; ++m) {
        addMeasure(song);
        // Each measure adds 9 columns, so the new one starts 9 columns before the end.
        const int first = song.GequInfo.EndCOL - 9;   // the new measure's first beat column
        for (int b = 0; b < 4; ++b)
            song.line(1).writeYin(first + 2 * b, std::uint8_t(2 + (m + b) % 7), b == 3 ? 0x10 : 0);
        // Chords on the first and third beats; attribute 3 every fourth measure.
        song.NoteGrid.setCell(0, first, std::uint8_t(33 + m % 7), m % 4 == 0 ? 3 : 0);
        song.NoteGrid.setCell(0, first + 4, std::uint8_t(40 + m % 5), 0);
        // Percussion attribute 5 every eighth measure.
        if (m % 8 == 0)
            song.NoteGrid.setAttr(2, first, 5);
    }
}

Song& longSong()
{
    // Built once on first call and never freed, shared by all four benchmarks; it aborts on a
    // layout fault or a width other than 9001 columns rather than timing a wrong song.
    static Song* song = [] {
        auto* s = new Song;
        buildLongSong(*s);
        if (findLayoutFault(*s) || s->GequInfo.EndCOL != 1 + 9 * kMeasures)
            std::abort();
        return s;
    }();
    return *song;
}

void BM_EncodeSong(benchmark::State& state)
{
    const Song& song = longSong();
    qsizetype bytes = 0;
    for (auto _ : state) {
        auto out = encodeGequ(song, song.GequInfo.MingCheng);
        // Size of the last encoding, used for the throughput and counter below.
        bytes = out->size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeSong)->Unit(benchmark::kMicrosecond);

void BM_DecodeSong(benchmark::State& state)
{
    // Encoded once outside the loop; decodeGequ returns a refusal that is true only on failure.
    const QByteArray bytes = *encodeGequ(longSong(), QStringLiteral("千小节"));
    Song song;
    for (auto _ : state) {
        if (decodeGequ(song, bytes))
            state.SkipWithError("refused");
        // ClobberMemory keeps the decoded song's writes from being optimised away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeSong)->Unit(benchmark::kMicrosecond);

void BM_SaveGequ(benchmark::State& state)
{
    QTemporaryDir dir;
    // The folder and the file are removed when the temporary directory goes out of scope at the
    // end of the function.
    const QString path = dir.filePath(QStringLiteral("long.MUS"));
    Song& song = longSong();
    for (auto _ : state) {
        if (SaveGequ(song, path, song.GequInfo.MingCheng))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveGequ)->Unit(benchmark::kMicrosecond);

void BM_OpenGequ(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.MUS"));
    // Written once before timing, so only the opens are measured; SaveGequ, like decodeGequ, is
    // true on failure.
    if (SaveGequ(longSong(), path, QStringLiteral("千小节"))) {
        state.SkipWithError("save failed");
        return;
    }
    Song song;
    for (auto _ : state) {
        if (OpenGequ(song, path))
            state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_OpenGequ)->Unit(benchmark::kMicrosecond);

} // namespace
