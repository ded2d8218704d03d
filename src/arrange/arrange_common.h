#pragma once

#include "model/message.h"

#include <QString>

namespace jy {

class Song;

// Title of the arrangers' messages.
inline QString arrangeTitle() { return QStringLiteral("简韵工坊"); }

inline Message arrangeMessage(const char* utf8Text)
{
    return Message{arrangeTitle(), QString::fromUtf8(utf8Text)};
}

// The name the automatic bass line gives its line.
inline QString bassLineName() { return QStringLiteral("自动配置低声部"); }

// The first beat cell of the measure opened by the bar line in column barCol:
// the first column of the chord line after it that is not empty. A melody's
// sign or mark may stand before the first beat, in a column that is empty on
// the chord line. -1 when barCol opens no measure of the song.
int firstBeatColumn(const Song& song, int barCol);

// The next column of a line after col whose note byte is not 0, with the
// limits of track::nextChar (101 empty columns, EndCOL + 10), but leaving the
// play position alone. -1 when there is none.
int nextNonEmptyColumn(const Song& song, int line, int col);

// Rewrites line L (1..20) from the chord line, columns 0..EndCOL: one quarter
// rest for every chord or pattern cell, the chord line's other cells as they
// are ("continue" becomes a quarter rest, bar lines and empty columns stay).
// Measures in which a column held only by line L is left empty are laid out
// anew. Refused only when a measure cannot be laid out.
Refusal ResetLineFromHesheng(Song& song, int L);

} // namespace jy
