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
// the run halves `timeBefore` (the time of the nearest timed column before
// the run; 0 when there is none).
std::vector<int> cellTimes(const track& line, std::span<const Cell> cells, int timeBefore = 0);

// The time of the nearest timed column before col in a line (what a dot in
// col would halve); 0 when none is.
int timeBefore(const track& line, int col);

// A column of the written line whose sound, after a rewrite, begins later:
// the part a new symbol left of a note. Lyrics under that column follow the
// note to `onset` (ticks from the measure's start).
struct LyricsFollow {
    int column = -1;
    int onset = 0;
};

// Lays the measure from its opening bar line A to its last column B out anew
// across all lines, and moves the rest of the song and the lyrics by the
// change in width. Refused (and nothing changed) when the song would grow
// past its last column or the measure's lines do not line up.
Refusal PaiBan(Song& song, int A, int B);

// As PaiBan, with the cells of one line given instead of read from the grid:
// `cells` runs from the opening bar line up to the closing bar line, which is
// not included, and holds no empty cells. lineNo -1 reads every line from the grid.
// The lyrics of the measure keep their time positions (see relayLyrics).
Refusal layoutMeasure(Song& song, int A, int B, int lineNo, std::span<const Cell> cells,
                      LyricsFollow follow = {});

} // namespace jy
