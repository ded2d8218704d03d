#include "view/main_window.h"

#include "play/audio/audio_engine.h"
#include "play/audio/fluid_synth_out.h"
#include "play/player.h"
#include "model/song_file.h"
#include "view/chord_dialog.h"
#include "view/lyrics_field.h"
#include "view/play_wake.h"
#include "view/score_widget.h"

#include <QMessageBox>
#include <QStatusBar>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <mutex>

// The main window's playback: play, pause, stop, and the play view (marker and page turns).

namespace jy::view {

MidiOut& MainWindow::midiOut()
{
    if (midiOverride_)
        return *midiOverride_;
    if (!engine_) {
        engine_ = std::make_unique<AudioEngine>();
        // Told once, without stopping the user: playback goes on silently.
        if (auto reason = engine_->takeSilenceReason(); reason && !property("silenceTold").toBool()) {
            setProperty("silenceTold", true);
            statusBar()->showMessage(*reason, 15000);
        }
    }
    return engine_->midiOut();
}

bool MainWindow::isPlaying() const
{
    return player_ && player_->isPlaying();
}

void MainWindow::setMidiOutOverride(MidiOut* out)
{
    stopEngine();
    midiOverride_ = out;
    // The chord dialog takes its output again when it next opens.
    if (chord_)
        chord_->setAuditionOutput(nullptr);
}

void MainWindow::startPlay()
{
    startPlayAt(0);
}

void MainWindow::playFromCursor()
{
    const PageView view = pageView();
    int col = 0;
    {
        std::scoped_lock lock(song_.mutex);
        col = measureStartColumn(song_, input_.editColumn(view));
        song_.play.ResumeCOL = static_cast<std::int16_t>(col);
    }
    // The page holding the edit position stays; a resume column off the page shows its own page.
    const int first = col >= view.HSCROLL && col - view.HSCROLL <= PlayView::kTurnAt ? view.HSCROLL : col;
    startPlayAt(first);
}

void MainWindow::startPlayAt(int firstCol)
{
    if (lyrics_->isOpen())
        lyrics_->commit();
    MidiOut& out = midiOut();
    if (!player_ || playerOut_ != &out) {
        stopEngine();
        player_ = std::make_unique<Player>(song_, &out);
        player_->setEndListener(wake_.get());
        playerOut_ = &out;
    }
    if (engine_)
        engine_->stop();
    EndPlayView();
    hscroll_->setValue(firstCol);
    if (!player_->StartPlay())
        return;
    BeginPlayView(firstCol);
    if (engine_ && !midiOverride_)
        engine_->start(*player_);
}

void MainWindow::stopPlay()
{
    if (!player_)
        return;
    player_->StopPlay();
    if (engine_)
        engine_->stop();
    EndPlayView();
}

void MainWindow::pausePlay()
{
    if (!player_)
        return;
    player_->PausePlay();
    if (engine_)
        engine_->stop();
    EndPlayView();
}

void MainWindow::stopFromStart()
{
    if (!player_) {
        std::scoped_lock lock(song_.mutex);
        song_.play.ResumeCOL = 0;
        return;
    }
    player_->rewind();
    stopPlay();
}

void MainWindow::BeginPlayView(int firstCol)
{
    playView_.BeginPlayView(firstCol);
    score_->setMarker(-1);
    score_->prepareNext(playView_.nextPage());
    // Positions announced before the view began (the fast-forward) are shown now.
    onPlayPosition();
}

// The live page shows where the scroll bar stands (the page of the last turn).
void MainWindow::EndPlayView()
{
    const bool wasActive = playView_.active();
    playView_.EndPlayView();
    score_->setMarker(-1);
    if (wasActive)
        score_->setFirstCol(hscroll_->value());
}

void MainWindow::onPlayPosition()
{
    wake_->pending.store(false, std::memory_order_release);
    if (!playView_.active())
        return;
    const int maxPlay = song_.play.MaxPlayCOL.load(std::memory_order_acquire);
    int end = 0;
    {
        std::scoped_lock lock(song_.mutex);
        end = song_.GequInfo.EndCOL;
    }
    const int pageColumns = score_->pageColumns();
    const PlayView::Update u = playView_.WriteLine(maxPlay, hscroll_->value(), end, pageColumns);
    if (u.turned) {
        turning_ = true;
        if (hscroll_->maximum() < u.firstCol)
            hscroll_->setMaximum(u.firstCol);
        hscroll_->setValue(u.firstCol);
        turning_ = false;
        score_->setMarker(-1);
        score_->showPrepared(u.firstCol);
        // The following page is drawn once the marker has been shown.
        const int next = u.prepareNext;
        QTimer::singleShot(0, this, [this, next] {
            if (playView_.active() && playView_.nextPage() == next)
                score_->prepareNext(next);
        });
    }
    const int pageCol = u.marker - u.firstCol;
    score_->setMarker(pageCol >= 0 && pageCol < pageColumns ? pageCol : -1);
    emit playMarkerMoved(u.marker, u.firstCol);
}

void MainWindow::onPlayEnded()
{
    if (engine_)
        engine_->stop();
    EndPlayView();
    emit playFinished();
}

void MainWindow::onHScroll(int value)
{
    if (turning_) {
        score_->setFirstColQuiet(value);
        return;
    }
    score_->setFirstCol(value);
    if (playView_.active()) {
        // Scrolled by hand while playing: this page and the next one are drawn for the new place.
        score_->setMarker(-1);
        score_->prepareNext(playView_.scrolled(value));
    }
    showEditFrame();
}

} // namespace jy::view
