#include "edit/lyrics_text.h"

#include "edit/measure_layout.h"
#include "model/song.h"

#include <algorithm>
#include <mutex>

namespace jy {

namespace {

constexpr char16_t kFullWidthSpace = u'\u3000';

// The full-width form of one UTF-16 unit, or 0 to drop it.
char16_t fullWidthOf(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u' ')
        return kFullWidthSpace;
    // Printable ASCII moves by the fixed offset into the full-width block. For example, 'A' (0x41)
    // becomes 0xFF21.
    if (u >= 0x21 && u <= 0x7E)
        return static_cast<char16_t>(u + 0xFEE0);
    // Each half of a surrogate pair is dropped, so a character outside the Basic Multilingual
    // Plane disappears entirely.
    if (c.isSurrogate())
        return 0;
    if (u < 0x20 || u == 0x7F)
        return 0;
    return u;
}

} // namespace

QString toFullWidth(const QString& text)
{
    return toFullWidth(LyricsEditState{text, 0, 0, 0}).text;
}

LyricsEditState toFullWidth(const LyricsEditState& state)
{
    const int n = static_cast<int>(state.text.size());
    // Position p of the old text becomes newPos[p] in the new one.
    std::vector<int> newPos(static_cast<std::size_t>(n) + 1, 0);
    QString out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // A dropped character takes the position of the next kept one. For example, for "a",
        // U+0001, "b" the table is {0, 1, 1, 2}, so an old cursor at 3 moves to 2.
        newPos[static_cast<std::size_t>(i)] = static_cast<int>(out.size());
        const char16_t c = fullWidthOf(state.text.at(i));
        if (c != 0)
            out.append(QChar(c));
    }
    newPos[static_cast<std::size_t>(n)] = static_cast<int>(out.size());
    auto map = [&](int p) { return newPos[static_cast<std::size_t>(std::clamp(p, 0, n))]; };
    LyricsEditState result;
    result.text = out;
    result.cursor = map(state.cursor);
    result.selectionStart = map(state.selectionStart);
    // The selection end is mapped separately, so dropped characters inside the selection shorten
    // its length.
    result.selectionLength = map(state.selectionStart + state.selectionLength) - result.selectionStart;
    return result;
}

std::optional<LyricsMeasure> lyricsMeasureAt(const Song& song, int col)
{
    // Columns from the final bar line (EndCOL - 1) onward have no measure to edit.
    if (col < 0 || col >= song.GequInfo.EndCOL - 1)
        return std::nullopt;
    const track& chordLine = song.line(0);
    LyricsMeasure m{chordLine.getXiaoJieBegin(col), chordLine.getXiaoJieEnd(col)};
    if (m.end < m.begin)
        return std::nullopt;
    return m;
}

QString lyricsFieldText(const track& line, const LyricsMeasure& m)
{
    QString text = line.geci.mid(m.begin, m.places());
    while (text.endsWith(QLatin1Char(' ')) || text.endsWith(QChar(kFullWidthSpace)))
        text.chop(1);
    return text;
}

void storeLyrics(track& line, const LyricsMeasure& m, const QString& text)
{
    const int n = m.places();
    const QString places = toFullWidth(text).left(n);
    QString head = line.geci.left(m.begin);
    // A geci shorter than the opening bar column is first padded with getKongGe so that the places
    // land under their own columns.
    if (head.size() < m.begin)
        head += getKongGe(m.begin - static_cast<int>(head.size()));
    // mid(m.end + 2) skips the measure's old places, from B through the closing bar line E + 1.
    line.geci = head + places + getKongGe(n - static_cast<int>(places.size())) + line.geci.mid(m.end + 2);
}

bool storeLyricsInto(Song& song, int lineNo, const LyricsMeasure& m, const QString& text)
{
    if (lineNo < 0 || lineNo >= kLineCount)
        return false;
    std::lock_guard lock(song.mutex);
    if (song.line(lineNo).shuxing != kind::lyrics())
        return false;
    // The measure is looked up again under the lock because columns may have moved since the field
    // opened.
    const auto now = lyricsMeasureAt(song, m.begin);
    if (!now || now->begin != m.begin || now->end != m.end)
        return false;
    storeLyrics(song.line(lineNo), m, text);
    return true;
}

} // namespace jy
