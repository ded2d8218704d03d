/*
 * Turns palette buttons, keys and mouse actions into edits of the song grid. EditorInput keeps the
 * tool state (ToolState, TimeState, DianState, Is3LianYin, FuDian), the edit position (EditRow,
 * EditCOL) and a measure selection (SelAnchor, SelActive); noteByte and attributeByte encode that
 * state into the two bytes that writeYin and writeSymbol store. A mouse edit runs mouseDown, then
 * any number of mouseDrag calls, then click, which applies BianJi only when the press found a line
 * and no drag followed. Each editing method returns an EditOutcome carrying the refusal, whether
 * the song changed, a dialog to open and a scroll position that keeps EditCOL in view.
 */
#include "edit/editor_input.h"

#include "edit/measure_layout.h"
#include "edit/note_writer.h"
#include "model/note_codes.h"
#include "model/song.h"

#include <algorithm>
#include <array>

namespace jy {

namespace {

// tool is the ToolState a button selects; the triplet button's -1 is never stored, because
// pressPalette and isPressed handle that button through Is3LianYin.
struct PaletteEntry {
    int tool;
    const char* tooltip;
};

// In the order of PaletteButton.
constexpr std::array<PaletteEntry, kPaletteButtonCount> kPalette{{
    {0, "按键（Esc）"},
    {kToolEraser, "橡皮擦"},
    {kRest, "休止符，按键（0）"},
    {2, "音符 1，按键（1）"},
    {3, "音符 2，按键（2）"},
    {4, "音符 3，按键（3）"},
    {5, "音符 4，按键（4）"},
    {6, "音符 5，按键（5）"},
    {7, "音符 6，按键（6）"},
    {8, "音符 7,(按键7）"},
    {kSharp, "升号"},
    {kFlat, "降号"},
    {kNatural, "还原号"},
    {kDot, "附点"},
    {kDash, "附横"},
    {kMarkInstrument, "乐器控制"},
    {kMarkTempo, "速度控制"},
    {kMarkVolume, "音量控制"},
    {kMarkOctave, "升,降8度"},
    {-1, "三连音"},
    {kToolSlur, "连音"},
}};

struct DotEntry {
    int dots;
    const char* tooltip;
};

// dots is the DianState a dot button selects: negative counts are dots below, positive counts dots
// above, 0 none.
constexpr std::array<DotEntry, kDotButtonCount> kDots{{
    {0, ""},
    {-1, "下一点，按键（D）"},
    {-2, "下两点，按键（D）两次"},
    {-3, "下三点，按键（D）三次"},
    {1, "上一点，按键（E）"},
    {2, "上两点，按键（E）两次"},
    {3, "上三点，按键（E）三次"},
}};

bool isDegreeTool(int tool) { return tool >= kDegree1 && tool <= kDegree7; }
// Writing tools are the rest and the seven degrees; only they take a duration in pressDuration and
// the triplet flag in noteByte.
bool isWritingTool(int tool) { return tool >= kRest && tool <= kDegree7; }

bool isBeatCell(std::uint8_t noteByte) { return noteByte != kEmpty && noteByte != kBarLine; }

// Whether a row's line is in use: the chord line, the main melody, or a line with a kind.
bool lineInUse(const Song& song, int line)
{
    return line == 0 || line == 1 || (line > 1 && line < kLineCount && !song.line(line).shuxing.isEmpty());
}

bool isMelodyRow(const Song& song, int line, int row)
{
    return line > 0 && (row == 1 || song.line(line).shuxing == kind::melody());
}

} // namespace

int lineOfRow(int row, int vScroll)
{
    if (row < 0)
        return -1;
    const int line = row <= 1 ? row : vScroll + row;
    return line < kLineCount ? line : -1;
}

// These lookups index the tables by the enum value, so the table order must match PaletteButton
// and DotButton.
QString paletteTooltip(PaletteButton b) { return QString::fromUtf8(kPalette[static_cast<std::size_t>(b)].tooltip); }
QString dotTooltip(DotButton b) { return QString::fromUtf8(kDots[static_cast<std::size_t>(b)].tooltip); }
int toolOfButton(PaletteButton b) { return kPalette[static_cast<std::size_t>(b)].tool; }
int dotsOfButton(DotButton b) { return kDots[static_cast<std::size_t>(b)].dots; }

// The exponents match the F key in keyDown, which steps TimeState 0, 1, 2, 3 and back to 0.
QString durationTooltip(int exponent)
{
    switch (exponent) {
    case 0: return QStringLiteral("四分音符，按键（G）");
    case 1: return QStringLiteral("按键（F）");
    case 2: return QStringLiteral("按键（F）两次");
    case 3: return QStringLiteral("按键（F）三次");
    default: return {};
    }
}

void EditorInput::pressPalette(PaletteButton b)
{
    // Any palette button clears the duration and the dots; the triplet button toggles Is3LianYin
    // between 0 and -1 and keeps the tool.
    TimeState = 0;
    DianState = 0;
    if (b == PaletteButton::Y3LianYin)
        Is3LianYin = Is3LianYin ? 0 : -1;
    else
        ToolState = static_cast<std::int16_t>(toolOfButton(b));
}

void EditorInput::pressDot(DotButton b)
{
    DianState = 0;
    // Dots belong to degree notes only; under any other tool the dot buttons leave DianState at 0.
    if (isDegreeTool(ToolState))
        DianState = static_cast<std::int16_t>(dotsOfButton(b));
}

void EditorInput::pressDuration(int exponent)
{
    // Exponents outside 0..3, and exponent 3 while the triplet is on, are ignored and keep the
    // current duration.
    if (exponent < 0 || exponent > 3 || !isDurationEnabled(exponent))
        return;
    TimeState = 0;
    if (isWritingTool(ToolState))
        TimeState = static_cast<std::int16_t>(exponent);
}

bool EditorInput::isPressed(PaletteButton b) const
{
    if (b == PaletteButton::Y3LianYin)
        return Is3LianYin != 0;
    return toolOfButton(b) == ToolState;
}

bool EditorInput::isPressed(DotButton b) const { return dotsOfButton(b) == DianState; }
bool EditorInput::isDurationPressed(int exponent) const { return exponent == TimeState; }
bool EditorInput::isDurationEnabled(int exponent) const { return !(exponent == 3 && Is3LianYin); }

// The low bits hold the duration exponent and each dot adds 16; dots below add kOctaveBelow as
// well. Example: TimeState 1 and DianState -2 give 1 + 32 + kOctaveBelow.
std::uint8_t EditorInput::attributeByte() const
{
    const int dots = DianState < 0 ? -DianState : DianState;
    return static_cast<std::uint8_t>(TimeState + 16 * dots + (DianState < 0 ? kOctaveBelow : 0));
}

std::uint8_t EditorInput::noteByte() const
{
    int m = ToolState;
    // Only writing tools take the triplet flag; signs and marks are written without it.
    if (Is3LianYin && isWritingTool(ToolState))
        m += kTripletFlag;
    return static_cast<std::uint8_t>(m);
}

bool EditorInput::mouseDown(const Song& song, const PageView& view, int xTwips, int yTwips, int colWidTwips,
                            int hangGaoTwips)
{
    // A press starts with no drag and no pressed measure, so when it fails the following drag and
    // click do nothing.
    pressed = false;
    dragging = false;
    PressMeasure = -1;
    if (colWidTwips <= 0 || hangGaoTwips <= 0 || xTwips < 0 || yTwips < 0)
        return false;
    // The row is capped at 32767 so it fits EditRow's 16 bits.
    const int row = std::min(yTwips / hangGaoTwips, 32767);
    pressed = lineInUse(song, lineOfRow(row, view.VSCROLL));
    if (!pressed)
        return false;
    clearSelection();
    EditRow = static_cast<std::int16_t>(row);
    EditCOL = static_cast<std::int16_t>(std::clamp(view.HSCROLL + xTwips / colWidTwips, 0, kMaxCol));
    // The column is capped at EndCOL - 2, the last column inside a measure, so a press at or past
    // the end counts as the last measure.
    PressMeasure = measureAt(song, std::min<int>(EditCOL, song.GequInfo.EndCOL - 2));
    return true;
}

bool EditorInput::mouseDrag(const Song& song, const PageView& view, int xTwips, int colWidTwips, int& HSCROLL)
{
    HSCROLL = view.HSCROLL;
    // A drag needs a press that found a measure and a song with at least one column inside a
    // measure.
    if (!pressed || PressMeasure < 0 || colWidTwips <= 0 || song.GequInfo.EndCOL < 2)
        return false;
    // Off the page: the column just before or after the columns shown (the
    // last may be cut), so that a drag held there goes on measure by measure.
    const int shown = std::max(view.pageColumns - 1, 1);
    int col = view.HSCROLL + xTwips / colWidTwips;
    if (xTwips < 0)
        col = view.HSCROLL - 1;
    else if (xTwips / colWidTwips >= shown)
        col = view.HSCROLL + shown;
    col = std::clamp(col, 0, song.GequInfo.EndCOL - 2);
    const int m = measureAt(song, col);
    // A drag that stays in the pressed measure does not start a selection; once dragging, moving
    // back to it shrinks the selection to that one measure.
    if (m < 0 || (!dragging && m == PressMeasure))
        return false;
    // false when the selection would not change.
    if (dragging && SelAnchor == PressMeasure && SelActive == m)
        return false;
    dragging = true;
    SelAnchor = PressMeasure;
    SelActive = m;
    // The edit position follows the active end of the selection, just after its bar line.
    EditCOL = static_cast<std::int16_t>(measureBarColumn(song, SelActive) + 1);
    // The page shows the whole active measure where it can.
    const int begin = measureBarColumn(song, m);
    const int end = measureBarColumn(song, m + 1);
    // Example: HSCROLL 10, 8 columns shown and the measure ending at column 20 give HSCROLL 13,
    // showing 13..20; when the measure is wider than the page, the next step moves to its start
    // instead.
    if (end >= view.HSCROLL + shown)
        HSCROLL = std::max(view.HSCROLL, end - shown + 1);
    if (begin < HSCROLL)
        HSCROLL = begin;
    return true;
}

EditOutcome EditorInput::click(Song& song, const PageView& view)
{
    // A click ending a drag or a failed press edits nothing and only clears the press state.
    if (!pressed || dragging) {
        pressed = dragging = false;
        EditOutcome out;
        out.HSCROLL = view.HSCROLL;
        return out;
    }
    pressed = false;
    return BianJi(song, view);
}

void EditorInput::clampToSong(const Song& song)
{
    // EditCOL may equal EndCOL, the column where a write adds a measure, but never goes past it.
    EditCOL = static_cast<std::int16_t>(std::clamp<int>(EditCOL, 0, song.GequInfo.EndCOL));
}

int EditorInput::followingScroll(const PageView& view) const
{
    // The smallest scroll change that puts EditCOL among the fully shown columns. Example: HSCROLL
    // 0, 9 page columns and EditCOL 8 give 1.
    const int columns = std::max(view.pageColumns - 1, 1);   // the last column may be cut
    if (EditCOL < view.HSCROLL)
        return EditCOL;
    if (EditCOL >= view.HSCROLL + columns)
        return EditCOL - columns + 1;
    return view.HSCROLL;
}

// A is a measure's bar line column. Walks the measure's columns adding up their times and returns
// the first rest or note starting at time onset or later; failing that, the first rest or note in
// a later measure; failing that, EndCOL.
int nextSoundColumn(const Song& song, int line, int A, int onset)
{
    const int endCol = song.GequInfo.EndCOL;
    const track& l = song.line(line);
    const NoteGridData& grid = song.NoteGrid;
    if (A < 0 || A >= endCol - 1)
        return endCol;
    const int E = l.getXiaoJieEnd(A + 1);
    const std::vector<int> times = l.getTimes(A + 1, E);
    int t = 0;
    for (int c = A + 1; c <= E; ++c) {
        // t is still the onset of column c here, because the time of c is added only after the
        // test.
        if (t >= onset && isRestOrNote(grid.note(line, c)))
            return c;
        t += times[static_cast<std::size_t>(c - A - 1)];
    }
    for (int c = E + 1; c < endCol; ++c) {
        if (isRestOrNote(grid.note(line, c)))
            return c;
    }
    return endCol;
}

int nextSymbolColumn(const Song& song, int line, int col)
{
    const int endCol = song.GequInfo.EndCOL;
    // Bar lines and empty cells are stepped over; with none left, the result is EndCOL.
    for (int c = std::max(col + 1, 0); c < endCol; ++c) {
        const std::uint8_t b = song.NoteGrid.note(line, c);
        if (b != kEmpty && b != kBarLine)
            return c;
    }
    return endCol;
}

int previousSymbolColumn(const Song& song, int line, int col)
{
    // Column 0 is never returned; with no symbol before col, the position stays at col.
    for (int c = std::min<int>(col, song.GequInfo.EndCOL) - 1; c > 0; --c) {
        const std::uint8_t b = song.NoteGrid.note(line, c);
        if (b != kEmpty && b != kBarLine)
            return c;
    }
    return col;
}

EditOutcome EditorInput::BianJi(Song& song, const PageView& view)
{
    EditOutcome out;
    out.HSCROLL = view.HSCROLL;
    const int C = editColumn(view);
    const int L = editLine(view);
    out.column = C;
    out.line = L;
    const int endCol = song.GequInfo.EndCOL;

    // paper without a line
    if (L < 0 || !lineInUse(song, L))
        return out;   // paper without a line
    if (C > endCol) {
        const int oldEnd = endCol;
        out.message = song.line(1).writeYin(C, 0, 0);
        out.changed = song.GequInfo.EndCOL != oldEnd;
        return out;
    }
    if (L < 0 || C < 0)
        return out;
    track& line = song.line(L);
    NoteGridData& grid = song.NoteGrid;

    // Line 0 is the chord line whatever its kind text says.
    if (isMelodyRow(song, L, EditRow)) {
        // Tools below 100 go through writeYin; the eraser and the slur are handled in the branches
        // below.
        if (ToolState < 100) {
            out.message = line.writeYin(C, noteByte(), attributeByte());
            // A refused write still counts as a change when EndCOL moved.
            out.changed = !out.message || song.GequInfo.EndCOL != endCol;
        } else if (ToolState == kToolEraser) {
            const int code = grid.note(L, C) & kCodeMask;
            // The eraser clears only signs and marks; a note or rest is refused with a message
            // suggesting a rest in its place.
            if (isSign(code) || isMark(code)) {
                grid.setCell(L, C, 0, 0);
                // The column may now be empty in every line: lay the measure out anew.
                const int A = song.line(0).getXiaoJieBegin(C);
                const int B = song.line(0).getXiaoJieEnd(C);
                PaiBan(song, A, B);
                out.changed = true;
            } else {
                out.message = editorRefusal("你不能擦除该音符，但你可以在该位置写上休止符！");
            }
        } else if (ToolState == kToolSlur) {
            const std::uint8_t b = grid.note(L, C);
            const int code = b & kCodeMask;
            // The tie flag goes only on degree notes that lack it; a second slur click does not
            // remove it, and rests and marks are ignored.
            if (code >= kDegree1 && code <= kDegree7 && !(b & kTieFlag)) {
                grid.setNote(L, C, static_cast<std::uint8_t>(b | kTieFlag));
                out.changed = true;
            }
        }
        return out;
    }
    // Outside melody rows, the last measure-less columns open nothing.
    if (C >= endCol - 1)
        return out;
    if (line.shuxing == kind::lyrics()) {
        // The lyrics field gets the whole measure around C, not only the column.
        out.open = EditOutcome::Open::LyricsField;
        out.measureBegin = song.line(0).getXiaoJieBegin(C);
        out.measureEnd = song.line(0).getXiaoJieEnd(C);
        return out;
    }
    // The chord dialog gets the cell's current bytes; setChordCell writes the result back.
    if (EditRow == 0 && isBeatCell(grid.note(0, C))) {
        out.open = EditOutcome::Open::ChordDialog;
        out.note = grid.note(0, C);
        out.attr = grid.attr(0, C);
        return out;
    }
    // A percussion cell opens its dialog; setPercussionCell stores the chosen attribute byte.
    if (L != 0 && line.shuxing == kind::percussion() && isBeatCell(grid.note(L, C))) {
        out.open = EditOutcome::Open::PercussionDialog;
        out.note = grid.note(L, C);
        out.attr = grid.attr(L, C);
    }
    return out;
}

EditOutcome EditorInput::typeNote(Song& song, const PageView& view)
{
    clampToSong(song);
    const int L = editLine(view);
    // Rows that are not melody, and tools outside kRest..kMarkOctave such as the eraser or the
    // slur, act as a click at the position, after which the position moves on.
    if (L < 0 || !isMelodyRow(song, L, EditRow) || ToolState < kRest || ToolState > kMarkOctave) {
        // Nothing to type here: the tool applies as a click, then the position moves on.
        EditOutcome out = BianJi(song, view);
        if (L >= 0)
            EditCOL = static_cast<std::int16_t>(nextSymbolColumn(song, L, EditCOL));
        out.HSCROLL = followingScroll(view);
        return out;
    }
    EditOutcome out;
    out.line = L;
    out.column = EditCOL;
    const int endCol = song.GequInfo.EndCOL;
    const std::uint8_t note = noteByte();
    WrittenPlace place;
    // place returns the measure's bar line column and the onset and length of what was written,
    // which decide where the edit position goes next.
    out.message = writeSymbol(song.line(L), EditCOL, note, attributeByte(), &place);
    out.changed = !out.message || song.GequInfo.EndCOL != endCol;
    // On a refusal the edit position stays put.
    if (out.message) {
        out.HSCROLL = followingScroll(view);
        return out;
    }
    // ends is the time inside the measure where the written symbol ends.
    int ends = place.onset + place.length;
    // A dotted rest or note takes a kDot in the column where the next sound would begin; triplets
    // take no dot, and a dot past the measure's end is refused.
    if (FuDian && isRestOrNote(note) && !(note & kTripletFlag)) {
        // The dot goes right after the note: where the next sound begins in its measure.
        const int after = nextSoundColumn(song, L, place.measureBegin, ends);
        const int E = song.line(L).getXiaoJieEnd(place.measureBegin + 1);
        WrittenPlace dotPlace;
        if (after > E)
            out.message = editorRefusal("该位置不能写入附点音符。");
        else
            out.message = writeSymbol(song.line(L), after, kDot, 0, &dotPlace);
        if (!out.message)
            ends = dotPlace.onset + dotPlace.length;
    }
    // FuDian lasts for one symbol; dots are cleared after a rest or note but kept after signs and
    // marks.
    FuDian = false;
    if (isRestOrNote(note))
        DianState = 0;
    // At the song's end this is EndCOL: the next write there adds the measure.
    EditCOL = static_cast<std::int16_t>(nextSoundColumn(song, L, place.measureBegin, ends));
    out.HSCROLL = followingScroll(view);
    return out;
}

EditOutcome EditorInput::eraseAt(Song& song, const PageView& view, bool before)
{
    clampToSong(song);
    EditOutcome out;
    const int L = editLine(view);
    out.line = L;
    if (L < 0 || !isMelodyRow(song, L, EditRow)) {
        // Backspace still moves back on rows that cannot be erased.
        if (before && L >= 0)
            EditCOL = static_cast<std::int16_t>(previousSymbolColumn(song, L, EditCOL));
        out.HSCROLL = followingScroll(view);
        return out;
    }
    // Backspace erases the symbol before the position; Delete erases the one at it.
    if (before)
        EditCOL = static_cast<std::int16_t>(previousSymbolColumn(song, L, EditCOL));
    const int C = EditCOL;
    out.column = C;
    out.HSCROLL = followingScroll(view);
    // Column 0 and the columns from EndCOL - 1 on are never erased.
    if (C <= 0 || C >= song.GequInfo.EndCOL - 1)
        return out;
    NoteGridData& grid = song.NoteGrid;
    const std::uint8_t b = grid.note(L, C);
    const int code = b & kCodeMask;
    if (code >= kDegree1 && code <= kDegree7) {
        // A rest of the same length: the measure's time stays whole.
        grid.setCell(L, C, static_cast<std::uint8_t>(kRest | (b & kTripletFlag)),
                     static_cast<std::uint8_t>(grid.attr(L, C) & kDurationMask));
        out.changed = true;
    } else if (code == kDash || code == kDot) {
        const int t = song.line(L).getTime(C);
        // A dash or dot becomes a rest whose base length equals its time; when no exponent 0..3
        // matches, or the cell is a triplet, it stays. Example: a dash lasting baseLength(1)
        // becomes a rest with exponent 1.
        for (int e = 0; e <= 3; ++e) {
            if (baseLength(e) == t && !(b & kTripletFlag)) {
                grid.setCell(L, C, kRest, static_cast<std::uint8_t>(e));
                out.changed = true;
            }
        }
    } else if (isSign(code) || isMark(code)) {
        grid.setCell(L, C, 0, 0);
        // Unlike the eraser in BianJi, this reports the refusal from PaiBan.
        out.message = PaiBan(song, song.line(0).getXiaoJieBegin(C), song.line(0).getXiaoJieEnd(C));
        out.changed = true;
    }
    return out;
}

bool EditorInput::keyDown(Song& song, const PageView& view, int key, EditOutcome& out)
{
    // Returns whether the key is one the editor knows; out starts empty and holds the result of
    // any edit the key caused.
    out = EditOutcome{};
    clampToSong(song);
    out.HSCROLL = view.HSCROLL;
    const int L = editLine(view);
    bool known = true;
    if (key == editkey::Esc) {
        // Esc clears the tool, duration, dots and dot flag; the triplet setting stays.
        ToolState = TimeState = DianState = 0;
        FuDian = false;
    } else if (key == 'Q') {
        ToolState = kToolEraser;
        TimeState = DianState = 0;
        FuDian = false;
    } else if (key == editkey::Space) {
        clearSelection();
        out = typeNote(song, view);
    } else if (key == editkey::Delete && hasSelection()) {
        out = deleteSelection(song, view);
    } else if (key == editkey::Delete || key == editkey::Backspace) {
        out = eraseAt(song, view, key == editkey::Backspace);
    } else if (key == editkey::ShiftLeft || key == editkey::ShiftRight) {
        const int count = measureCountOf(song);
        if (!hasSelection()) {
            // The first Shift press selects the measure at the edit position; later presses move
            // the active end by one, held in 0..count - 1.
            SelAnchor = SelActive = measureAt(song, std::min<int>(EditCOL, song.GequInfo.EndCOL - 2));
            if (SelAnchor < 0)
                clearSelection();
        } else {
            SelActive = std::clamp(SelActive + (key == editkey::ShiftLeft ? -1 : 1), 0, std::max(count - 1, 0));
        }
        if (hasSelection())
            EditCOL = static_cast<std::int16_t>(measureBarColumn(song, SelActive) + 1);
        out.HSCROLL = followingScroll(view);
    } else if (key >= '0' && key <= '9') {
        // The duration and the dots chosen stay for the note.
        ToolState = static_cast<std::int16_t>(key - '0' + 1);
    } else if (key == editkey::Minus) {
        ToolState = kDash;
        DianState = 0;
        FuDian = false;
    } else if (key == editkey::Period) {
        // The dot flag applies to the next symbol typed with Space.
        FuDian = !FuDian;
    } else if (key == 'D') {
        // D steps the dots below as 1, 2, 3, none; from dots above it starts again at 1 below. E
        // mirrors it upwards.
        if (DianState > 0)
            DianState = 0;
        DianState = static_cast<std::int16_t>(DianState == -3 ? 0 : DianState - 1);
    } else if (key == 'E') {
        if (DianState < 0)
            DianState = 0;
        DianState = static_cast<std::int16_t>(DianState == 3 ? 0 : DianState + 1);
    } else if (key == 'F') {
        TimeState = static_cast<std::int16_t>(TimeState >= 3 ? 0 : TimeState + 1);
    } else if (key == 'G') {
        TimeState = 0;
    } else if (key == 'T') {
        Is3LianYin = Is3LianYin ? 0 : -1;
    } else if (key == editkey::Left || key == editkey::Right) {
        clearSelection();
        if (L >= 0)
            EditCOL = static_cast<std::int16_t>(key == editkey::Left ? previousSymbolColumn(song, L, EditCOL)
                                                                      : nextSymbolColumn(song, L, EditCOL));
        out.HSCROLL = followingScroll(view);
    } else if (key == editkey::Up) {
        if (EditRow > 0)
            --EditRow;
    } else if (key == editkey::Down) {
        // The last row that still has a line. Example: 10 page rows, VSCROLL 15 and 21 lines give
        // min(10, 6) - 1 = 5.
        const int lastRow = std::max(0, std::min(view.pageRows, kLineCount - view.VSCROLL) - 1);
        if (EditRow < lastRow)
            ++EditRow;
    } else {
        known = false;
    }
    // No tool and the rest never carry dots.
    if (ToolState == 0 || ToolState == kRest)
        DianState = 0;
    return known;
}

// Without a selection, the measure at the edit position is copied; past every measure the clip is
// empty.
MeasureClip EditorInput::copySelection(const Song& song) const
{
    if (hasSelection())
        return copyMeasures(song, selectionFirst(), selectionLast() - selectionFirst() + 1);
    const int m = measureAt(song, std::min<int>(EditCOL, song.GequInfo.EndCOL - 2));
    return m < 0 ? MeasureClip{} : copyMeasures(song, m, 1);
}

QString EditorInput::selectionText(const Song& song) const
{
    if (hasSelection())
        return melodyText(song, selectionFirst(), selectionLast() - selectionFirst() + 1);
    const int m = measureAt(song, std::min<int>(EditCOL, song.GequInfo.EndCOL - 2));
    return m < 0 ? QString() : melodyText(song, m, 1);
}

EditOutcome EditorInput::deleteSelection(Song& song, const PageView& view)
{
    EditOutcome out;
    int first = selectionFirst();
    int count = selectionLast() - first + 1;
    if (!hasSelection()) {
        // Without a selection, the measure at the edit position is deleted, or nothing when there
        // is none.
        first = measureAt(song, std::min<int>(EditCOL, song.GequInfo.EndCOL - 2));
        count = first < 0 ? 0 : 1;
    }
    clearSelection();
    if (count > 0) {
        deleteMeasures(song, first, count);
        out.changed = true;
        // The edit position moves to the measure that now sits where the first deleted one was,
        // capped at EndCOL.
        EditCOL = static_cast<std::int16_t>(std::min(measureBarColumn(song, first) + 1, int(song.GequInfo.EndCOL)));
    }
    out.HSCROLL = followingScroll(view);
    return out;
}

EditOutcome EditorInput::cutSelection(Song& song, const PageView& view)
{
    // Cutting copies nothing itself; it only deletes.
    return deleteSelection(song, view);
}

namespace {

// The measure before which a paste or an insert goes: the one at the edit position, or the end.
int insertionMeasure(const Song& song, int col)
{
    // From EndCOL - 1 on, the insert goes after the last measure; a column before the first
    // measure inserts before measure 0.
    if (col >= song.GequInfo.EndCOL - 1)
        return measureCountOf(song);
    return std::max(measureAt(song, col), 0);
}

} // namespace

EditOutcome EditorInput::paste(Song& song, const PageView& view, const MeasureClip& clip)
{
    EditOutcome out;
    const int before = insertionMeasure(song, EditCOL);
    clearSelection();
    out.message = insertMeasures(song, before, clip);
    // An empty clip or a refused insert reports no change and keeps the edit position.
    out.changed = !out.message && !clip.empty();
    if (out.changed)
        EditCOL = static_cast<std::int16_t>(measureBarColumn(song, before) + 1);
    out.HSCROLL = followingScroll(view);
    return out;
}

EditOutcome EditorInput::insertMeasure(Song& song, const PageView& view)
{
    EditOutcome out;
    const int before = insertionMeasure(song, EditCOL);
    clearSelection();
    out.message = insertEmptyMeasure(song, before);
    out.changed = !out.message;
    if (out.changed)
        EditCOL = static_cast<std::int16_t>(measureBarColumn(song, before) + 1);
    out.HSCROLL = followingScroll(view);
    return out;
}

Refusal setChordCell(Song& song, int col, std::uint8_t hexian, std::uint8_t jieZou)
{
    // Only a beat cell inside a measure takes a chord, and the new byte may not be empty or a bar
    // line, so the cell stays a beat cell.
    if (col < 0 || col >= song.GequInfo.EndCOL - 1 || !isBeatCell(song.NoteGrid.note(0, col)) || hexian == kEmpty
        || hexian == kBarLine)
        return editorRefusal("你填写音符的位置不恰当！");
    song.NoteGrid.setCell(0, col, hexian, jieZou);
    return std::nullopt;
}

Refusal setPercussionCell(Song& song, int line, int col, std::uint8_t jieZou)
{
    if (line <= 0 || line >= kLineCount || song.line(line).shuxing != kind::percussion() || col < 0
        || col >= song.GequInfo.EndCOL - 1 || !isBeatCell(song.NoteGrid.note(line, col)))
        return editorRefusal("你填写音符的位置不恰当！");
    // Only the attribute byte changes; the note byte stays.
    song.NoteGrid.setAttr(line, col, jieZou);
    return std::nullopt;
}

int measureStartColumn(const Song& song, int col)
{
    const int lastInside = song.GequInfo.EndCOL - 2;
    // With no column inside a measure, the start is column 0.
    if (lastInside < 0)
        return 0;
    return song.line(0).getXiaoJieBegin(std::clamp(col, 0, lastInside));
}

} // namespace jy
