#pragma once

#include "model/message.h"
#include "model/song.h"

#include <QByteArray>
#include <QMainWindow>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSlider;
class QToolBar;

namespace jy {
class AudioEngine;
class MidiOut;
class Player;
}

namespace jy::view {

class KeyDialog;
class LineGrid;
class NewSongDialog;
class ScoreWidget;

// The main window: four toolbars (the main one, the note palette, the octave
// dots with the song title, the durations with key, meter and tempo), the line
// property grid at the left, the score window right of the grid's columns and
// the two scroll bars. It owns the one song.
//
// Commands are public so that later parts (palette, score editing, play view,
// undo) and the tests can call them; every command that changes the song ends
// with songChanged(), which redraws and refreshes what shows the song.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Song& song() { return song_; }

    // File commands. Each returns whether it went through (false after a
    // cancel or a failure, which has then been shown).
    void CreateGequ();
    bool openCommand();
    bool openFile(const QString& path);
    bool saveCommand();
    bool saveAsCommand();
    void saveMidiCommand();
    void exportWavCommand();
    void exportPdfCommand();
    // The function menu's arrangers.
    void autoChordsCommand();
    void autoPercussionCommand();
    void autoBassCommand();
    // Playback: StartPlay, StopPlay (resume column kept), PausePlay, and the
    // toolbar's stop (from the beginning next time).
    void startPlay();
    void stopPlay();
    void pausePlay();
    void stopFromStart();
    bool isPlaying() const;

    // ShowGequInfo: the header controls from the song.
    void ShowGequInfo();
    // After any change of the song's notes: the HSCROLL maximum follows
    // EndCOL, and the score is drawn anew.
    void songChanged();
    // Redraws the score page.
    void MPaintAll();

    // Whether the song differs from what was created, opened or last saved.
    bool isModified() const;
    // Asks "保存对歌曲的修改吗？" when the song changed; false when the user
    // cancelled (or the save did not go through).
    bool maybeSave();

    // Layout figures in logical pixels: the score window's top and left.
    int PuTop() const { return puTop_; }
    int PuLeft() const { return puLeft_; }

    LineGrid* grid() const { return grid_; }
    ScoreWidget* scoreWidget() const { return score_; }
    QScrollBar* hScroll() const { return hscroll_; }
    QScrollBar* vScroll() const { return vscroll_; }
    QToolBar* mainToolBar() const { return mainToolBar_; }
    QToolBar* paletteToolBar() const { return tool_; }     // Tool: the note palette
    QToolBar* dotToolBar() const { return toolDian_; }     // Tool_dian: octave dots and the title
    QToolBar* timeToolBar() const { return toolTime_; }    // Tool_Time: durations, key, meter, tempo
    QLineEdit* titleField() const { return title_; }
    QPushButton* keyButton() const { return keyButton_; }
    QLineEdit* meterField() const { return meter_; }
    QLineEdit* tempoField() const { return tempoText_; }
    QSlider* tempoSlider() const { return tempoSlider_; }
    NewSongDialog* newSongDialog() const { return newSong_; }
    KeyDialog* keyDialog() const { return keyDialog_; }

    // Auditions and playback go to this output instead of the synthesiser
    // (tests); null gives the synthesiser back.
    void setMidiOutOverride(MidiOut* out) { midiOverride_ = out; }

    // Dropped files: the first song file is opened (after the unsaved-changes
    // question), every other path is shown.
    void openDropped(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolBars();
    void layoutCentral();
    void keyButtonClicked();
    void showMessage(const Message& message);
    void runArranger(const std::function<Refusal(Song&)>& arranger);
    QString chooseFile(bool save, const QString& title, const QString& filter, const QString& suffix);
    void setCaption(const QString& prefix);
    void markSaved();
    QByteArray songBytes() const;
    MidiOut& midiOut();
    void stopEngine();

    Song song_;
    QByteArray savedBytes_;

    QToolBar* mainToolBar_ = nullptr;
    QToolBar* tool_ = nullptr;
    QToolBar* toolDian_ = nullptr;
    QToolBar* toolTime_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPushButton* keyButton_ = nullptr;
    QLineEdit* meter_ = nullptr;
    QLineEdit* tempoText_ = nullptr;
    QSlider* tempoSlider_ = nullptr;

    QWidget* central_ = nullptr;
    LineGrid* grid_ = nullptr;
    ScoreWidget* score_ = nullptr;
    QScrollBar* hscroll_ = nullptr;
    QScrollBar* vscroll_ = nullptr;
    int puTop_ = 0;
    int puLeft_ = 0;

    KeyDialog* keyDialog_ = nullptr;
    NewSongDialog* newSong_ = nullptr;

    std::unique_ptr<AudioEngine> engine_;
    std::unique_ptr<Player> player_;
    MidiOut* midiOverride_ = nullptr;
};

} // namespace jy::view
