#include "edit/measure_layout.h"

#include "model/note_codes.h"
#include "model/song.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace jy {

QString getKongGe(int n)
{
    return n > 0 ? QString(n, QChar(0x3000)) : QString();
}

int timeBefore(const track& line, int col)
{
    if (line.timedByBeats())
        return 0;
    const Song& song = *line.song();
    for (int j = std::min(col, kMaxCol + 1) - 1; j >= 0; --j) {
        const std::uint8_t b = song.NoteGrid.note(line.LineHao, j);
        if ((b & kFlagsMask) == kDot)
            return line.getTimeYin(j);
        if (const int t = line.getTimeYin(j); t != 0)
            return t;
    }
    return 0;
}

std::vector<int> cellTimes(const track& line, std::span<const Cell> cells, int timeBefore)
{
    std::vector<int> times(cells.size(), 0);
    const bool beatCells = line.timedByBeats();
    int lastTimed = timeBefore;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell c = cells[i];
        const int k = c.note & kFlagsMask;
        int t = 0;
        if (beatCells) {
            t = c.note == kBarLine ? 0 : kTicksPerBeat;
        } else if (k == kDot) {
            t = divRoundHalfEven(lastTimed, 2);
            if (c.note & kTripletFlag)
                t = tripletTime(t);
        } else {
            if (k == kDash)
                t = kTicksPerBeat;
            else if (c.note != 0 && k < kSharp)
                t = baseLength(c.attr & kDurationMask);
            if (c.note & kTripletFlag)
                t = tripletTime(t);
        }
        times[i] = t;
        if (t != 0)
            lastTimed = t;
    }
    return times;
}

namespace {

constexpr int kStepTicks = 1;
constexpr int kBeatSteps = kTicksPerBeat / kStepTicks;

// One line's walk through its measure.
struct LineWalk {
    std::vector<Cell> cells;     // non-empty cells, opening bar line first, closing bar line last
    std::vector<int> times;
    std::size_t pos = 0;
    int readyStep = 0;           // the step at which the line reads its next cell
    Cell pending;
    bool hasPending = false;
    std::size_t nextSlot = 0;
};

using Slot = std::array<Cell, kLineCount>;

void setSlot(std::vector<Slot>& columnSlots, std::size_t index, int line, Cell cell)
{
    if (columnSlots.size() <= index)
        columnSlots.resize(index + 1, Slot{});
    columnSlots[index][static_cast<std::size_t>(line)] = cell;
}

Refusal tooLong()
{
    return editorRefusal("乐曲已达到最大长度，不能再写入音符！");
}

Refusal misaligned()
{
    return editorRefusal(kMisalignedMeasureText);
}

// Where a column stands in its measure: the onset (ticks from the measure's
// start) of the last sound that begins at or before it, and how many columns
// after that one it is. Columns before the first sound have onset -1.
struct Place {
    int onset = -1;
    int after = 0;
    auto operator<=>(const Place&) const = default;
};

// The places of the columns from..to of the measure whose opening bar line is A.
std::vector<Place> columnPlaces(const Song& song, int A, int from, int to)
{
    const int n = to - from + 1;
    std::vector<int> onset(static_cast<std::size_t>(std::max(n, 0)), -1);
    if (n <= 0)
        return {};
    for (int j = 0; j < kLineCount; ++j) {
        const std::vector<int> times = song.line(j).getTimes(A + 1, to);
        int t = 0;
        for (int c = A + 1; c <= to; ++c) {
            // Beat lines count a beat for any column; only their cells take time.
            const int ct = song.NoteGrid.note(j, c) != 0 ? times[static_cast<std::size_t>(c - A - 1)] : 0;
            if (ct > 0 && c >= from)
                onset[static_cast<std::size_t>(c - from)] = t;
            t += ct;
        }
    }
    std::vector<Place> places(static_cast<std::size_t>(n));
    Place last;
    for (int k = 0; k < n; ++k) {
        const int o = onset[static_cast<std::size_t>(k)];
        last = o >= 0 ? Place{o, 0} : Place{last.onset, last.after + 1};
        places[static_cast<std::size_t>(k)] = last;
    }
    return places;
}

bool isBlank(QChar c) { return c == QChar(0x3000) || c == QChar(' '); }

// The lyrics of the measure's columns A+1..B after the measure was laid out
// anew with newWidth columns between its bar lines: each character goes to the column that has its
// old place (or the first later one), in order; what no longer fits goes to
// the measure's last columns. The closing bar line's character and the text
// after the measure move with the columns.
void relayLyrics(Song& song, int A, int B, int newWidth, const std::vector<Place>& oldPlaces)
{
    const std::vector<Place> newPlaces = columnPlaces(song, A, A + 1, A + newWidth);
    const int oldWidth = B - A;
    for (int j = 0; j < kLineCount; ++j) {
        track& line = song.line(j);
        // A text that ends before the measure is left alone.
        if (line.geci.size() <= A + 1)
            continue;
        QString text = line.geci;
        if (text.size() < B + 2)
            text += getKongGe(B + 2 - static_cast<int>(text.size()));
        QString inside = getKongGe(newWidth);
        std::vector<std::pair<int, QChar>> placed;
        int previous = -1;
        for (int k = 0; k < oldWidth; ++k) {
            const QChar ch = text[A + 1 + k];
            if (isBlank(ch))
                continue;
            const auto it = std::lower_bound(newPlaces.begin(), newPlaces.end(), oldPlaces[static_cast<std::size_t>(k)]);
            const int want = static_cast<int>(it - newPlaces.begin());
            previous = std::max(want, previous + 1);
            placed.emplace_back(previous, ch);
        }
        // More characters than columns: the last ones go (only ever when
        // characters stood under the beat gaps of a denser measure).
        if (static_cast<int>(placed.size()) > newWidth)
            placed.resize(static_cast<std::size_t>(std::max(newWidth, 0)));
        int limit = newWidth - 1;
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
            it->first = std::min(it->first, limit);
            limit = it->first - 1;
        }
        for (const auto& [at, ch] : placed) {
            if (at >= 0)
                inside[at] = ch;
        }
        line.geci = text.left(A + 1) + inside + text.mid(B + 1);
    }
}

} // namespace

Refusal layoutMeasure(Song& song, int A, int B, int lineNo, std::span<const Cell> lineCells, LyricsFollow follow)
{
    if (A < 0 || B < A || B + 1 > kMaxCol)
        return editorRefusal("你填写音符的位置不恰当！");
    const int closing = B + 1;
    const int jiePai = song.GequInfo.JiePai;
    const int measureSteps = std::max(measureTicks(jiePai), 4 * kTicksPerBeat) / kStepTicks;

    std::array<LineWalk, kLineCount> walks;
    for (int j = 0; j < kLineCount; ++j) {
        LineWalk& w = walks[static_cast<std::size_t>(j)];
        const track& line = song.line(j);
        if (j == lineNo) {
            w.cells.assign(lineCells.begin(), lineCells.end());
            w.cells.push_back(Cell{song.NoteGrid.note(j, closing), song.NoteGrid.attr(j, closing)});
            // A dot at the measure's start halves the last note of the measure before.
            w.times = cellTimes(line, w.cells, timeBefore(line, A));
        } else {
            const std::vector<int> times = line.getTimes(A, closing);
            for (int c = A; c <= closing; ++c) {
                const Cell cell{song.NoteGrid.note(j, c), song.NoteGrid.attr(j, c)};
                if (cell.empty())
                    continue;
                w.cells.push_back(cell);
                w.times.push_back(times[static_cast<std::size_t>(c - A)]);
            }
        }
    }

    // Walk the measure a tick a step in all lines together. Only the steps
    // where a line reads on or a beat begins change anything; the others are
    // skipped. Slots start empty, so only cells are written.
    std::vector<Slot> columnSlots;
    columnSlots.reserve(static_cast<std::size_t>(B - A + 8));
    std::size_t c = 0;
    for (int i = 0; i <= measureSteps;) {
        std::size_t d = c;
        if (i % kBeatSteps == 0) {
            d = c + 1;   // slot c stays empty: the beat gap
            for (LineWalk& w : walks)
                w.nextSlot = d;
        }
        bool started = false;
        for (int j = 0; j < kLineCount; ++j) {
            LineWalk& w = walks[static_cast<std::size_t>(j)];
            if (w.readyStep > i)
                continue;
            while (w.pos < w.cells.size()) {
                const Cell cell = w.cells[w.pos];
                const int t = w.times[w.pos];
                ++w.pos;
                if (t > 0) {
                    w.pending = cell;
                    w.hasPending = true;
                    w.readyStep = i + (t + kStepTicks - 1) / kStepTicks;
                    started = true;
                    break;
                }
                setSlot(columnSlots, w.nextSlot, j, cell);
                ++w.nextSlot;
                d = std::max(d, w.nextSlot);
                if (cell.note == kBarLine && w.pos > 1) {
                    w.pos = w.cells.size();   // the closing bar line ends this line's walk
                    break;
                }
            }
        }
        c = started ? d + 1 : d;
        int next = (i / kBeatSteps + 1) * kBeatSteps;
        for (int j = 0; j < kLineCount; ++j) {
            LineWalk& w = walks[static_cast<std::size_t>(j)];
            if (w.hasPending)
                setSlot(columnSlots, d, j, w.pending);
            w.hasPending = false;
            w.nextSlot = c;
            if (w.pos < w.cells.size())
                next = std::min(next, w.readyStep);
        }
        i = next;
    }

    // The closing bar line must stand in one slot in every line.
    std::size_t s = 0;
    for (std::size_t k = 2; k < columnSlots.size(); ++k) {
        if (columnSlots[k][0].note == kBarLine) {
            s = k;
            break;
        }
    }
    if (s == 0)
        return misaligned();
    for (int j = 0; j < kLineCount; ++j) {
        if (columnSlots[s][static_cast<std::size_t>(j)].note != kBarLine)
            return misaligned();
    }

    const int newWidth = static_cast<int>(s) - 1;
    const int oldWidth = B - A + 1;
    const int diff = newWidth - oldWidth;
    const int endCol = song.GequInfo.EndCOL;
    if (endCol + diff > kMaxEndCol)
        return tooLong();

    std::vector<Place> oldPlaces = columnPlaces(song, A, A + 1, B);
    if (follow.column > A && follow.column <= B)
        oldPlaces[static_cast<std::size_t>(follow.column - A - 1)] = Place{follow.onset, 0};

    // Move the rest of the song by diff, then put the measure's columnSlots in place.
    const int tailBegin = B + 1;
    const int tailLen = std::max(0, endCol - tailBegin);
    for (int j = 0; j < kLineCount; ++j) {
        for (int layerIndex = 0; layerIndex < 2; ++layerIndex) {
            std::uint8_t* bytes = song.NoteGrid.layer(layerIndex, j);
            if (diff != 0 && tailLen > 0)
                std::memmove(bytes + tailBegin + diff, bytes + tailBegin, static_cast<std::size_t>(tailLen));
            if (diff < 0)
                std::memset(bytes + endCol + diff, 0, static_cast<std::size_t>(-diff));
        }
        for (std::size_t k = 1; k <= s; ++k) {
            const Cell cell = columnSlots[k][static_cast<std::size_t>(j)];
            song.NoteGrid.setCell(j, A + static_cast<int>(k) - 1, cell.note, cell.attr);
        }
    }
    song.GequInfo.EndCOL = static_cast<std::int16_t>(endCol + diff);

    relayLyrics(song, A, B, newWidth - 1, oldPlaces);
    for (int j = 0; j < kLineCount; ++j) {
        song.NextCOL[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(A + newWidth + 1);
        song.play.LinePlaying[static_cast<std::size_t>(j)] = -1;
    }
    return std::nullopt;
}

Refusal PaiBan(Song& song, int A, int B)
{
    return layoutMeasure(song, A, B, -1, {});
}

} // namespace jy
