/*
 * Lays a borderless line edit over one measure of a lyrics line and writes its text back into the
 * song. open() reads the measure's lyrics under the song's mutex, sizes the field to the measure
 * and takes the focus. Losing the focus, Return or Enter runs commit(), which stores the text and
 * emits stored() only if storing succeeded; Esc runs cancel(), which only hides the field. The
 * song pointer is held only while the field is open, and isOpen() reads it. While open, each user
 * edit is passed through toFullWidth and the text, caret and selection are put back.
 */
#include "view/lyrics_field.h"

#include "model/song.h"
#include "view/score_font.h"
#include "view/score_renderer.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>

namespace jy::view {

namespace {
// Score metrics are in twips, 15 to a pixel, so a column 150 twips wide is 10 pixels.
constexpr int kTwipsPerPixel = 15;
// QLineEdit keeps this many pixels between its edge and the text, and needs
// one more for the caret after the last character.
constexpr int kTextInset = 2;
constexpr int kCaretRoom = 1;
} // namespace

// The field starts hidden. It listens to textEdited, which fires only on user edits, so the
// setText calls in open() and convert() do not run convert() again.
GeCiEdit::GeCiEdit(QWidget* scoreWidget) : QLineEdit(scoreWidget)
{
    setObjectName(QStringLiteral("GeCiEdit"));
    setFrame(false);
    // With all margins zeroed, QLineEdit's own kTextInset is the only gap between the field's edge
    // and its text, and fieldGeometry subtracts it.
    setTextMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setFont(scoreFontAt(kLyricsPixelSize));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // Without auto-fill the black Base colour would not cover the score drawn underneath.
    setAutoFillBackground(true);
    hide();
    connect(this, &QLineEdit::textEdited, this, &GeCiEdit::convert);
}

// For example, with begin 10, hscroll 4, ColWid 150 and a measure of 4 places: left = 6 * 150 / 15
// - 2 = 58, and width = 4 * 150 / 15 + 4 + 1 = 45 pixels.
QRect GeCiEdit::fieldGeometry(const ScoreMetrics& metrics, const LyricsMeasure& m, int hscroll, int pageRow,
    int height)
{
    // The text, not the field, starts at the measure's first column.
    const int left = (m.begin - hscroll) * metrics.ColWid / kTwipsPerPixel - kTextInset;
    // The top sits half a character height down the page row, in pixels below the score's top
    // margin.
    const int top = metrics.TopMargin + (metrics.HangGao * pageRow + metrics.ZiGao / 2) / kTwipsPerPixel;
    const int width = m.places() * metrics.ColWid / kTwipsPerPixel + 2 * kTextInset + kCaretRoom;
    return QRect(left, top, width, height);
}

bool GeCiEdit::open(Song& song, int lineNo, int col, int hscroll, int pageRow)
{
    // Storing the open field first means moving to another measure never drops typed text, even
    // when the new open fails.
    if (isOpen())
        commit();
    const auto m = lyricsMeasureAt(song, col);
    if (!m || lineNo < 0 || lineNo >= kLineCount)
        return false;
    song_ = &song;
    lineNo_ = lineNo;
    measure_ = *m;
    // One font line plus two pixels.
    const int height = QFontMetrics(font()).height() + 2;
    setGeometry(fieldGeometry(scoreMetrics(), measure_, hscroll, pageRow, height));
    // One character per place of the measure.
    setMaxLength(measure_.places());
    {
        std::lock_guard lock(song.mutex);
        setText(lyricsFieldText(song.line(lineNo), measure_));
    }
    show();
    raise();
    // Taking the focus here is what lets a later focus-out commit the field.
    setFocus(Qt::MouseFocusReason);
    return true;
}

void GeCiEdit::commit()
{
    if (!isOpen())
        return;
    // song_ is cleared before storing so isOpen() is already false. If hide() causes a focus-out,
    // the commit() it triggers returns at once.
    Song* song = song_;
    song_ = nullptr;
    const bool done = storeLyricsInto(*song, lineNo_, measure_, text());
    hide();
    if (done)
        emit stored(lineNo_);
}

void GeCiEdit::cancel()
{
    song_ = nullptr;
    hide();
}

void GeCiEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The field's own context menu takes the focus for a moment.
    if (event->reason() != Qt::PopupFocusReason)
        commit();
}

void GeCiEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commit();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // The typed text goes; the stored lyrics stay.
        cancel();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void GeCiEdit::convert()
{
    LyricsEditState state{text(), cursorPosition(), 0, 0};
    if (hasSelectedText()) {
        state.selectionStart = selectionStart();
        state.selectionLength = static_cast<int>(selectedText().size());
    }
    const LyricsEditState full = toFullWidth(state);
    if (full.text == state.text)
        return;
    // A selection made leftwards has the caret at its start. Giving setSelection a negative length
    // from the end puts the caret back at the start.
    const bool caretAtStart = state.selectionLength > 0 && state.cursor == state.selectionStart;
    setText(full.text);
    if (full.selectionLength > 0) {
        if (caretAtStart)
            setSelection(full.selectionStart + full.selectionLength, -full.selectionLength);
        else
            setSelection(full.selectionStart, full.selectionLength);
    } else {
        setCursorPosition(full.cursor);
    }
}

} // namespace jy::view
