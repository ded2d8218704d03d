#include "arrange/arrange_common.h"

#include "edit/measure_layout.h"
#include "model/note_codes.h"
#include "model/song.h"

#include <vector>

namespace jy {

int firstBeatColumn(const Song& song, int barCol)
{
    const int endCol = song.GequInfo.EndCOL;
    if (barCol < 0 || barCol >= endCol - 1 || song.NoteGrid.note(0, barCol) != kBarLine)
        return -1;
    for (int c = barCol + 1; c < endCol; ++c) {
        const std::uint8_t n = song.NoteGrid.note(0, c);
        if (n == kBarLine)
            return -1;
        if (n != 0)
            return c;
    }
    return -1;
}

int nextNonEmptyColumn(const Song& song, int line, int col)
{
    const int endCol = song.GequInfo.EndCOL;
    int emptyPassed = 0;
    for (int c = col + 1; c <= kMaxCol && c <= endCol + 10; ++c) {
        if (c < 0)
            continue;
        if (song.NoteGrid.note(line, c) != 0)
            return c;
        if (++emptyPassed >= 101)
            break;
    }
    return -1;
}

Refusal ResetLineFromHesheng(Song& song, int L)
{
    if (L < 1 || L >= kLineCount)
        return std::nullopt;
    const int last = std::min<int>(song.GequInfo.EndCOL, kMaxCol);
    NoteGridData& grid = song.NoteGrid;
    // Opening bar lines of the measures where the line loses a column of its own.
    std::vector<int> narrowed;
    int bar = 0;
    for (int c = 0; c <= last; ++c) {
        const Cell chord{grid.note(0, c), grid.attr(0, c)};
        if (chord.note == kBarLine)
            bar = c;
        if (chord.empty() && (grid.note(L, c) != 0 || grid.attr(L, c) != 0)
            && (narrowed.empty() || narrowed.back() != bar))
            narrowed.push_back(bar);
        const Cell cell = skeletonCell(chord);
        grid.setCell(L, c, cell.note, cell.attr);
    }
    // A column that only this line used is now empty in every line: lay those
    // measures out anew, from the last, so that the others keep their columns.
    for (auto it = narrowed.rbegin(); it != narrowed.rend(); ++it) {
        if (*it >= song.GequInfo.EndCOL - 1)
            continue;
        if (Refusal r = PaiBan(song, *it, song.line(0).getXiaoJieEnd(*it)))
            return r;
    }
    return std::nullopt;
}

} // namespace jy
