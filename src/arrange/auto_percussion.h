#pragma once

#include "model/message.h"

namespace jy {

class Song;

// The percussion pattern for a meter code (0 4/4, 1 3/4, 2 2/4) and a tempo in
// beats per minute; 0 for an unknown meter.
int autoPercussionPattern(int jiePai, int tempo);

// Makes a line a percussion line laid out like the chord line and names the
// pattern for the song's meter and tempo at its first beat. The line is the
// last percussion line among 2..20, else the first line of empty kind there.
// Returns the message for the user when there is no measure or no line;
// the song is then unchanged.
// Writes the grid: hold song.mutex while playback may run.
Refusal auto_peizhi_daji(Song& song);

} // namespace jy
