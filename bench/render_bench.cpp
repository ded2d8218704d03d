// Drawing a full window page of a dense song, and the PDF of a long song.
#include "model/note_codes.h"
#include "model/song.h"
#include "view/score_export.h"
#include "view/score_renderer.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace jy;

// Every line in use: chords with pattern names, melodies full of eighths and
// sixteenths with octave dots, ties and triplets, percussion, lyrics.
std::unique_ptr<Song> makeDenseSong(int columns)
{
    auto song = std::make_unique<Song>();
    song->initGequ();
    song->GequInfo.MingCheng = QStringLiteral("密集的歌");
    for (int l = 2; l < kLineCount; ++l)
        song->line(l).shuxing = l % 7 == 3 ? kind::lyrics() : l % 7 == 5 ? kind::percussion() : kind::melody();
    for (int l = 0; l < kLineCount; ++l) {
        for (int c = 0; c < columns; ++c) {
            std::uint8_t note = 0, attr = 0;
            // Column 0 and every 17th column after it hold a bar line.
            if (c % 17 == 0) {
                note = kBarLine;
            } else if (l == 0 || song->line(l).shuxing == kind::percussion() || song->line(l).shuxing == kind::lyrics()) {
                note = c % 2 ? (l == 0 && c % 4 == 1 ? 96 + 4 * (c % 3) : 1) : 0;
                attr = c % 8 == 1 ? 3 : 0;
            } else {
                // Degrees cycle through seven codes from kDegree1, shifted by the line number so
                // neighbouring lines differ.
                note = std::uint8_t(kDegree1 + (c + l) % 7);
                attr = std::uint8_t(1 + c % 2);
                if (c % 5 == 0)
                    attr |= 0x10;            // a dot above
                if (c % 7 == 0)
                    attr |= 0x80 | 0x20;     // two dots below
                if (c % 6 == 0)
                    note |= kTieFlag;
                // Columns 10 to 12 of each 17-column measure, three in a row, carry the triplet
                // flag.
                if (c % 17 >= 10 && c % 17 <= 12)
                    note |= kTripletFlag;
            }
            song->NoteGrid.setCell(l, c, note, attr);
        }
        QString geci;
        for (int c = 0; c < columns; ++c)
            geci += QChar(u'啊' + c % 40);
        song->line(l).geci = geci;
    }
    song->GequInfo.EndCOL = std::int16_t(columns);
    return song;
}

void BM_FullWindowPage(benchmark::State& state)
{
    const auto song = makeDenseSong(600);
    QPixmap pixmap(1920, 1080);
    for (auto _ : state) {
        // A new painter per iteration, so beginning and ending the paint on the pixmap is timed
        // too.
        QPainter painter(&pixmap);
        // The page extent is the pixmap's 1920 x 1080 pixels times 15.
        view::drawScorePage(painter, *song, view::scoreMetrics(), view::PageSpec{20, 0, 1920 * 15, 1080 * 15});
    }
}
BENCHMARK(BM_FullWindowPage)->Unit(benchmark::kMillisecond);

// The same page of a new song: the cost of clearing the page and of the frame around the drawing.
void BM_EmptyWindowPage(benchmark::State& state)
{
    Song song;
    song.initGequ();
    QPixmap pixmap(1920, 1080);
    for (auto _ : state) {
        QPainter painter(&pixmap);
        view::drawScorePage(painter, song, view::scoreMetrics(), view::PageSpec{0, 0, 1920 * 15, 1080 * 15});
    }
}
BENCHMARK(BM_EmptyWindowPage)->Unit(benchmark::kMillisecond);

// 1000 measures of 4/4 (nine columns each) on five lines: chords, melody, bass, percussion, lyrics.
std::unique_ptr<Song> makeLongSong()
{
    auto song = std::make_unique<Song>();
    song->initGequ();
    song->GequInfo.MingCheng = QStringLiteral("一千小节");
    song->line(2).shuxing = kind::melody();
    song->line(3).shuxing = kind::percussion();
    song->line(4).shuxing = kind::lyrics();
    // 9001 columns: a bar line at column 0 and every ninth column, with beats on the odd columns
    // between.
    const int end = 1000 * 9 + 1;
    for (int c = 0; c < end; ++c) {
        const bool bar = c % 9 == 0;
        const bool beat = c % 2 == 1;
        for (int l = 0; l <= 4; ++l)
            song->NoteGrid.setCell(l, c, bar ? kBarLine : beat ? 1 : 0, 0);
        if (!bar && beat) {
            // A first beat is c = 9k + 1, so c % 3 is always 1 and its code is always 100;
            // attribute 3 falls on the first beat of every fourth measure (c % 36 == 1).
            song->NoteGrid.setCell(0, c, c % 9 == 1 ? std::uint8_t(96 + 4 * (c % 3)) : 1, c % 36 == 1 ? 3 : 0);
            song->NoteGrid.setCell(1, c, std::uint8_t(kDegree1 + c % 7), std::uint8_t(c % 3 == 0));
            song->NoteGrid.setCell(2, c, std::uint8_t(kDegree1 + c % 5), 0x90);
            // Percussion sounds only on the first beat of every fourth measure.
            if (c % 36 == 1)
                song->NoteGrid.setCell(3, c, 1, 2);
        }
    }
    song->GequInfo.EndCOL = std::int16_t(end);
    QString geci;
    for (int c = 0; c < end; ++c)
        geci += c % 2 ? QChar(u'啊' + c % 40) : QChar(0x3000);
    song->line(4).geci = geci;
    return song;
}

view::PrintOptions layoutOptions(const benchmark::State& state)
{
    view::PrintOptions options;
    // Any nonzero argument selects the full score.
    options.layout = state.range(0) ? view::PrintLayout::Full : view::PrintLayout::Lead;
    return options;
}

// The PDF file of the long song; argument 0 the lead sheet, 1 the full score.
void BM_PdfOf1000Measures(benchmark::State& state)
{
    const auto song = makeLongSong();
    const view::PrintOptions options = layoutOptions(state);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    for (auto _ : state) {
        // A returned error marks the run as skipped; the loop still finishes its iterations.
        if (auto error = view::exportPdf(*song, path, options))
            state.SkipWithError(qPrintable(*error));
    }
    // Laid out again after the loop, so the page count is not timed.
    state.counters["pages"] = view::PrintedScore(*song, options).pageCount();
    state.counters["size_kB"] = double(QFileInfo(path).size()) / 1024.0;
}
// Exactly three iterations per argument.
BENCHMARK(BM_PdfOf1000Measures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The layout alone (placed items of every page), without painting or writing.
void BM_PrintLayoutOf1000Measures(benchmark::State& state)
{
    const auto song = makeLongSong();
    const view::PrintOptions options = layoutOptions(state);
    std::size_t items = 0;
    for (auto _ : state) {
        const view::PrintedScore score(*song, options);
        // Reset each time, so the counter reports one layout's total, not a sum over iterations.
        items = 0;
        for (int p = 0; p < score.pageCount(); ++p)
            items += score.items(p).size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(items);
}
BENCHMARK(BM_PrintLayoutOf1000Measures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // An unset or empty QT_QPA_PLATFORM becomes offscreen, so the benchmarks run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object must exist before any QPixmap or QPainter is made.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
