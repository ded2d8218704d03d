#pragma once

// Operations on the whole song: a new song, the key change that carries the
// chord line along, a line's kind change that rewrites its notes.

#include "model/message.h"

#include <QString>

namespace jy {

class Song;

// Replaces the song by a new empty one: the 21 lines as at start, the title,
// meter and key given, tempo 120, file "无标题.MUS". Hold song.mutex while a
// play thread may run.
void CreateGequ(Song& song, const QString& title, int jiePai, int diao);

// "1=" and the key's name (1=C, 1=#F).
QString keyButtonText(int diao);

// The key button: moves the chord line's chords from the song's key into
// newKey (only when it differs) and takes newKey as the song's key. Takes
// song.mutex.
void changeSongKey(Song& song, int newKey);

// The kind list of the line grid: line L (2..20) takes the kind, a lyrics line
// gets EndCOL + 1 full-width spaces as lyrics, and its notes are rewritten
// from the chord line (also when the kind stays). Lines 0 and 1 keep their
// kinds. Takes song.mutex.
Refusal setLineKind(Song& song, int L, const QString& kind);

} // namespace jy
