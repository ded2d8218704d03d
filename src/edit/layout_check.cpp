/*
 * Checks a song's measure layout and returns the first fault as text. findLayoutFault checks
 * EndCOL and the empty cells past it, then finds the columns where every line has a bar line and
 * passes each pair of adjacent bar columns to checkMeasure. checkMeasure sums each line's cell
 * times, requires timed cells in one column to start at the same tick in every line, and matches
 * the empty beat-gap columns against those start ticks. The song is only read, and nothing is
 * cached between calls.
 */
#include "edit/layout_check.h"

#include "model/note_codes.h"
#include "model/song.h"

#include <array>
#include <cstring>
#include <vector>

namespace jy {

namespace {

// A column counts as empty only when both the note and the attr byte are zero in every line.
bool columnEmpty(const Song& song, int col)
{
    for (int j = 0; j < kLineCount; ++j) {
        if (song.NoteGrid.note(j, col) != 0 || song.NoteGrid.attr(j, col) != 0)
            return false;
    }
    return true;
}

std::optional<QString> checkMeasure(const Song& song, int open, int close)
{
    const int length = measureTicks(song.GequInfo.JiePai);
    const int beats = beatsPerMeasure(song.GequInfo.JiePai);
    const QString where = QStringLiteral("measure %1..%2: ").arg(open).arg(close);
    // Start time of the timed cells in each column, -1 where none starts.
    std::vector<int> columnStart(static_cast<std::size_t>(close - open + 1), -1);

    for (int j = 0; j < kLineCount; ++j) {
        const track& line = song.line(j);
        int t = 0;
        bool zeroTimePending = false;
        const std::vector<int> times = line.getTimes(open, close);
        // Only the columns strictly between the two bar lines are scanned, and t is the running
        // tick count of this line within the measure.
        for (int c = open + 1; c < close; ++c) {
            if (song.NoteGrid.note(j, c) == 0 && song.NoteGrid.attr(j, c) == 0)
                continue;
            const int time = times[static_cast<std::size_t>(c - open)];
            // A zero-time cell (a sign or a mark) does not advance t and must be followed by a
            // timed cell in the same measure, or the pending flag reports it.
            if (time == 0) {
                zeroTimePending = true;
                continue;
            }
            // The first line with a timed cell in column c sets the start tick, and any later line
            // that disagrees is a fault.
            int& start = columnStart[static_cast<std::size_t>(c - open)];
            if (start >= 0 && start != t)
                return where + QStringLiteral("line %1 column %2 starts at %3, another line at %4").arg(j).arg(c).arg(t).arg(start);
            start = t;
            t += time;
            zeroTimePending = false;
        }
        if (t != length)
            return where + QStringLiteral("line %1 lasts %2 ticks instead of %3").arg(j).arg(t).arg(length);
        if (zeroTimePending)
            return where + QStringLiteral("line %1 has a sign or mark before the bar line").arg(j);
    }

    int lastStart = -1;
    for (int c = open + 1; c < close; ++c) {
        const int start = columnStart[static_cast<std::size_t>(c - open)];
        if (start < 0)
            continue;
        // Start ticks must rise strictly from left to right across the measure's columns, ignoring
        // columns where nothing starts.
        if (start <= lastStart)
            return where + QStringLiteral("column %1 starts at %2, not after %3").arg(c).arg(start).arg(lastStart);
        lastStart = start;
    }

    std::vector<int> gaps;
    for (int c = open + 1; c < close; ++c) {
        if (columnEmpty(song, c))
            gaps.push_back(c);
    }
    // The earlier meter check in findLayoutFault keeps beats non-zero here, so when the counts
    // match gaps is not empty and gaps.back() is valid.
    if (static_cast<int>(gaps.size()) != beats)
        return where + QStringLiteral("%1 empty columns instead of %2 beat gaps").arg(gaps.size()).arg(beats);
    if (gaps.back() != close - 1)
        return where + QStringLiteral("no beat gap before the closing bar line");
    // Gap k must fall between the columns that start before tick (k + 1) * kTicksPerBeat and those
    // that start at or after it. For example, with beats 2 and kTicksPerBeat T, every column left
    // of the first gap must start before T, and every column right of it must start at T or later.
    for (int k = 0; k < beats; ++k) {
        const int boundary = (k + 1) * kTicksPerBeat;
        for (int c = open + 1; c < close; ++c) {
            const int start = columnStart[static_cast<std::size_t>(c - open)];
            if (start < 0)
                continue;
            if ((c < gaps[static_cast<std::size_t>(k)]) != (start < boundary))
                return where + QStringLiteral("beat gap %1 in column %2 is misplaced").arg(k + 1).arg(gaps[static_cast<std::size_t>(k)]);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> findLayoutFault(const Song& song)
{
    const int endCol = song.GequInfo.EndCOL;
    if (endCol < 1 || endCol > kMaxEndCol)
        return QStringLiteral("EndCOL %1 out of range").arg(endCol);
    // Each layer holds kColCount bytes per line, and every byte from EndCOL on must be zero.
    static const std::array<std::uint8_t, kColCount> zeros{};
    for (int j = 0; j < kLineCount; ++j) {
        for (int layerIndex = 0; layerIndex < 2; ++layerIndex) {
            const std::uint8_t* bytes = song.NoteGrid.layer(layerIndex, j);
            if (std::memcmp(bytes + endCol, zeros.data(), static_cast<std::size_t>(kColCount - endCol)) != 0)
                return QStringLiteral("line %1 has cells beyond EndCOL").arg(j);
        }
    }
    std::vector<int> bars;
    for (int c = 0; c < endCol; ++c) {
        int barLines = 0;
        for (int j = 0; j < kLineCount; ++j) {
            if (song.NoteGrid.note(j, c) == kBarLine)
                ++barLines;
        }
        // A bar line must appear in every line of a column or in none of them.
        if (barLines != 0 && barLines != kLineCount)
            return QStringLiteral("column %1 is a bar line in %2 lines only").arg(c).arg(barLines);
        if (barLines == kLineCount)
            bars.push_back(c);
    }
    if (bars.empty() || bars.front() != 0)
        return QStringLiteral("column 0 is not a bar line");
    if (bars.back() != endCol - 1)
        return QStringLiteral("the last bar line is not in column EndCOL - 1");
    // The meter is only needed when there is at least one measure. A song with a single bar column
    // (EndCOL 1) passes without it.
    if (bars.size() > 1 && beatsPerMeasure(song.GequInfo.JiePai) == 0)
        return QStringLiteral("unknown meter %1").arg(song.GequInfo.JiePai);
    for (std::size_t i = 0; i + 1 < bars.size(); ++i) {
        if (auto fault = checkMeasure(song, bars[i], bars[i + 1]))
            return fault;
    }
    return std::nullopt;
}

} // namespace jy
