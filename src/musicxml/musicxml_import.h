#pragma once

// Opening a MusicXML score (score-partwise; .musicxml, .xml, or the
// compressed .mxl) as a song. The song is written measure by measure through
// the editor's own layout, so it plays, prints and edits like one written by
// hand. What the song cannot hold is turned into the nearest thing it can
// hold, and each kind of change is reported once.

#include "model/message.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace jy {

class Song;

// One kind of change the import made: how often and where first (the
// measure number as the score prints it).
struct ImportWarning {
    QString what;
    int count = 0;
    QString firstMeasure;
    QString text() const;   // "…：3 处，首见于第 5 小节"
};

struct MusicXmlImport {
    Refusal refusal;                      // set: nothing was changed
    std::vector<ImportWarning> warnings;  // in the order first met
    // Stretches of the song (in ticks from its start) where a change touched
    // the notes of a line; elsewhere they sound as the score says.
    std::vector<std::pair<int, int>> alteredSpans;
    int leadInTicks = 0;                  // rests put before a pickup measure
    QStringList warningTexts() const;
};

// Whether a path names a file the importer reads (.musicxml, .mxl, .xml).
bool isMusicXmlPath(const QString& path);

// Reads the file at path into the song in place. A refused file leaves the
// song exactly as it was; the refusal names the file. On success the song
// has no file yet (GequFile "无标题.MUS"), so saving asks where.
MusicXmlImport importMusicXml(Song& song, const QString& path);

// The same from the bytes of a file (an .mxl archive when mxl is set);
// fileName only names the file in messages.
MusicXmlImport importMusicXmlData(Song& song, QByteArrayView bytes, bool mxl, const QString& fileName);

// Largest MusicXML file read.
inline constexpr qint64 kMusicXmlMaxBytes = 64LL * 1024 * 1024;

} // namespace jy
