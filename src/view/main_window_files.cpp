#include "view/main_window.h"

#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange/auto_percussion.h"
#include "model/song_file.h"
#include "model/song_properties.h"
#include "play/audio/fluid_synth_out.h"
#include "play/audio/offline_render.h"
#include "play/player.h"
#include "view/key_dialog.h"
#include "view/line_grid.h"
#include "view/new_song_dialog.h"
#include "view/print_layout.h"
#include "view/score_widget.h"
#include "view/shell_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <mutex>

// The main window's song and file commands: new, open, save, exports, arrangers, key.

namespace jy::view {

namespace {

const QString kUntitled = QStringLiteral("无标题.MUS");
const QString kSongFilter = QStringLiteral("简韵工坊文件 (*.MUS *.mus)");

// The printable score of the song as a PDF file.
Refusal writeScorePdf(const Song& song, const QString& path)
{
    if (auto problem = exportPdf(song, path))
        return Message{applicationTitle(), *problem};
    return std::nullopt;
}

} // namespace

QString MainWindow::chooseFile(bool save, const QString& title, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(this, title);
    dialog.setNameFilter(filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save)
        dialog.setDefaultSuffix(suffix);
    const QString current = song_.GequFile;
    if (current != kUntitled && QFileInfo(current).isAbsolute())
        dialog.setDirectory(QFileInfo(current).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

void MainWindow::CreateGequ()
{
    if (!maybeSave())
        return;
    if (newSong_->display() != -1)
        return;
    stopEngine();
    {
        std::scoped_lock lock(song_.mutex);
        jy::CreateGequ(song_, newSong_->title(), newSong_->JiePai, newSong_->Diao);
    }
    history_.clear(song_);
    {
        const QSignalBlocker block(hscroll_);
        hscroll_->setMaximum(song_.GequInfo.EndCOL);
        hscroll_->setValue(0);
    }
    score_->setFirstCol(0);
    grid_->grid_refresh();
    ShowGequInfo();
    setCaption(QStringLiteral("简韵工坊---"));
    markSaved();
    MPaintAll();
}

bool MainWindow::openCommand()
{
    if (!maybeSave())
        return false;
    const QString path = chooseFile(false, QStringLiteral("打开简韵工坊文件"), kSongFilter, {});
    if (path.isEmpty())
        return false;
    return openFile(path);
}

bool MainWindow::openFile(const QString& path)
{
    stopEngine();
    Refusal refusal;
    {
        std::scoped_lock lock(song_.mutex);
        refusal = OpenGequ(song_, path);
    }
    if (refusal) {
        showMessage(Message{refusal->title, openFailureText(path, refusal->text)});
        return false;
    }
    {
        const QSignalBlocker block(hscroll_);
        hscroll_->setMaximum(song_.GequInfo.EndCOL);
        hscroll_->setValue(0);
    }
    score_->setFirstCol(0);
    history_.clear(song_);
    grid_->grid_refresh();
    ShowGequInfo();
    setCaption(QStringLiteral("简韵工坊2004版---"));
    markSaved();
    MPaintAll();
    return true;
}

bool MainWindow::saveCommand()
{
    if (song_.GequFile == kUntitled)
        return saveAsCommand();
    return saveTo(song_.GequFile);
}

bool MainWindow::saveAsCommand()
{
    const QString path = chooseFile(true, QStringLiteral("将歌曲存为..."), kSongFilter, QStringLiteral("MUS"));
    if (path.isEmpty())
        return false;
    return saveTo(path);
}

bool MainWindow::saveTo(const QString& path)
{
    Refusal refusal;
    {
        std::scoped_lock lock(song_.mutex);
        refusal = SaveGequ(song_, path, title_->text());
    }
    if (refusal) {
        showMessage(*refusal);
        return false;
    }
    setCaption(QStringLiteral("简韵工坊---"));
    markSaved();
    return true;
}

void MainWindow::saveMidiCommand()
{
    const QString path = chooseFile(true, QStringLiteral("将歌曲存为MIDI文件"), QStringLiteral("MIDI文件 (*.mid)"), QStringLiteral("mid"));
    if (path.isEmpty())
        return;
    // The export drives the same players as playback: playback stops first.
    stopEngine();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Refusal refusal = Player(song_, nullptr).exportMidi(path);
    QApplication::restoreOverrideCursor();
    if (refusal)
        showMessage(*refusal);
}

void MainWindow::exportWavCommand()
{
    const QString path = chooseFile(true, QStringLiteral("将歌曲存为声音文件"), QStringLiteral("声音文件 (*.wav)"), QStringLiteral("wav"));
    if (path.isEmpty())
        return;
    stopEngine();
    std::int16_t resume = 0;
    {
        std::scoped_lock lock(song_.mutex);
        resume = song_.play.ResumeCOL;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Refusal refusal;
    {
        FluidSynthOut synth;
        Player player(song_, &synth);
        player.rewind();
        if (!player.StartPlay())
            refusal = Message{applicationTitle(), QStringLiteral("乐曲中没有可以演奏的音符。")};
        else if (auto reason = renderToWav(synth, player, path))
            refusal = Message{applicationTitle(), *reason};
        player.StopPlay();
    }
    {
        std::scoped_lock lock(song_.mutex);
        song_.play.ResumeCOL = resume;
    }
    QApplication::restoreOverrideCursor();
    if (refusal)
        showMessage(*refusal);
}

void MainWindow::exportPdfCommand()
{
    const QString path = chooseFile(true, QStringLiteral("将歌曲存为PDF文件"), QStringLiteral("PDF文件 (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    if (Refusal refusal = writeScorePdf(song_, path))
        showMessage(*refusal);
}

void MainWindow::runArranger(const std::function<Refusal(Song&)>& arranger)
{
    const Refusal refusal = history_.perform(song_, [&] { return arranger(song_); });
    if (refusal)
        showMessage(*refusal);
    grid_->grid_refresh();
    songChanged();
}

void MainWindow::autoChordsCommand()
{
    runArranger([](Song& s) -> Refusal { return auto_peizhi_hexian(s); });
}

void MainWindow::autoPercussionCommand()
{
    runArranger([](Song& s) { return auto_peizhi_daji(s); });
}

void MainWindow::autoBassCommand()
{
    runArranger([](Song& s) { return auto_peizhi_dishengbu(s); });
}

void MainWindow::keyButtonClicked()
{
    int current = 0;
    {
        std::scoped_lock lock(song_.mutex);
        current = song_.GequInfo.Diao;
    }
    if (keyDialog_->display(current) != -1)
        return;
    changeSongKey(song_, keyDialog_->Diao);
    history_.commit(song_);
    keyButton_->setText(keyButtonText(keyDialog_->Diao));
    MPaintAll();
}

} // namespace jy::view
