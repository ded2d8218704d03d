/*
 * The score window's editing runs through input_. Mouse, drag, click and key handlers pass it a
 * fresh PageView, and the song-changing calls are wrapped in history_.perform so that each one
 * becomes an undo step. handleOutcome then applies the returned EditOutcome: it redraws, scrolls,
 * places the edit frame, shows any message and opens the chord, percussion or lyrics editor that
 * was asked for. The palette toolbars are built once and mirrored from input_'s state after every
 * press. Measure clipboard commands keep clip_ and the system clipboard, and undo and redo refresh
 * everything through historyMoved.
 */
#include "view/main_window.h"

#include "play/player.h"
#include "view/chord_dialog.h"
#include "view/line_grid.h"
#include "view/lyrics_field.h"
#include "view/palette_icons.h"
#include "view/percussion_dialog.h"
#include "view/score_renderer.h"
#include "view/score_widget.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QToolBar>
#include <mutex>

// The main window's editing: palette, mouse and keys in the score, dialogs of a click, undo.

namespace jy::view {

PageView MainWindow::pageView() const
{
    // The first visible column and row come from the scroll bars, and the page size from the score
    // widget; callers take a new one each time because scrolling changes it.
    return PageView{hscroll_->value(), vscroll_->value(), score_->pageColumns(), score_->pageRows()};
}

void MainWindow::scoreMouseDown(QPoint pos)
{
    const ScoreMetrics& m = scoreMetrics();
    // The pixel coordinates are multiplied by 15 before being passed with ColWid and HangGao. A
    // true result means the edit position moved, so the frame is redrawn; the selection is
    // refreshed in either case.
    if (input_.mouseDown(song_, pageView(), pos.x() * 15, pos.y() * 15, m.ColWid, m.HangGao))
        showEditFrame();
    showSelection();
}

void MainWindow::scoreDragged(QPoint pos)
{
    int first = hscroll_->value();
    // first is passed by reference, and mouseDrag may move it to scroll the page while dragging. A
    // false result leaves both the frame and the selection as they were.
    if (!input_.mouseDrag(song_, pageView(), pos.x() * 15, scoreMetrics().ColWid, first))
        return;
    // The scroll bar is set only when mouseDrag actually moved the first column.
    if (first != hscroll_->value())
        hscroll_->setValue(first);
    showEditFrame();
    showSelection();
}

void MainWindow::scoreClicked()
{
    const PageView view = pageView();
    // The view is captured before perform, so the click is judged against the page as it was
    // shown. Any change the click makes is recorded as one undo step.
    const EditOutcome outcome = history_.perform(song_, [&] { return input_.click(song_, view); });
    handleOutcome(outcome);
}

namespace {

// The key of the score's key map for a Qt key: digits whatever Shift does to
// them on the keyboard (Shift+3 is 3), no chords with Ctrl, Alt or Meta.
int editKeyOf(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Any Ctrl, Alt or Meta chord returns 0, so the key is not treated as a score key.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return 0;
    switch (qtKey) {
    case Qt::Key_Escape: return editkey::Esc;
    case Qt::Key_Left: return (modifiers & Qt::ShiftModifier) ? editkey::ShiftLeft : editkey::Left;
    case Qt::Key_Right: return (modifiers & Qt::ShiftModifier) ? editkey::ShiftRight : editkey::Right;
    case Qt::Key_Up: return editkey::Up;
    case Qt::Key_Down: return editkey::Down;
    // Shift+Delete gives 0 and is not used by the score.
    case Qt::Key_Delete: return (modifiers & Qt::ShiftModifier) ? 0 : editkey::Delete;
    case Qt::Key_Backspace: return editkey::Backspace;
    case Qt::Key_Minus: return editkey::Minus;
    case Qt::Key_Period: return editkey::Period;
    default: break;
    }
    // The shifted digit row of the common layouts.
    static const int shifted[][2] = {
        {Qt::Key_ParenRight, '0'}, {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'}, {Qt::Key_NumberSign, '3'},
        {Qt::Key_Dollar, '4'}, {Qt::Key_Percent, '5'}, {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'},
        {Qt::Key_Asterisk, '8'}, {Qt::Key_ParenLeft, '9'},
    };
    // Qt reports the shifted symbol instead of the digit: for example, Shift+3 arrives as
    // Key_NumberSign and is returned as '3'.
    if (modifiers & Qt::ShiftModifier) {
        for (const auto& [k, digit] : shifted)
            if (qtKey == k)
                return digit;
    }
    // Space, digits and letters are returned as their own Qt key codes, which for these keys are
    // their ASCII codes.
    if (qtKey == Qt::Key_Space || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey;
    return 0;
}

} // namespace

bool MainWindow::scoreKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const int key = editKeyOf(qtKey, modifiers);
    // A false return tells the caller that the key was not used here.
    if (key == 0)
        return false;
    const PageView view = pageView();
    EditOutcome outcome;
    bool known = false;
    // Only Space, Delete and Backspace run inside history_.perform and can make undo steps.
    // Movement and palette keys call keyDown directly, so they never add to the history.
    if (key == editkey::Space || key == editkey::Delete || key == editkey::Backspace)
        known = history_.perform(song_, [&] { return input_.keyDown(song_, view, key, outcome); });
    else
        known = input_.keyDown(song_, view, key, outcome);
    // The palette and the cursor are synced even when the key was not known, because keyDown may
    // have changed the palette state.
    syncPalette();
    ShowDongTaiMouse();
    if (known)
        handleOutcome(outcome);
    showSelection();
    return known;
}

void MainWindow::handleOutcome(const EditOutcome& o)
{
    if (o.changed)
        songChanged();
    // The scroll bar clamps its value to its range, so the maximum is raised first. For example,
    // with HSCROLL 40 and a maximum of 32, the maximum becomes 40 and then the value becomes 40.
    if (o.HSCROLL != hscroll_->value()) {
        if (o.HSCROLL > hscroll_->maximum())
            hscroll_->setMaximum(o.HSCROLL);
        hscroll_->setValue(o.HSCROLL);
    }
    showEditFrame();
    if (o.message)
        showMessage(*o.message);
    // Dialogs open only after the song has been redrawn and scrolled to the edited column.
    switch (o.open) {
    case EditOutcome::Open::ChordDialog:
        // The audition output is set again on every opening, because setMidiOutOverride clears it.
        chordDialog()->setAuditionOutput(&midiOut());
        if (chord_->display(o.note, o.attr)) {
            const std::uint8_t hexian = chord_->hexian();
            const std::uint8_t jieZou = chord_->JieZou();
            // The chosen chord is written in a separate perform, so it becomes its own undo step.
            // songChanged runs even when the change is refused.
            const Refusal r = history_.perform(song_, [&] { return setChordCell(song_, o.column, hexian, jieZou); });
            if (r)
                showMessage(*r);
            songChanged();
        }
        break;
    case EditOutcome::Open::PercussionDialog:
        if (percussion_->display(o.attr)) {
            const auto jieZou = static_cast<std::uint8_t>(percussion_->JieZou());
            // The percussion cell takes the line as well as the column; the chord cell takes only
            // the column.
            const Refusal r = history_.perform(song_, [&] { return setPercussionCell(song_, o.line, o.column, jieZou); });
            if (r)
                showMessage(*r);
            songChanged();
        }
        break;
    case EditOutcome::Open::LyricsField:
        // The lyrics field is positioned from the line, column, current first column and edit row.
        lyrics_->open(song_, o.line, o.column, hscroll_->value(), input_.EditRow);
        break;
    case EditOutcome::Open::Nothing:
        break;
    }
}

HeshengSelect* MainWindow::chordDialog()
{
    // The dialog is created on first use, with the output that midiOut returns at that time.
    if (!chord_)
        chord_ = new HeshengSelect(&midiOut(), this);
    return chord_;
}

void MainWindow::showEditFrame()
{
    // pageColumn gives the edit column relative to the page's first column.
    const int col = input_.pageColumn(pageView());
    // Hidden while its column is scrolled off the page.
    if (col < 0 || col >= score_->pageColumns())
        score_->setEditFrame(-1, -1);
    else
        score_->setEditFrame(col, input_.EditRow);
}

void MainWindow::ShowDongTaiMouse()
{
    // The mouse cursor is chosen from the palette state in input_.
    score_->setCursor(dongTaiCursor(input_));
}

void MainWindow::undoCommand()
{
    // Text that is still being typed is written into the song first, so that undo acts on it too.
    if (lyrics_->isOpen())
        lyrics_->commit();
    // historyMoved runs only when there was a step to undo.
    if (history_.undo(song_))
        historyMoved();
}

void MainWindow::redoCommand()
{
    if (lyrics_->isOpen())
        lyrics_->commit();
    if (history_.redo(song_))
        historyMoved();
}

void MainWindow::copyCommand()
{
    if (lyrics_->isOpen())
        lyrics_->commit();
    {
        // The selection and its melody text are both read from the song under song_.mutex.
        std::scoped_lock lock(song_.mutex);
        clip_ = input_.copySelection(song_);
        // The system clipboard is set only when something was copied; an empty selection leaves
        // its earlier text in place.
        if (!clip_.empty())
            QGuiApplication::clipboard()->setText(input_.selectionText(song_));
    }
    syncClipboardActions();
}

void MainWindow::cutCommand()
{
    copyCommand();
    // When nothing was copied, the cut returns before any history step is made.
    if (clip_.empty())
        return;
    const PageView view = pageView();
    handleOutcome(history_.perform(song_, [&] { return input_.cutSelection(song_, view); }));
    showSelection();
}

void MainWindow::pasteCommand()
{
    // Pasting with an empty clipboard does nothing and adds no history step.
    if (clip_.empty())
        return;
    const PageView view = pageView();
    handleOutcome(history_.perform(song_, [&] { return input_.paste(song_, view, clip_); }));
    showSelection();
}

void MainWindow::insertMeasureCommand()
{
    const PageView view = pageView();
    handleOutcome(history_.perform(song_, [&] { return input_.insertMeasure(song_, view); }));
    showSelection();
}

void MainWindow::deleteMeasureCommand()
{
    const PageView view = pageView();
    // Deleting removes the selection, or the measure at the edit position, as one undo step.
    handleOutcome(history_.perform(song_, [&] { return input_.deleteSelection(song_, view); }));
    showSelection();
}

void MainWindow::syncClipboardActions()
{
    bool hasMeasures = false;
    {
        std::scoped_lock lock(song_.mutex);
        // Cut, copy and delete are enabled only when EndCOL is greater than 1.
        hasMeasures = song_.GequInfo.EndCOL > 1;
    }
    // Actions are found by object name; a name with no matching action is skipped.
    for (const char* name : {"Cut", "Copy", "cutmeasures", "copymeasures", "deletemeasure"})
        if (QAction* a = findChild<QAction*>(QString::fromUtf8(name)))
            a->setEnabled(hasMeasures);
    for (const char* name : {"粘贴", "pastemeasures"})
        if (QAction* a = findChild<QAction*>(QString::fromUtf8(name)))
            a->setEnabled(!clip_.empty());
}

void MainWindow::showSelection()
{
    if (!input_.hasSelection()) {
        score_->setSelection(-1, -1);
        return;
    }
    std::scoped_lock lock(song_.mutex);
    // The highlight runs from the bar column of the first selected measure to the bar column of
    // the measure after the last one. For example, selecting measures 2 to 3 spans from the bar of
    // 2 to the bar of 4.
    score_->setSelection(measureBarColumn(song_, input_.selectionFirst()),
                         measureBarColumn(song_, input_.selectionLast() + 1));
}

void MainWindow::historyMoved()
{
    {
        std::scoped_lock lock(song_.mutex);
        // Undo or redo can shorten the song, so the edit position is clamped into it before
        // anything is drawn.
        input_.clampToSong(song_);
    }
    grid_->grid_refresh();
    ShowGequInfo();
    // ShowGequInfo has just set the tempo slider from the song, and a running player takes that
    // tempo.
    if (player_ && player_->isPlaying())
        player_->setTempo(tempoSlider_->value());
    songChanged();
}

void MainWindow::buildPalette()
{
    struct P {
        PaletteButton b;
        const char* key;
    };
    const P palette[] = {
        {PaletteButton::Kong, "Kong"}, {PaletteButton::Rubber, "Rubber"}, {PaletteButton::Y0, "Y0"},
        {PaletteButton::Y1, "Y1"}, {PaletteButton::Y2, "Y2"}, {PaletteButton::Y3, "Y3"}, {PaletteButton::Y4, "Y4"},
        {PaletteButton::Y5, "Y5"}, {PaletteButton::Y6, "Y6"}, {PaletteButton::Y7, "Y7"},
        {PaletteButton::YSharp, "Y#"}, {PaletteButton::YFlat, "Yb"}, {PaletteButton::YHuanYuan, "YHuanYuan"},
        {PaletteButton::YFuDian, "YFuDian"}, {PaletteButton::YFuHeng, "YFuHeng"}, {PaletteButton::YYueQi, "YYueQi"},
        {PaletteButton::YSuDu, "YSuDu"}, {PaletteButton::YYinLiang, "YYinLiang"}, {PaletteButton::Y8Du, "Y8Du"},
        {PaletteButton::Y3LianYin, "Y3LianYin"}, {PaletteButton::YLianYin, "YLianYin"},
    };
    tool_->setIconSize(QSize(24, 24));
    toolDian_->setIconSize(QSize(24, 24));
    toolTime_->setIconSize(QSize(24, 24));
    for (const P& p : palette) {
        // Each button takes its tool's picture, except the triplet button, which has its own
        // picture.
        const int tool = toolOfButton(p.b);
        const int picture = p.b == PaletteButton::Y3LianYin ? kPictureTriplet : tool;
        QAction* a = tool_->addAction(toolIcon(picture), paletteTooltip(p.b));
        a->setObjectName(QString::fromUtf8(p.key));
        // When a button has no tooltip text, its object name is used instead.
        a->setToolTip(paletteTooltip(p.b).isEmpty() ? QString::fromUtf8(p.key) : paletteTooltip(p.b));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, b = p.b] {
            input_.pressPalette(b);
            syncPalette();
            ShowDongTaiMouse();
        });
        // The actions are indexed by enum value. syncPalette dereferences every slot, so each
        // PaletteButton below kPaletteButtonCount needs an entry in the table above.
        paletteActions_[static_cast<int>(p.b)] = a;
        // A separator follows Rubber, Y7, YFuHeng and Y8Du, splitting the palette into groups.
        if (p.b == PaletteButton::Rubber || p.b == PaletteButton::Y7 || p.b == PaletteButton::YFuHeng
            || p.b == PaletteButton::Y8Du)
            tool_->addSeparator();
    }
    // The dot and duration buttons are inserted before the first action that already exists on
    // each toolbar. If a toolbar is empty, value(0) is null and insertAction appends instead.
    QAction* titleAction = toolDian_->actions().value(0);
    QAction* keyAction = toolTime_->actions().value(0);
    // dotKeys is indexed for every i below kDotButtonCount, so it must have at least that many
    // entries.
    const char* dotKeys[] = {"KongDian", "X1Dian", "X2Dian", "X3Dian", "S1Dian", "S2Dian", "S3Dian"};
    for (int i = 0; i < kDotButtonCount; ++i) {
        const auto b = static_cast<DotButton>(i);
        auto* a = new QAction(dotIcon(dotsOfButton(b)), dotTooltip(b), toolDian_);
        toolDian_->insertAction(titleAction, a);
        a->setObjectName(QString::fromUtf8(dotKeys[i]));
        a->setToolTip(dotTooltip(b).isEmpty() ? QStringLiteral("无点") : dotTooltip(b));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, b] {
            input_.pressDot(b);
            syncPalette();
            ShowDongTaiMouse();
        });
        dotActions_[i] = a;
    }
    toolDian_->insertSeparator(titleAction);
    toolTime_->insertSeparator(keyAction);
    const char* timeKeys[] = {"Time4", "Time8", "Time16", "Time32"};
    // e is the duration exponent, from 0 to 3, matching the four slots of durationActions_.
    for (int e = 0; e < 4; ++e) {
        auto* a = new QAction(durationIcon(e), durationTooltip(e), toolTime_);
        toolTime_->insertAction(keyAction, a);
        a->setObjectName(QString::fromUtf8(timeKeys[e]));
        a->setToolTip(durationTooltip(e).isEmpty() ? QStringLiteral("四分音符") : durationTooltip(e));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, e] {
            input_.pressDuration(e);
            syncPalette();
            ShowDongTaiMouse();
        });
        durationActions_[e] = a;
    }
    toolTime_->insertSeparator(keyAction);
}

void MainWindow::syncPalette()
{
    // Only the checked states are mirrored for the palette and the dots; durations also take their
    // enabled state from input_.
    for (int i = 0; i < kPaletteButtonCount; ++i)
        paletteActions_[i]->setChecked(input_.isPressed(static_cast<PaletteButton>(i)));
    for (int i = 0; i < kDotButtonCount; ++i)
        dotActions_[i]->setChecked(input_.isPressed(static_cast<DotButton>(i)));
    for (int e = 0; e < 4; ++e) {
        durationActions_[e]->setChecked(input_.isDurationPressed(e));
        durationActions_[e]->setEnabled(input_.isDurationEnabled(e));
    }
}

} // namespace jy::view
