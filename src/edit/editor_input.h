#pragma once

#include "edit/measure_clipboard.h"
#include "model/message.h"

#include <QString>
#include <algorithm>
#include <cstdint>

namespace jy {

class Song;

// What the score window shows: its first song column (the HSCROLL value), the
// VSCROLL value, and the size of the page in columns and rows.
struct PageView {
    int HSCROLL = 0;
    int VSCROLL = 0;
    int pageColumns = 50;
    int pageRows = 23;
};

// The song line on page row `row`: row 0 line 0, row 1 line 1, row r >= 2
// line VSCROLL + r; -1 when no line stands there.
int lineOfRow(int row, int vScroll);

// The palette toolbar's buttons, by key.
enum class PaletteButton {
    Kong, Rubber, Y0, Y1, Y2, Y3, Y4, Y5, Y6, Y7, YSharp, YFlat, YHuanYuan,
    YFuDian, YFuHeng, YYueQi, YSuDu, YYinLiang, Y8Du, Y3LianYin, YLianYin,
};
inline constexpr int kPaletteButtonCount = 21;

// The dot toolbar's buttons.
enum class DotButton { KongDian, X1Dian, X2Dian, X3Dian, S1Dian, S2Dian, S3Dian };
inline constexpr int kDotButtonCount = 7;

// Tool codes beyond the note byte codes.
inline constexpr int kToolEraser = 101;
inline constexpr int kToolSlur = 102;

// Key codes of the score window's key map. Letters, digits and Space are
// their ASCII codes (as Qt::Key gives them); Esc and the arrows must be mapped.
namespace editkey {
inline constexpr int Backspace = 8;
inline constexpr int Esc = 27;
inline constexpr int Space = 32;
inline constexpr int Left = 37;
inline constexpr int Up = 38;
inline constexpr int Right = 39;
inline constexpr int Down = 40;
inline constexpr int Minus = '-';      // the dash tool
inline constexpr int Period = '.';     // an augmentation dot after the next note
inline constexpr int Delete = 127;
inline constexpr int ShiftLeft = 0x1025;   // select measures
inline constexpr int ShiftRight = 0x1027;
} // namespace editkey

QString paletteTooltip(PaletteButton b);
QString dotTooltip(DotButton b);
// Tooltip of the duration button for exponent 0..3.
QString durationTooltip(int exponent);
// The tool a palette button chooses; -1 for the triplet toggle.
int toolOfButton(PaletteButton b);
// The octave dots a dot button chooses.
int dotsOfButton(DotButton b);

// What the window does after a click or key: redraw when the song changed
// (the HSCROLL maximum follows EndCOL), show `message`, open a dialog or the
// lyrics field, and show the page from `HSCROLL`.
struct EditOutcome {
    enum class Open { Nothing, ChordDialog, PercussionDialog, LyricsField };

    bool changed = false;
    Refusal message;
    Open open = Open::Nothing;
    int line = -1;            // song line of the dialog or field
    int column = -1;          // song column clicked
    std::uint8_t note = 0;    // chord dialog: the cell's chord code (Hexian_zhi)
    std::uint8_t attr = 0;    // chord dialog: pattern (Jiezou_zhi); percussion dialog: ZHi
    int measureBegin = -1;    // lyrics field: the measure's opening bar line (B)
    int measureEnd = -1;      // lyrics field: the measure's last column (E)
    int HSCROLL = 0;          // the page's first column after the operation
};

// The editor's input state and what a click or key does with it. Palette,
// dot and duration buttons and the key map change the state only; BianJi,
// Space, Delete and Backspace change the song and must run under Song::mutex
// (History::perform).
//
// Typing note by note: a digit chooses the degree (the duration stays), F
// makes it shorter, G a quarter again, E/D octave dots and "." an
// augmentation dot for the next written note only; Space writes and moves to
// where the next note or rest begins; after the song's last note that is
// EndCOL, where the next write adds a measure.
// Left/Right move from symbol to symbol. The edit position is a song column
// (EditCOL) and a page row (EditRow).
// After every palette, dot, duration or key handler the window redraws its
// mouse pointer (ShowDongTaiMouse) and mirrors the toolbars from the
// isPressed / isEnabled queries.
class EditorInput {
public:
    std::int16_t ToolState = 0;   // 0 none, 1..18 note byte codes, 101 eraser, 102 slur
    std::int16_t TimeState = 0;   // duration exponent 0..3
    std::int16_t DianState = 0;   // octave dots -3..3
    std::int16_t Is3LianYin = 0;  // triplet mode: -1 on
    std::int16_t EditCOL = 1;     // song column of the edit position
    std::int16_t EditRow = 1;     // page row of the edit position
    bool FuDian = false;          // an augmentation dot follows the next written note
    bool pressed = false;         // the last mouse-down found a line in use
    bool dragging = false;        // the mouse held since then has reached another measure
    int PressMeasure = -1;        // the measure of the last mouse-down
    int SelAnchor = -1;           // selected measures: from the anchor to the active one (-1: none)
    int SelActive = -1;

    bool hasSelection() const { return SelAnchor >= 0 && SelActive >= 0; }
    int selectionFirst() const { return std::min(SelAnchor, SelActive); }
    int selectionLast() const { return std::max(SelAnchor, SelActive); }
    void clearSelection() { SelAnchor = SelActive = -1; }

    // The selected measures, or the one at the edit position.
    MeasureClip copySelection(const Song& song) const;
    QString selectionText(const Song& song) const;
    // Cut (the selection, or the measure at the edit position), paste before
    // the measure at the edit position, insert an empty measure there, delete
    // the selection. Each is one change of the song.
    EditOutcome cutSelection(Song& song, const PageView& view);
    EditOutcome paste(Song& song, const PageView& view, const MeasureClip& clip);
    EditOutcome insertMeasure(Song& song, const PageView& view);
    EditOutcome deleteSelection(Song& song, const PageView& view);

    void pressPalette(PaletteButton b);
    void pressDot(DotButton b);
    // Duration button for exponent 0..3 (buttons 2..5 of Tool_Time).
    void pressDuration(int exponent);

    // Toolbar states to mirror.
    bool isPressed(PaletteButton b) const;
    bool isPressed(DotButton b) const;
    bool isDurationPressed(int exponent) const;
    // The thirty-second button is disabled in triplet mode.
    bool isDurationEnabled(int exponent) const;

    // The attribute byte and note byte a click on a melody row writes.
    std::uint8_t attributeByte() const;
    std::uint8_t noteByte() const;

    // Mouse-down at (x, y) twips in the score window showing `view`. A row
    // with no line in use keeps the edit position where it was; returns
    // whether it moved.
    bool mouseDown(const Song& song, const PageView& view, int xTwips, int yTwips, int colWidTwips, int hangGaoTwips);

    // The mouse moved to x twips with the button held since the last
    // mouse-down. Once it reaches another measure than the pressed one, the
    // measures from the pressed one to the one under it (the last for a point
    // past the song's end) are selected, as by Shift+Left/Right, and the
    // release writes nothing. Left or right of the page, the measure just
    // before or after the columns shown is taken and HSCROLL brings it into
    // view, so a drag held there goes on. Returns whether the selection changed.
    bool mouseDrag(const Song& song, const PageView& view, int xTwips, int colWidTwips, int& HSCROLL);

    // The click that follows a mouse-down: BianJi, unless the mouse-down was
    // on a row without a line in use or the mouse was dragged across measures.
    EditOutcome click(Song& song, const PageView& view);

    // Applies the tool at the edit position: writes, erases or slurs on a
    // melody row, adds a measure past the end, or asks for a dialog.
    EditOutcome BianJi(Song& song, const PageView& view);

    // The key map, with the edit position moves: Left/Right to the next or
    // previous symbol of the row's line, Up/Down one row; Space writes the
    // tool and moves on. The page follows the edit position (out.HSCROLL).
    // Returns whether the key is one of the map's.
    bool keyDown(Song& song, const PageView& view, int key, EditOutcome& out);

    // Space on a melody row: writes the chosen symbol (and the pending
    // augmentation dot) and moves to where the next note or rest begins.
    EditOutcome typeNote(Song& song, const PageView& view);
    // Delete: the note at the edit position becomes a rest of its length (a
    // sign or mark goes); Backspace: the same to the symbol before it, where
    // the edit position moves.
    EditOutcome eraseAt(Song& song, const PageView& view, bool before);

    // The song column and line of the edit position.
    int editColumn(const PageView&) const { return EditCOL; }
    int editLine(const PageView& view) const { return lineOfRow(EditRow, view.VSCROLL); }
    // The edit position's page column (may lie off the page).
    int pageColumn(const PageView& view) const { return EditCOL - view.HSCROLL; }
    // Keeps the edit position inside the song (at most EndCOL, where the next
    // measure begins) after the song changed under it.
    void clampToSong(const Song& song);
    // The first column of the page that shows the edit position, from `view`.
    int followingScroll(const PageView& view) const;
};

// The column of line `line` where the next rest or note begins at or after
// `onset` ticks into the measure that opens at A, crossing bar lines; EndCOL
// when none does.
int nextSoundColumn(const Song& song, int line, int A, int onset);
// The next and previous symbol columns of a line (bar lines and empty columns
// passed over); EndCOL after the last, `col` when there is none before.
int nextSymbolColumn(const Song& song, int line, int col);
int previousSymbolColumn(const Song& song, int line, int col);

// After a confirmed chord dialog: the chord line's cell at `col` takes the
// chord code (1 = continue) and the pattern. Refused when the cell is no
// longer a beat of the chord line. Run under Song::mutex.
Refusal setChordCell(Song& song, int col, std::uint8_t hexian, std::uint8_t jieZou);

// After a confirmed percussion dialog: the pattern of the percussion cell.
Refusal setPercussionCell(Song& song, int line, int col, std::uint8_t jieZou);

// The opening bar line column of the measure that holds song column `col`
// (the last measure for a column past the end): where "play from here" resumes.
int measureStartColumn(const Song& song, int col);

} // namespace jy
