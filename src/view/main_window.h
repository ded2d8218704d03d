#pragma once

#include "view/print_score.h"
#include "edit/editor_input.h"
#include "edit/history.h"
#include "model/message.h"
#include "model/song.h"
#include "view/play_view.h"

#include <QByteArray>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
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

class GeCiEdit;
class HeshengSelect;
class KeyDialog;
class LineGrid;
class Select_DaJi_jiezou;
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
    // 打印... and 打印预览, with the layout last chosen (else the song's default).
    void printCommand();
    void printPreviewCommand();
    void exportMusicXmlCommand();
    // The function menu's arrangers.
    void autoChordsCommand();
    void smartChordsCommand();
    void autoPercussionCommand();
    void autoBassCommand();
    // Playback: StartPlay, StopPlay (resume column kept), PausePlay, and the
    // toolbar's stop (from the beginning next time).
    void startPlay();
    void stopPlay();
    void pausePlay();
    void stopFromStart();
    // Play from here: from the measure that holds the edit position.
    void playFromCursor();
    bool isPlaying() const;
    Player* player() const { return player_.get(); }
    const PlayView& playView() const { return playView_; }

    // 编辑 menu: undo and redo of the song's changes.
    void undoCommand();
    void redoCommand();
    // Whole measures: the selection (or the measure at the edit position) to
    // the clipboard (and its melody as text to the system's), cut, pasted
    // before the measure at the edit position, an empty one inserted there.
    void copyCommand();
    void cutCommand();
    void pasteCommand();
    void insertMeasureCommand();
    void deleteMeasureCommand();
    const MeasureClip& clipboard() const { return clip_; }
    History& history() { return history_; }

    // The score window's input: the palette state, the edit position.
    EditorInput& editorInput() { return input_; }
    PageView pageView() const;
    // Mouse-down, drag and click at a point of the score window, a key of its key map.
    void scoreMouseDown(QPoint pos);
    void scoreDragged(QPoint pos);
    void scoreClicked();
    bool scoreKey(int qtKey, Qt::KeyboardModifiers modifiers = {});
    // ShowDongTaiMouse, and the palette toolbars mirrored from the state.
    void ShowDongTaiMouse();
    QAction* paletteAction(PaletteButton b) const { return paletteActions_[static_cast<int>(b)]; }
    QAction* dotAction(DotButton b) const { return dotActions_[static_cast<int>(b)]; }
    QAction* durationAction(int exponent) const { return durationActions_[exponent]; }
    HeshengSelect* chordDialog();
    Select_DaJi_jiezou* percussionDialog() const { return percussion_; }
    GeCiEdit* lyricsField() const { return lyrics_; }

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
    void setMidiOutOverride(MidiOut* out);

    // Dropped files: the first song file is opened (after the unsaved-changes
    // question), every other path is shown.
    void openDropped(const QStringList& paths);

signals:
    // The play marker moved to song column col with the page at firstCol.
    void playMarkerMoved(int col, int firstCol);
    // Playback came to the song's end.
    void playFinished();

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
    // Saves the song (with the title field) to path; the caption follows.
    bool saveTo(const QString& path);
    QByteArray songBytes() const;
    MidiOut& midiOut();
    void stopEngine();
    void buildPalette();
    void syncPalette();
    void handleOutcome(const EditOutcome& outcome);
    void showEditFrame();
    void historyMoved();
    void syncClipboardActions();
    void showSelection();
    void startPlayAt(int firstCol);
    void BeginPlayView(int firstCol);
    void EndPlayView();
    void onPlayPosition();
    void onPlayEnded();
    void onHScroll(int value);

    class PlayWake;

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
    MidiOut* playerOut_ = nullptr;

    EditorInput input_;
    History history_;
    PlayView playView_;
    std::unique_ptr<PlayWake> wake_;
    bool turning_ = false;
    // The printed score's layout last chosen in a print or export dialog.
    std::optional<PrintLayout> printLayout_;
    PrintLayout printLayout() const;
    QAction* paletteActions_[kPaletteButtonCount] = {};
    QAction* dotActions_[kDotButtonCount] = {};
    QAction* durationActions_[4] = {};
    HeshengSelect* chord_ = nullptr;
    Select_DaJi_jiezou* percussion_ = nullptr;
    GeCiEdit* lyrics_ = nullptr;
    MeasureClip clip_;
};

} // namespace jy::view
