#pragma once

#include "model/message.h"

#include <cstdint>

namespace jy {

class Song;
class track;

// Where a write put its symbol, found by time so that it holds after the
// layout: the measure's opening bar line, the symbol's onset in ticks from
// the measure's start, and its time (for a triplet group, one note's).
struct WrittenPlace {
    int measureBegin = -1;
    int onset = 0;
    int length = 0;
};

// writeYin, telling where the symbol went when `place` is given.
Refusal writeSymbol(track& line, int COL, std::uint8_t Myin, std::uint8_t Mtime, WrittenPlace* place);

// Adds one measure at the end of every line and raises EndCOL. Refused when
// the meter is unknown or the song has no room for another measure.
Refusal addMeasure(Song& song);

} // namespace jy
