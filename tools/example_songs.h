#pragma once

#include "model/message.h"

#include <QString>
#include <QStringList>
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

// Writes the measures of a melody into line 1, one string per measure, as the
// editor does: each symbol written after the one before. Symbols, separated by
// spaces: "5" a degree (0 a rest), "-" a dash, "." a dot, "#" "b" "n" signs;
// "_" halves a value (repeatable), "'" and "," an octave up or down.
Refusal writeMelody(Song& song, const QStringList& measures);

// Builds example i into an empty song. The message says what went wrong.
Refusal buildExample(Song& song, int i);

} // namespace jy
