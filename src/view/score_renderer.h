#pragma once

#include <QFont>

class QPainter;

namespace jy {
class Song;
}

namespace jy::view {

// Layout metrics of the score, in twips (15 to the logical pixel) unless stated.
struct ScoreMetrics {
    int ZiGao = 360;      // height of the digit "2" in the score font
    int ColWid = 180;     // width of the digit "2": one score column
    int HangGao = 1050;   // one score row
    int TopMargin = 10;   // pixels, added to the y of everything drawn with text or lines
    // Vertical distance between underlines and between octave dots.
    int strokeStep() const;
};

// The score font (18 pt), chosen once; see score_font.h.
const QFont& scoreFont();
// The metrics measured from scoreFont().
const ScoreMetrics& scoreMetrics();

// What one page shows.
struct PageSpec {
    int firstCol = 0;     // F: the song column in page column 0
    int vscroll = 0;      // V: page row r >= 2 shows line V + r
    int widthTwips = 0;   // W: the width of the score area
    int heightTwips = 0;  // the height of the score area; rows 1 .. heightTwips / HangGao are drawn
};

// Draws one page of the song onto the painter, in logical pixels with the
// page's top left at the painter's origin, after clearing it to white.
// Takes Song::mutex only while it copies what the page shows, so the caller
// must not hold it; safe while a play thread runs.
void drawScorePage(QPainter& painter, const Song& song, const ScoreMetrics& metrics, const PageSpec& page);

} // namespace jy::view
