/*
 * Answers a line's questions about the note grid: how long each column lasts, where the next note,
 * character or bar line stands, what pitch a cell holds and how far the song's key shifts it.
 * Durations follow one of two rules. The chord and percussion lines give each cell a beat.
 * Melodies use the written values, where a dot halves the timed column before it. nextChar and
 * MGetnext also move shared play state: the song's furthest reached column and the line's cursor
 * in NextCOL.
 */
#include "model/note_codes.h"
#include "model/song.h"

namespace jy {

std::uint8_t track::noteAt(int col) const { return song_->NoteGrid.note(LineHao, col); }
std::uint8_t track::attrAt(int col) const { return song_->NoteGrid.attr(LineHao, col); }

bool track::timedByBeats() const
{
    if (LineHao <= 1)
        return LineHao == 0;
    return shuxing == kind::chord() || shuxing == kind::percussion();
}

int track::getTime(int col) const
{
    if (timedByBeats())
        return getTimeHesheng(col);
    return getTimeYin(col);
}

int track::getTimeHesheng(int col) const
{
    // Every cell other than a bar line counts a full beat here, an empty cell included.
    return noteAt(col) == kBarLine ? 0 : kTicksPerBeat;
}

// Time of a column that is not a dot: rest, note, dash or nothing.
int track::timeOfPlainColumn(int col) const
{
    const std::uint8_t b = noteAt(col);
    const int k = b & kFlagsMask;
    int t = 0;
    // A dash is one beat and a note or rest takes the length its duration bits name; an empty cell
    // or a sign (codes from kSharp up) takes no time. The triplet flag scales the result either
    // way.
    if (k == kDash)
        t = kTicksPerBeat;
    else if (b != 0 && k < kSharp)
        t = baseLength(attrAt(col) & kDurationMask);
    if (b & kTripletFlag)
        t = tripletTime(t);
    return t;
}

int track::getTimeYin(int col) const
{
    const std::uint8_t b = noteAt(col);
    if ((b & kFlagsMask) != kDot)
        return timeOfPlainColumn(col);

    // A dot is half of the nearest timed column before it, which may itself be
    // a dot. Walk back to the first timed column that is not a dot, then take
    // the halvings forward again (iteratively: a file may hold long dot runs).
    int j = col - 1;
    int chainStart = col;
    int base = 0;
    // Columns of time 0 that are not dots (signs, empty cells) are stepped over, so a dot still
    // finds the note behind them.
    for (; j >= 0; --j) {
        if ((noteAt(j) & kFlagsMask) == kDot) {
            chainStart = j;
            continue;
        }
        base = timeOfPlainColumn(j);
        if (base != 0)
            break;
    }
    if (base == 0)
        return 0;
    int cur = base;
    // Replays the halvings from the first dot of the run. For example, a quarter of 96 ticks
    // followed by two dots gives 48 for the first dot and 24 for the second; a dot that comes out
    // at 0 leaves the running value unchanged.
    for (int d = chainStart; d <= col; ++d) {
        const std::uint8_t db = noteAt(d);
        if ((db & kFlagsMask) != kDot)
            continue;
        int t = divRoundHalfEven(cur, 2);
        if (db & kTripletFlag)
            t = tripletTime(t);
        if (d == col)
            return t;
        if (t != 0)
            cur = t;
    }
    return 0;
}

std::vector<int> track::getTimes(int from, int to) const
{
    std::vector<int> times;
    if (to < from)
        return times;
    times.resize(static_cast<std::size_t>(to - from + 1));
    if (timedByBeats()) {
        for (int c = from; c <= to; ++c)
            times[static_cast<std::size_t>(c - from)] = getTimeHesheng(c);
        return times;
    }
    // The time a dot in column `from` would halve: that of the nearest timed
    // column before it. A dot there of time 0 means nothing before it is timed.
    int lastTimed = 0;
    // Seeds the running time the way getTimeYin would: a dot found first is timed in full (one
    // backward walk), and a plain column of time 0 is stepped over.
    for (int j = from - 1; j >= 0; --j) {
        const bool dot = (noteAt(j) & kFlagsMask) == kDot;
        lastTimed = dot ? getTimeYin(j) : timeOfPlainColumn(j);
        if (lastTimed != 0 || dot)
            break;
    }
    // From here each column is timed from the one before, so the whole range costs one pass
    // instead of a backward walk per dot; the values equal getTime column by column.
    for (int c = from; c <= to; ++c) {
        const std::uint8_t b = noteAt(c);
        int t = 0;
        if ((b & kFlagsMask) == kDot) {
            t = divRoundHalfEven(lastTimed, 2);
            if (b & kTripletFlag)
                t = tripletTime(t);
        } else {
            t = timeOfPlainColumn(c);
        }
        times[static_cast<std::size_t>(c - from)] = t;
        if (t != 0)
            lastTimed = t;
    }
    return times;
}

int track::nextChar(int col) const
{
    const int endCol = song_->GequInfo.EndCOL;
    int result = -1;
    int emptyPassed = 0;
    // Scans no further than ten columns past EndCOL and gives up after 101 empty cells, returning
    // -1.
    for (int c = col + 1; c <= kMaxCol && c <= endCol + 10; ++c) {
        if (c < 0)
            continue;
        if (noteAt(c) != 0) {
            result = c;
            break;
        }
        if (++emptyPassed >= 101)
            break;
    }
    // Besides answering, this pushes the song's furthest reached column forward and tells the
    // listener, so a const query still moves play state.
    if (result > song_->play.MaxPlayCOL.load(std::memory_order_relaxed)) {
        song_->play.MaxPlayCOL.store(result, std::memory_order_relaxed);
        if (song_->play.listener)
            song_->play.listener->playPositionAdvanced(result);
    }
    return result;
}

int track::nextYin(int col) const
{
    for (int c = std::max(col + 1, 0); c <= kMaxCol; ++c) {
        if (isRestOrNote(noteAt(c)))
            return c;
    }
    return -1;
}

int track::getXiaoJieBegin(int col) const
{
    // An exact bar-line code is needed here, and column 0 stands in when no bar line lies at or
    // before col.
    for (int c = std::min(col, kMaxCol); c >= 0; --c) {
        if (noteAt(c) == kBarLine)
            return c;
    }
    return 0;
}

int track::getXiaoJieEnd(int col) const
{
    for (int c = std::max(col + 1, 0); c <= kMaxCol; ++c) {
        // Here a bar line is found with its flag bits masked off; the answer is the column just
        // before it, or kMaxCol when none follows.
        if ((noteAt(c) & kFlagsMask) == kBarLine)
            return c - 1;
    }
    return kMaxCol;
}

int track::MGetnext() const
{
    // The cursor lives in the song, one per line, and is left one past the returned column, so
    // successive calls walk the line cell by cell. A call skips at most 101 empty cells, and a
    // cursor at kMaxCol or below 0 ends the walk with -1.
    std::int16_t& cursor = song_->NextCOL[static_cast<std::size_t>(LineHao)];
    for (int i = 0; i < 101; ++i) {
        if (cursor >= kMaxCol || cursor < 0)
            return -1;
        const int c = cursor;
        ++cursor;
        if (noteAt(c) != 0 || attrAt(c) != 0)
            return c;
    }
    return -1;
}

int track::IsYinPlay(int col) const
{
    const std::uint8_t b = noteAt(col);
    // The dot and dash are compared with their flag bits included, so only plain ones count; -1
    // means the column is sounded or held.
    if (isRestOrNote(b) || b == kDot || b == kDash)
        return -1;
    return 0;
}

int track::getYinGao(int col) const
{
    // Indexed by the cell's low four bits; codes past 8 give 0. For example, code 3 with one
    // octave step up gives 62 + 12 = 74, and with the below flag set gives 50.
    static constexpr int kBase[] = {0, 1, 60, 62, 64, 65, 67, 69, 71};
    const int code = noteAt(col) & 0x0F;
    const int base = code <= 8 ? kBase[code] : 0;
    const std::uint8_t a = attrAt(col);
    const int k = (a & kOctaveMask) / 16;
    return (a & kOctaveBelow) ? base - 12 * k : base + 12 * k;
}

int track::getDiaoPianYi() const
{
    const int diao = song_->GequInfo.Diao;
    int s = 0;
    // The key letter's shift, then a sharp (high nibble 1) adds one and a flat (2) takes one. For
    // example, a low nibble of 5 with a sharp gives 4 + 1 = 5. Results of 6 or more wrap down by
    // 12, so 7 becomes -5 and the answer stays in -6..5.
    switch (diao & 0x0F) {
    case 1: s = 9; break;
    case 2: s = 11; break;
    case 4: s = 2; break;
    case 5: s = 4; break;
    case 6: s = 5; break;
    case 7: s = 7; break;
    default: s = 0; break;
    }
    const int sign = diao / 16;
    if (sign == 1)
        s += 1;
    else if (sign == 2)
        s -= 1;
    if (s >= 6)
        s -= 12;
    return s;
}

} // namespace jy
