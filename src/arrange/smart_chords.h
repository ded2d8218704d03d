#pragma once

// Smart chords (智能配和弦): a harmoniser that chooses the chord sequence for
// the whole melody at once.
//
// Model. The melody lines (kind "主旋律" or "旋律", not the automatic bass
// line) are walked into tones with their onset and length inside the measure,
// written pitch classes, C = degree 1.
//
// 1. Key and mode. The melody's pitch-class durations are correlated (Pearson)
//    with the Krumhansl-Kessler major profile on degree 1 and the minor
//    profile on degree 6. Added to those: +0.3 for the mode whose tonic is
//    the final note, +0.1 for the mode whose tonic is the first note struck
//    on a first beat, +0.1 for minor when the raised degree 5 (G sharp)
//    sounds. Greater wins; major on a tie.
// 2. Slots. Two per measure in 4/4 (the halves) and 2/4 (the beats), one in
//    3/4. A chord fills one slot or more.
// 3. Vocabulary, written as in C, with a prior added per slot:
//      major: C 0, F -0.1, G -0.1, G7 -0.35, Am -0.35, Dm -0.35, Em -0.8,
//             D, E (V/V, V/vi) -0.9, D7, E7 -1.1; a secondary dominant
//             takes -3 more in a slot where its raised tone does not sound
//      minor: Am 0, Dm -0.1, E -0.1, E7 -0.35, F -0.4, C -0.4, G -0.5
// 4. Melody fit of a chord in a slot, over the tones sounding in it: the
//    weight w = beats sounding in the slot x 1.5 struck on the slot's first
//    beat, 1.2 held into it, 1.0 struck on another beat, 0.6 off the beat
//    (x 0.3 for the tones after a phrase's final note of 3 beats or more in
//    its measure: they lead into the next phrase). A chord tone adds w (its
//    seventh 0.8 w); another tone takes w x 1.2 on the slot's first beat or
//    held into it, x 0.8 on another beat, x 0.5 off the beat, but only
//    x 0.15 (x 0.6 on the measure's first beat) when it is a short tone of a
//    stepwise run or a neighbour tone whose ends are tones of the chord;
//    -1.0 w more when the chord holds the same degree raised (G against E).
// 5. Transitions between consecutive slots: a change at a bar line -0.1; a
//    change inside a measure -1.4 in 4/4, -1.6 in 2/4 (-0.6 in a measure
//    where a phrase ends); dominant -> subdominant or ii -0.7; ii -> tonic
//    -0.5; a dominant seventh not going to the tonic function -0.4; a
//    secondary dominant +0.3 into its target, else -0.8.
// 6. Cadences. A phrase ends on a note of two beats or more (a whole measure
//    in 3/4), on a note followed by a rest, and on the last note of every
//    4th measure. In the slot of that note the tonic gets +0.4 (+0.15 more
//    after a dominant) and the dominant +0.2. From the slot of the song's
//    last struck note on, the chord is the tonic; the slot before gets +0.6
//    for a dominant, +0.2 for IV or ii. The tonic gets +0.6 in pick-up
//    measures and on the first beat of the first full measure.
// 7. The sequence with the greatest sum of fits, priors and transitions is
//    found by dynamic programming (Viterbi) over the slots; ties keep the
//    earlier chord of the vocabulary, so the result is deterministic.
//
// Measures before the first note and after the last keep what the chord line
// holds. The accompaniment pattern follows the meter: "节奏1" in 4/4 and 2/4
// (a bass on every beat), "分解和弦2" in 3/4 (six eighths over a held bass).

#include "model/message.h"

#include <cstdint>
#include <vector>

namespace jy {

class Song;

// One chord of the result, written as if the song were in C.
struct SmartChord {
    int measure = 0;   // measures counted from the song's first bar line, 0 first
    int beat = 0;      // beat of the measure on which the chord starts
    std::uint8_t code = 0;
};

struct SmartHarmony {
    bool major = true;
    std::vector<SmartChord> chords;  // in song order, one at every measure of the melody and every change
};

// Chooses the chords for the song's melody; reads the song only.
SmartHarmony smartHarmony(const Song& song);

// The accompaniment pattern for a meter code (0 4/4, 1 3/4, 2 2/4).
int smartPatternFor(int jiePai);

// Writes the chords of smartHarmony on the chord line, spelled in the song's
// key: a chord at the first beat of every measure of the melody and where it
// changes, "continue" on its other beats, and the meter's accompaniment pattern
// at the first measure. Refused, the song unchanged, when there is no melody.
// Writes the grid: hold song.mutex while playback may run.
Refusal zhineng_peizhi_hexian(Song& song);

} // namespace jy
