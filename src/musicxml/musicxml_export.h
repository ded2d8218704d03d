#pragma once

#include "model/message.h"

#include <QByteArray>
#include <QString>

namespace jy {

class Song;

// The song as a MusicXML 4.0 score-partwise document: title, key, meter,
// tempo; one part per melody line (with the lyrics lines under it as verses
// and, on the first, the chords as <harmony>), the accompaniment the chord
// line plays and one unpitched part per percussion line, written out from
// the notes the players send. Reads the song under its mutex; the song is
// not changed. A title, when given, stands for MingCheng (the window's title field).
QByteArray exportMusicXml(const Song& song, const QString& title = QString());

// Writes bytes to path whole or not at all; the message on failure.
Refusal writeMusicXmlFile(const QByteArray& bytes, const QString& path);

// exportMusicXml written to path.
Refusal exportMusicXmlFile(const Song& song, const QString& path, const QString& title = QString());

} // namespace jy
