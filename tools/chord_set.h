#pragma once

#include "model/message.h"

#include <QString>
#include <vector>

namespace jy {

class Song;

// The evaluation set of the harmonisers: public-domain melodies (children's
// and folk songs, hymns, carols, Chinese folk songs) with the chords a
// musician writes for them.
//
// Chords are given as written in C (degree 1 = C, so a song in 6-mode is in
// A minor), one group per measure separated by "|". A group is one chord for
// the whole measure or two, separated by a space, for the halves of a 4/4
// measure or the beats of a 2/4 measure (3/4 measures take one). Accepted
// alternatives are separated by "/"; "*" (a pick-up measure) is not scored.
struct ChordSetSong {
    QString fileName;
    QString title;
    QString chords;
};
std::vector<ChordSetSong> chordSetSongs();

// Builds song i of the set into an empty song through the editor's writing
// operations. The message says what went wrong.
Refusal buildChordSetSong(Song& song, int i);

} // namespace jy
