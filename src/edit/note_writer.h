#pragma once

#include "model/message.h"

namespace jy {

class Song;

// Adds one measure at the end of every line and raises EndCOL. Refused when
// the meter is unknown or the song has no room for another measure.
Refusal addMeasure(Song& song);

} // namespace jy
