#pragma once

#include "model/message.h"

#include <array>
#include <cstdint>

namespace jy {

class Song;
struct MelodyWalk;

// The candidate chords, best first on a tie: C F G Am Dm Em E in major,
// Am Dm Em E C F G in minor.
using ChordCandidates = std::array<std::uint8_t, 7>;
const ChordCandidates& candidateChords(bool major);

// The candidate whose tones sound longest in measure m of the walk (the
// earlier one on a tie), or 0 when no candidate tone sounds there.
std::uint8_t bestChordFor(const MelodyWalk& walk, int m, bool major);

// Writes one chord per measure of the melody on the chord line, at the
// measure's first beat, spelled in the song's key, and starts the
// accompaniment pattern "节奏1" on the first measure. Chords of measures
// without melody, of other beats or of earlier runs stay as they are.
// Returns the note for the user when the mode could not be decided (the
// chords are then chosen in minor).
// Writes the grid: hold song.mutex while playback may run.
std::optional<Message> auto_peizhi_hexian(Song& song);

} // namespace jy
