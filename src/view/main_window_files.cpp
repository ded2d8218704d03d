/*
 * The song and file commands share one pattern. They ask about unsaved changes with maybeSave, get
 * a path from chooseFile or a print dialog, and stop the engine before replacing the song or
 * rendering it. Work on the song is done under song_.mutex. After a new or opened song, the scroll
 * bar, history, grid and header are reset, and the caption and saved state are set. Failures come
 * back as a Refusal and are shown with showMessage. The arrangers run through runArranger, so each
 * one becomes a single undo step.
 */
#include "view/main_window.h"

#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange/auto_percussion.h"
#include "arrange/smart_chords.h"
#include "arrange/song_operations.h"
#include "model/song_file.h"
#include "musicxml/musicxml_import.h"
#include "play/audio/fluid_synth_out.h"
#include "play/audio/offline_render.h"
#include "play/player.h"
#include "view/key_dialog.h"
#include "view/line_grid.h"
#include "view/new_song_dialog.h"
#include "view/print_dialogs.h"
#include "view/score_export.h"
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

// A song with this name is treated as never saved: saveCommand switches to Save As, and the
// dialogs do not start in its folder.
const QString kUntitled = QStringLiteral("无标题.MUS");
const QString kSongFilter = QStringLiteral("简韵工坊文件 (*.MUS *.mus)");
const QString kOpenFilter = QStringLiteral(
    "简韵工坊文件和 MusicXML 乐谱 (*.MUS *.mus *.musicxml *.mxl *.xml);;简韵工坊文件 (*.MUS *.mus);;MusicXML 乐谱 (*.musicxml *.mxl *.xml)");

// The printable score of the song as a PDF file.
Refusal writeScorePdf(const Song& song, const QString& path, PrintLayout layout)
{
    PrintOptions options;
    options.layout = layout;
    // The exporter's problem text is wrapped in a Message with the application title; success
    // gives nullopt.
    if (auto problem = exportPdf(song, path, options))
        return Message{applicationTitle(), *problem};
    return std::nullopt;
}

} // namespace

QString MainWindow::chooseFile(bool save, const QString& title, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(this, title);
    dialog.setNameFilter(filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts any name, while opening requires an existing file; the default suffix is
    // added only when saving.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save)
        dialog.setDefaultSuffix(suffix);
    const QString current = song_.GequFile;
    // The dialog starts in the current song's folder only when its path is absolute.
    if (current != kUntitled && QFileInfo(current).isAbsolute())
        dialog.setDirectory(QFileInfo(current).absolutePath());
    // An empty string means the dialog was cancelled, and every caller checks for it.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

void MainWindow::CreateGequ()
{
    if (!maybeSave())
        return;
    // The command goes on only when the dialog returns -1; any other value is taken as cancel.
    if (newSong_->display() != -1)
        return;
    // Playback stops before the song is rebuilt.
    stopEngine();
    {
        std::scoped_lock lock(song_.mutex);
        jy::CreateGequ(song_, newSong_->title(), newSong_->JiePai, newSong_->Diao);
    }
    // The history is cleared so that undo cannot step back into the previous song.
    history_.clear(song_);
    {
        // The scroll bar's signals are blocked while its range and value are reset; the score's
        // first column is then set directly.
        const QSignalBlocker block(hscroll_);
        hscroll_->setMaximum(song_.GequInfo.EndCOL);
        hscroll_->setValue(0);
    }
    score_->setFirstCol(0);
    grid_->grid_refresh();
    ShowGequInfo();
    setCaption(QStringLiteral("简韵工坊---"));
    // The new song is marked as saved, so it counts as unmodified.
    markSaved();
    MPaintAll();
}

bool MainWindow::openCommand()
{
    if (!maybeSave())
        return false;
    const QString path = chooseFile(false, QStringLiteral("打开简韵工坊文件"), kOpenFilter, {});
    if (path.isEmpty())
        return false;
    return openFile(path);
}

bool MainWindow::openFile(const QString& path)
{
    stopEngine();
    Refusal refusal;
    const bool musicXml = isMusicXmlPath(path);
    QStringList warnings;
    {
        std::scoped_lock lock(song_.mutex);
        if (musicXml) {
            const MusicXmlImport in = importMusicXml(song_, path);
            refusal = in.refusal;
            warnings = in.warningTexts();
        } else {
            refusal = OpenGequ(song_, path);
        }
    }
    // On failure the function returns before the scroll bar, history, grid and header are reset.
    if (refusal) {
        // The importer's message names the file and what is wrong with it.
        showMessage(Message{refusal->title, musicXml ? refusal->text : openFailureText(path, refusal->text)});
        return false;
    }
    {
        const QSignalBlocker block(hscroll_);
        hscroll_->setMaximum(song_.GequInfo.EndCOL);
        hscroll_->setValue(0);
    }
    score_->setFirstCol(0);
    // Here the history is cleared after the scroll reset, while the song is already loaded.
    history_.clear(song_);
    grid_->grid_refresh();
    ShowGequInfo();
    if (musicXml) {
        // A converted score has no song file yet: closing asks to save it.
        setCaption(QStringLiteral("简韵工坊---"));
        MPaintAll();
        if (!warnings.isEmpty()) {
            showMessage(Message{applicationTitle(), QStringLiteral("打开 %1 时，乐谱中本软件不能照原样记写的地方改成了最接近的写法：\n")
                                                        .arg(QFileInfo(path).fileName())
                                                    + warnings.join(u'\n')});
        }
        return true;
    }
    setCaption(QStringLiteral("简韵工坊2004版---"));
    markSaved();
    MPaintAll();
    return true;
}

bool MainWindow::saveCommand()
{
    // A song that was never saved goes to Save As.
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
        // The text in the title field is saved together with the song.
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
    // A temporary Player with a null output is used only to write the MIDI file.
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
    // Rendering through a Player rewinds it and moves ResumeCOL, so the value is saved here and
    // restored after the render.
    std::int16_t resume = 0;
    {
        std::scoped_lock lock(song_.mutex);
        resume = song_.play.ResumeCOL;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Refusal refusal;
    {
        FluidSynthOut synth;
        // The player is declared after the synthesiser, so it is destroyed first.
        Player player(song_, &synth);
        player.rewind();
        // A false result from StartPlay is reported as a song with no playable notes.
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
    // The dialog may change layout through its reference; the layout is remembered only when a
    // path was chosen.
    PrintLayout layout = printLayout();
    const QString current = song_.GequFile;
    const QString dir = current != kUntitled && QFileInfo(current).isAbsolute() ? QFileInfo(current).absolutePath() : QString();
    const QString path = chooseScorePdf(this, dir, layout);
    if (path.isEmpty())
        return;
    printLayout_ = layout;
    if (Refusal refusal = writeScorePdf(song_, path, layout))
        showMessage(*refusal);
}

void MainWindow::runArranger(const std::function<Refusal(Song&)>& arranger)
{
    // The whole arrangement is one undo step. The grid and the score are refreshed even when the
    // arranger refuses.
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

void MainWindow::smartChordsCommand()
{
    runArranger([](Song& s) { return zhineng_peizhi_hexian(s); });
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
    // As with the new-song dialog, only a return of -1 applies the chosen key.
    if (keyDialog_->display(current) != -1)
        return;
    changeSongKey(song_, keyDialog_->Diao);
    // The key change is made directly and then recorded with history_.commit, instead of going
    // through perform.
    history_.commit(song_);
    keyButton_->setText(keyButtonText(keyDialog_->Diao));
    // The score is redrawn with MPaintAll here, not with songChanged.
    MPaintAll();
}

} // namespace jy::view
