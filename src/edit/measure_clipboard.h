#pragma once

// Whole measures taken out of a song and put back in: copy, cut, paste,
// inserting an empty measure and deleting measures. Every line goes with
// them (chords, percussion, lyrics), so the layout stays whole.

#include "model/message.h"
#include "model/note_grid.h"

#include <QString>
#include <array>
#include <vector>

namespace jy {

class Song;

// Measures are counted from 0; measure m opens at the m-th bar line.
int measureCountOf(const Song& song);
// The measure that holds song column col (the last one for a column past the
// end); -1 in a song without measures.
int measureAt(const Song& song, int col);
// The column of the bar line that opens measure m (EndCOL - 1 for m = count).
int measureBarColumn(const Song& song, int m);

// Copied measures: the columns after an opening bar line up to and including
// the last closing one, in all 21 lines, with the lyrics of those columns.
struct MeasureClip {
    int JiePai = 0;
    int measures = 0;
    int width = 0;   // columns
    std::array<std::vector<Cell>, kLineCount> cells;
    std::array<QString, kLineCount> lyrics;
    bool empty() const { return measures == 0; }
    std::size_t bytes() const;
};

// The measures first .. first + count - 1 (clamped to the song).
MeasureClip copyMeasures(const Song& song, int first, int count);

// Puts the clip's measures in before measure `before` (at the end for
// before = the measure count). Refused, with nothing changed, when the meter
// differs or the song would grow past its maximum length.
Refusal insertMeasures(Song& song, int before, const MeasureClip& clip);

// An empty measure (rests on the beats) before measure `before`.
Refusal insertEmptyMeasure(Song& song, int before);

// Takes the measures first .. first + count - 1 out of the song.
void deleteMeasures(Song& song, int first, int count);

// The main melody of the measures as plain text: "1 1 5 5 | 6 6 5 - |".
// Underlines as "_", octave dots as "'" above and "," below.
QString melodyText(const Song& song, int first, int count);

} // namespace jy
