// The main window: a scroll step, a click and a typed key to the redrawn page
// on a long song, and the start-up to the shown window (offscreen platform unless one is set).
#include "model/note_codes.h"
#include "model/song.h"
#include "view/main_window.h"
#include "view/score_renderer.h"
#include "view/score_widget.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

using namespace jy;

// 1000 measures on all 21 lines: the main melody written measure by measure,
// the other lines melodies with the same columns.
void fillLongSong(Song& song)
{
    std::scoped_lock lock(song.mutex);
    for (int m = 0; m < 1000; ++m)
        if (song.line(1).writeYin(song.GequInfo.EndCOL, 0, 0))
            std::abort();
    for (int l = 2; l < kLineCount; ++l) {
        song.line(l).shuxing = kind::melody();
        for (int c = 0; c <= song.GequInfo.EndCOL; ++c) {
            song.NoteGrid.setNote(l, c, song.NoteGrid.note(1, c));
            song.NoteGrid.setAttr(l, c, song.NoteGrid.attr(1, c));
        }
    }
}

void waitExposed(QWidget& w)
{
    while (!w.windowHandle() || !w.windowHandle()->isExposed())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The long song in a shown 1920 x 1080 window, with an empty undo history.
void showLongSong(view::MainWindow& window)
{
    fillLongSong(window.song());
    window.history().clear(window.song());
    window.songChanged();
    window.resize(1920, 1080);
    window.show();
    waitExposed(window);
}

// Seconds per iteration times 60: the share of one 60 Hz frame an iteration takes.
void reportFrameShare(benchmark::State& state)
{
    state.counters["of_60Hz_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ScrollStepToRedrawnPage(benchmark::State& state)
{
    view::MainWindow window;
    showLongSong(window);
    QScrollBar* h = window.hScroll();
    int value = 0;
    for (auto _ : state) {
        value = (value + 1) % 4000;
        h->setValue(value);                    // draws the page into the cache
        window.scoreWidget()->repaint();       // and onto the window
    }
    reportFrameShare(state);
}
BENCHMARK(BM_ScrollStepToRedrawnPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click that writes into the first measure of the long song, through the
// window's whole path: the edit (the rest of the song moves), its undo step,
// the scroll range and the redrawn page; then its undo, likewise.
void BM_ClickAndUndoToRedrawnPage(benchmark::State& state)
{
    view::MainWindow window;
    showLongSong(window);
    window.editorInput().pressPalette(PaletteButton::Y3);
    QWidget* score = window.scoreWidget();
    const auto& m = view::scoreMetrics();
    // Page column 1 (the first beat of measure 1) on page row 1, the main melody.
    const QPointF at((1 * m.ColWid + m.ColWid / 2) / 15.0, (m.HangGao + m.HangGao / 2) / 15.0);
    const bool undo = state.range(0) != 0;
    int eighth = 0;
    for (auto _ : state) {
        if (undo) {
            state.PauseTiming();
        }
        window.editorInput().pressDuration(eighth);
        eighth ^= 1;
        QMouseEvent press(QEvent::MouseButtonPress, at, score->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, score->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(score, &press);
        QApplication::sendEvent(score, &release);
        score->repaint();
        if (undo) {
            state.ResumeTiming();
            window.undoCommand();
            score->repaint();
        }
    }
    reportFrameShare(state);
    state.counters["undo_steps"] = static_cast<double>(window.history().undoCount());
}
BENCHMARK(BM_ClickAndUndoToRedrawnPage)->ArgName("undo")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A typed key on the first measure of the long song: Space writes the chosen
// note at the edit position and moves on, through the window's key map, its
// undo step, the scroll range and the redrawn page. The duration alternates
// between a quarter and an eighth, so every key lays the measure out anew.
void BM_TypedKeyToRedrawnPage(benchmark::State& state)
{
    view::MainWindow window;
    showLongSong(window);
    QWidget* score = window.scoreWidget();
    EditorInput& input = window.editorInput();
    input.pressPalette(PaletteButton::Y3);
    int eighth = 0;
    for (auto _ : state) {
        input.EditCOL = 1;   // the first beat of measure 1, on the main melody
        input.EditRow = 1;
        input.pressDuration(eighth);
        eighth ^= 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(score, &press);
        score->repaint();
    }
    reportFrameShare(state);
    if (window.song().NoteGrid.note(1, 1) != kDegree1 + 2 || window.history().undoCount() == 0)
        state.SkipWithError("the key wrote nothing");
}
BENCHMARK(BM_TypedKeyToRedrawnPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartToShownWindow(benchmark::State& state)
{
    for (auto _ : state) {
        auto window = std::make_unique<view::MainWindow>();
        window->resize(1920, 1080);
        window->show();
        waitExposed(*window);
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToShownWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
