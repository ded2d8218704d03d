#pragma once

// Drawing of score rows, shared by the window page and the printed score.

#include "model/note_grid.h"
#include "model/song.h"
#include "view/score_renderer.h"

#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QStaticText>
#include <array>
#include <cstdint>
#include <vector>

class QPainter;

namespace jy::view::detail {

// The cells of one line over a range of columns, with what nextYin needs
// beyond the range, copied under the song's lock.
struct LineCopy {
    QString kind;
    QString geci;
    int lo = 0;
    std::vector<std::uint8_t> note, attr;
    std::vector<int> next;   // nextYin of each copied column
    int after = -1;          // nextYin of the last copied column
    int afterAfter = -1;     // nextYin of that one

    std::uint8_t noteAt(int col) const;
    std::uint8_t attrAt(int col) const;
    // track::nextYin within the copy (and the two notes after it); -1 for none or unknown.
    int nextYin(int col) const;
};

struct SongCopy {
    SongHeader header;
    std::array<LineCopy, kLineCount> lines;
};

// Copies columns from..to (clamped to the grid) of the lines in `which`
// (bit l for line l) whose kind is not empty, holding song.mutex only for the copy.
SongCopy copySong(const Song& song, int from, int to, std::uint32_t which = (1u << kLineCount) - 1);

enum class RowKind { None, Chord, Melody, Percussion, Lyrics };
// How line l is drawn on a row (line 0 is the chord row only when its kind says so).
RowKind rowKindOf(const SongCopy& copy, int line, bool chordRow);

// GetHexianText: "|" for a bar line, "." for a continuing beat, else the chord name.
QString GetHexianText(std::uint8_t code);
// Half-width characters replaced by their full-width forms.
QString fullWidth(const QString& text);

// Rounding of the geometry: to the nearest integer, halves to even.
int nearest(double x);

class RowPainter {
public:
    RowPainter(QPainter& painter, const ScoreMetrics& metrics);

    // Draws one row whose band starts rowTop twips down, for page columns
    // 0..lastV showing song columns F.., ties and triplets scanned from page
    // column tieStart (<= 0).
    void drawRow(const LineCopy& line, RowKind kind, int F, int lastV, int tieStart, int rowTop);

    // DrawLianYinXian: the arc over `span` columns from page column col, on the row whose band starts rowTop twips down.
    void drawArc(int rowTop, int col, int span);

private:
    void labelRow(const LineCopy& line, bool chord, int F, int lastV, int rowTop);
    void melodyRow(const LineCopy& line, int F, int lastV, int tieStart, int rowTop);
    void lyricsRow(const LineCopy& line, int F, int lastV, int rowTop);
    void label(int x, int y, const QString& s);

    QPainter& p_;
    const ScoreMetrics& m_;
    int s_;
    QFont digitFont_, labelFont_, lyricsFont_;
    int digitAscent_, lyricsAscent_;
    // Digits and lyrics go out as one glyph run a row: text still, drawn fast.
    QRawFont digitRaw_, lyricsRaw_;
    std::array<quint32, 8> digitGlyphs_{};
    QHash<QString, QStaticText> labels_;
};

} // namespace jy::view::detail
