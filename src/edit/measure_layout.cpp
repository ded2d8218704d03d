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

std::vector<int> cellTimes(const track& line, std::span<const Cell> cells)
{
    std::vector<int> times(cells.size(), 0);
    const bool beatCells = line.timedByBeats();
    int lastTimed = 0;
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

} // namespace

Refusal layoutMeasure(Song& song, int A, int B, int lineNo, std::span<const Cell> lineCells)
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
            w.times = cellTimes(line, w.cells);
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

    for (int j = 0; j < kLineCount; ++j) {
        track& line = song.line(j);
        // Text after the measure moves with it; a text that ends before it is left alone.
        if (diff > 0 && line.geci.size() > B + 1)
            line.geci = line.geci.left(B + 1) + getKongGe(diff) + line.geci.mid(B + 1);
        else if (diff < 0)
            line.geci = line.geci.left(A + newWidth) + line.geci.mid(B + 1);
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
