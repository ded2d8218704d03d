#pragma once

#include "model/message.h"

#include <QString>
#include <vector>

namespace jy {

class Song;

// The example songs shipped in examples/: public-domain melodies with
// chords, accompaniment patterns, a bass line and percussion arranged by the
// program itself, written through the editor's own operations.
struct ExampleSong {
    QString fileName;  // in examples/
    QString title;
};
std::vector<ExampleSong> exampleSongs();

// Builds example i into an empty song. The message says what went wrong.
Refusal buildExample(Song& song, int i);

} // namespace jy
