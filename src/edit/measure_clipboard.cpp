#include "edit/measure_clipboard.h"

#include "edit/measure_layout.h"
#include "model/note_codes.h"
#include "model/song.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

namespace jy {

namespace {

std::vector<int> barColumns(const Song& song)
{
    std::vector<int> bars;
    const int end = song.GequInfo.EndCOL;
    for (int c = 0; c < end; ++c)
        if (song.NoteGrid.note(0, c) == kBarLine)
            bars.push_back(c);
    return bars;
}

QString lyricsSpan(const QString& geci, int from, int width)
{
    QString s = geci.mid(from, width);
    // Padding is added only when geci reaches into the span. Otherwise the result stays short, and
    // insertMeasures replaces a short text with getKongGe filler.
    if (s.size() < width && geci.size() > from)
        s += getKongGe(width - static_cast<int>(s.size()));
    return s;
}

// Moves every column from `from` on by diff (negative: left, over the columns before).
void shiftColumns(Song& song, int from, int diff)
{
    const int end = song.GequInfo.EndCOL;
    const int tail = std::max(0, end - from);
    for (int j = 0; j < kLineCount; ++j) {
        for (int layer = 0; layer < 2; ++layer) {
            std::uint8_t* bytes = song.NoteGrid.layer(layer, j);
            // memmove is used because source and target overlap. For example, shifting from column
            // 10 by 3 when EndCOL is 20 moves 10 bytes to column 13.
            if (tail > 0)
                std::memmove(bytes + from + diff, bytes + from, static_cast<std::size_t>(tail));
            // A right shift zeroes the opened columns. A left shift zeroes the columns freed at
            // the old end.
            if (diff > 0)
                std::memset(bytes + from, 0, static_cast<std::size_t>(std::min(diff, tail)));
            else if (diff < 0)
                std::memset(bytes + end + diff, 0, static_cast<std::size_t>(-diff));
        }
    }
    song.GequInfo.EndCOL = static_cast<std::int16_t>(end + diff);
    for (auto& p : song.play.LinePlaying)
        p = -1;
}

} // namespace

// Estimates the size from capacities rather than sizes, so reserved but unused storage is counted.
std::size_t MeasureClip::bytes() const
{
    std::size_t n = sizeof(*this);
    for (const auto& c : cells)
        n += c.capacity() * sizeof(Cell);
    for (const auto& l : lyrics)
        n += static_cast<std::size_t>(l.capacity()) * sizeof(QChar);
    return n;
}

int measureCountOf(const Song& song)
{
    return std::max(0, static_cast<int>(barColumns(song).size()) - 1);
}

int measureAt(const Song& song, int col)
{
    const std::vector<int> bars = barColumns(song);
    if (bars.size() < 2)
        return -1;
    int m = 0;
    // With bars {0, 9, 18}, col 5 gives 0 and col 9 gives 1. Any col past the last bar also gives
    // 1, because the loop stops at the last measure.
    while (m + 2 < static_cast<int>(bars.size()) && bars[static_cast<std::size_t>(m + 1)] <= col)
        ++m;
    return m;
}

int measureBarColumn(const Song& song, int m)
{
    const std::vector<int> bars = barColumns(song);
    if (bars.empty())
        return 0;
    return bars[static_cast<std::size_t>(std::clamp(m, 0, static_cast<int>(bars.size()) - 1))];
}

MeasureClip copyMeasures(const Song& song, int first, int count)
{
    MeasureClip clip;
    const std::vector<int> bars = barColumns(song);
    const int total = static_cast<int>(bars.size()) - 1;
    first = std::max(first, 0);
    // The count is cut to the measures that exist. With bars {0, 9, 18}, first 0 and count 1 copy
    // columns 1 through 9, so the width is 9, including the closing bar.
    count = std::min(count, total - first);
    if (count <= 0)
        return clip;
    const int from = bars[static_cast<std::size_t>(first)] + 1;
    const int to = bars[static_cast<std::size_t>(first + count)];
    clip.JiePai = song.GequInfo.JiePai;
    clip.measures = count;
    clip.width = to - from + 1;
    for (int j = 0; j < kLineCount; ++j) {
        auto& cells = clip.cells[static_cast<std::size_t>(j)];
        cells.reserve(static_cast<std::size_t>(clip.width));
        for (int c = from; c <= to; ++c)
            cells.push_back(Cell{song.NoteGrid.note(j, c), song.NoteGrid.attr(j, c)});
        clip.lyrics[static_cast<std::size_t>(j)] = lyricsSpan(song.line(j).geci, from, clip.width);
    }
    return clip;
}

Refusal insertMeasures(Song& song, int before, const MeasureClip& clip)
{
    if (clip.empty())
        return std::nullopt;
    if (clip.JiePai != song.GequInfo.JiePai)
        return editorRefusal("复制的小节与该乐曲的节拍不同，不能粘贴！");
    if (song.GequInfo.EndCOL + clip.width > kMaxEndCol)
        return editorRefusal("乐曲已达到最大长度，不能再写入音符！");
    const int count = measureCountOf(song);
    before = std::clamp(before, 0, count);
    // When before equals the measure count, at is the column after the final bar, so the clip is
    // appended. Its own closing bar then becomes the last column.
    const int at = measureBarColumn(song, before) + 1;
    shiftColumns(song, at, clip.width);
    for (int j = 0; j < kLineCount; ++j) {
        const auto& cells = clip.cells[static_cast<std::size_t>(j)];
        for (int k = 0; k < clip.width; ++k)
            song.NoteGrid.setCell(j, at + k, cells[static_cast<std::size_t>(k)].note, cells[static_cast<std::size_t>(k)].attr);
        track& line = song.line(j);
        // Lyrics lines take the copied text (spaces when it came from a line of another kind).
        if (line.shuxing == kind::lyrics() && line.geci.size() >= at) {
            QString text = clip.lyrics[static_cast<std::size_t>(j)];
            if (text.size() != clip.width)
                text = getKongGe(clip.width);
            line.geci.insert(at, text);
        }
    }
    return std::nullopt;
}

Refusal insertEmptyMeasure(Song& song, int before)
{
    const int beats = beatsPerMeasure(song.GequInfo.JiePai);
    if (beats == 0)
        return editorRefusal("该乐曲的节拍不对，不能添加小节！");
    MeasureClip clip;
    clip.JiePai = song.GequInfo.JiePai;
    clip.measures = 1;
    // Each beat gets a rest column and an empty gap column, followed by one closing bar line. For
    // example, 3 beats give width 7.
    clip.width = 2 * beats + 1;
    for (int j = 0; j < kLineCount; ++j) {
        auto& cells = clip.cells[static_cast<std::size_t>(j)];
        for (int b = 0; b < beats; ++b) {
            cells.push_back(Cell{kRest, 0});
            cells.push_back(Cell{});
        }
        cells.push_back(Cell{kBarLine, 0});
        clip.lyrics[static_cast<std::size_t>(j)] = getKongGe(clip.width);
    }
    return insertMeasures(song, before, clip);
}

void deleteMeasures(Song& song, int first, int count)
{
    const std::vector<int> bars = barColumns(song);
    const int total = static_cast<int>(bars.size()) - 1;
    first = std::max(first, 0);
    count = std::min(count, total - first);
    if (count <= 0)
        return;
    const int from = bars[static_cast<std::size_t>(first)] + 1;
    const int to = bars[static_cast<std::size_t>(first + count)];
    // The opening bar of the first measure stays, and everything through the closing bar of the
    // last measure is removed. The later columns then slide left by the removed width.
    const int width = to - from + 1;
    for (int j = 0; j < kLineCount; ++j) {
        QString& geci = song.line(j).geci;
        if (geci.size() > from)
            geci.remove(from, width);
    }
    shiftColumns(song, to + 1, -width);
}

QString melodyText(const Song& song, int first, int count)
{
    const std::vector<int> bars = barColumns(song);
    const int total = static_cast<int>(bars.size()) - 1;
    first = std::max(first, 0);
    count = std::min(count, total - first);
    QStringList tokens;
    if (count <= 0)
        return {};
    const int from = bars[static_cast<std::size_t>(first)] + 1;
    const int to = bars[static_cast<std::size_t>(first + count)];
    for (int c = from; c <= to; ++c) {
        const std::uint8_t b = song.NoteGrid.note(1, c);
        const std::uint8_t a = song.NoteGrid.attr(1, c);
        const int code = b & kCodeMask;
        QString t;
        if (code >= kRest && code <= kDegree7) {
            t = QString::number(code - 1);
            // A note gets one comma (when kOctaveBelow is set) or one apostrophe per octave count
            // from attr. A rest gets none. Both then get one underscore per duration unit.
            const int dots = (a & kOctaveMask) >> 4;
            if (code != kRest)
                t += QString(dots, QLatin1Char((a & kOctaveBelow) ? ',' : '\''));
            t += QString(a & kDurationMask, QLatin1Char('_'));
        } else if (code == kDot) {
            t = QStringLiteral(".");
        } else if (code == kDash) {
            t = QStringLiteral("-");
        } else if (code == kSharp) {
            t = QStringLiteral("#");
        } else if (code == kFlat) {
            t = QStringLiteral("b");
        } else if (code == kBarLine) {
            t = QStringLiteral("|");
        }
        // Empty gap columns and unknown codes produce no token.
        if (!t.isEmpty())
            tokens << t;
    }
    return tokens.join(QLatin1Char(' '));
}

} // namespace jy
