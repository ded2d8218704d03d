#pragma once

#include "model/message.h"
#include "model/note_grid.h"

#include <QString>
#include <span>
#include <vector>

namespace jy {

class Song;
class track;

// Refusal of a measure whose lines do not add up to the same time (only a
// damaged song has one).
inline constexpr const char* kMisalignedMeasureText = "该小节的时值不对，不能排版！";

// A text of n full-width spaces (empty for n <= 0).
QString getKongGe(int n);

// Times of a run of cells of one line, as getTime would give them were the
// cells laid into consecutive columns. A dot with no timed cell before it in
// the run gets 0.
std::vector<int> cellTimes(const track& line, std::span<const Cell> cells);

// Lays the measure from its opening bar line A to its last column B out anew
// across all lines, and moves the rest of the song and the lyrics by the
// change in width. Refused (and nothing changed) when the song would grow
// past its last column or the measure's lines do not line up.
Refusal PaiBan(Song& song, int A, int B);

// As PaiBan, with the cells of one line given instead of read from the grid:
// `cells` runs from the opening bar line up to the closing bar line, which is
// not included, and holds no empty cells. lineNo -1 reads every line from the grid.
Refusal layoutMeasure(Song& song, int A, int B, int lineNo, std::span<const Cell> cells);

} // namespace jy
