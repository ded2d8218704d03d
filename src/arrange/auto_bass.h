#pragma once

#include "model/message.h"

#include <cstdint>

namespace jy {

class Song;
struct MelodyWalk;

// How a bass tone is written on a melody line: a degree with its octave dots
// in the attribute byte, and the sign (9 sharp, 10 flat) to put before it, or 0.
struct BassNote {
    std::uint8_t note = 0;
    std::uint8_t attr = 0;
    std::uint8_t sign = 0;
};

// The written note that sounds the MIDI pitch `sounding` in a song whose key
// lies keyOffset semitones above C (track::getDiaoPianYi). A tone outside the
// key is written as the degree below with a sharp, or, when preferFlat, as
// the degree above with a flat.
BassNote bassNoteFor(int sounding, int keyOffset, bool preferFlat);

// Writes the bass note of measure m of the walk into line L: at the measure's
// first beat, a quarter note sounding the chord's voicing slot 5 an octave
// lower, as the chord player sounds it. A measure whose first beat holds no
// chord keeps its rest. Writing a sign moves the columns after the measure:
// write the measures from the last one backwards.
Refusal writeDiYin(Song& song, const MelodyWalk& walk, int m, int L);

// The line the automatic bass line writes: the first of 3..20 whose kind is
// empty or that is named "自动配置低声部"; -1 when there is none.
int bassLineFor(const Song& song);

// Makes line bassLineFor(song) the bass line ("自动配置低声部", instrument 3,
// kind "旋律"), lays it out as the chord line's rests and writes the bass note
// of every measure. Returns the message for the user when the song has no
// measure or no free line (the song is then unchanged) or when a write is refused.
// Writes the grid: hold song.mutex while playback may run.
Refusal auto_peizhi_dishengbu(Song& song);

} // namespace jy
