#pragma once

// Song creation and the header properties the main window edits.

#include "model/message.h"

#include <QString>

namespace jy {

class Song;

// Replaces the song by a new empty one: the 21 lines as at start, the title,
// meter and key given, tempo 120, file "无标题.MUS". Hold song.mutex while a
// play thread may run.
void CreateGequ(Song& song, const QString& title, int jiePai, int diao);

// The meter's text: "4/4", "3/4", "2/4" for 0, 1, 2; empty for any other code.
QString meterText(int jiePai);
// The meter code of "4/4", "3/4" or "2/4"; -1 for any other text.
int meterFromText(const QString& text);
// "1=" and the key's name (1=C, 1=#F).
QString keyButtonText(int diao);
// "每分钟120拍".
QString tempoText(int suDu);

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
