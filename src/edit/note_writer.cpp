/*
 * Writes one symbol into a line's measure, and grows the song first when the column lies past its
 * end. writeSymbol snapshots the line, then runs noteAttempt (or tripletAttempt for flagged
 * symbols) until an attempt stops asking to start over; a refusal restores the snapshot.
 * noteAttempt finds how far left the symbol must start for the measure to hold its time, lets
 * MeasureRewrite consume that time, and hands the rebuilt cells to commitMeasure for layout across
 * all lines.
 */
#include "edit/note_writer.h"

#include "edit/line_snapshot.h"
#include "edit/measure_layout.h"
#include "edit/measure_rewrite.h"
#include "edit/write_attempt.h"
#include "model/note_codes.h"
#include "model/song.h"

#include <array>

namespace jy {

Refusal refuseBarLine() { return editorRefusal("你不能在小节线上填写音符！"); }
Refusal refusePosition() { return editorRefusal("你填写音符的位置不恰当！"); }
Refusal refuseDot() { return editorRefusal("该位置不能写入附点音符。"); }

void track::AddXiaoJie()
{
    // Rests go on every second column from the old end, then the bar line: with 4 beats and EndCOL
    // 10, rests sit at 10, 12, 14, 16 and the bar line at 18, and lyrics get 9 full-width spaces;
    // EndCOL itself is left to the caller.
    const int e = song_->GequInfo.EndCOL;
    const int beats = beatsPerMeasure(song_->GequInfo.JiePai);
    if (beats == 0)
        return;
    for (int b = 0; b < beats; ++b)
        song_->NoteGrid.setNote(LineHao, e + 2 * b, kRest);
    song_->NoteGrid.setNote(LineHao, e + 2 * beats, kBarLine);
    if (shuxing == kind::lyrics())
        geci += getKongGe(2 * beats + 1);
}

Refusal addMeasure(Song& song)
{
    const int width = measureSkeletonWidth(song.GequInfo.JiePai);
    if (width == 0)
        return editorRefusal("该乐曲的节拍不对，不能添加小节！");
    if (song.GequInfo.EndCOL + width > kMaxEndCol)
        return editorRefusal("乐曲已达到最大长度，不能再写入音符！");
    // Every line is extended before EndCOL rises, because AddXiaoJie starts writing at the current
    // EndCOL.
    for (auto& line : song.Lines)
        line.AddXiaoJie();
    song.GequInfo.EndCOL = static_cast<std::int16_t>(song.GequInfo.EndCOL + width);
    return std::nullopt;
}

// Three triplet notes of one value, none followed by a dot, last as long
// together as the two plain rests del3LianYin leaves. Only a damaged file
// holds three in a row that do not.
bool track::isWholeGroup(const std::array<int, 3>& group, int E) const
{
    const int exponent = attrAt(group[0]) & kDurationMask;
    const int base = baseLength(exponent);
    // The three must together last exactly two plain notes of this value, or the two rests
    // del3LianYin leaves would change the measure's time.
    if (base == 0 || 3 * tripletTime(base) != 2 * base)
        return false;
    for (const int c : group) {
        if (!isRestOrNote(noteAt(c)) || (attrAt(c) & kDurationMask) != exponent)
            return false;
        // The scan stops at the next rest, note or dash; a dot met first lengthens the note and
        // disqualifies the group.
        for (int next = c + 1; next <= E; ++next) {
            const int code = noteAt(next) & kCodeMask;
            if (code == kDot)
                return false;
            if (isRestOrNote(noteAt(next)) || code == kDash)
                break;
        }
    }
    return true;
}

std::optional<std::array<int, 3>> track::tripletGroupAt(int COL) const
{
    const int A = getXiaoJieBegin(COL);
    const int E = getXiaoJieEnd(COL);
    std::array<int, 101> cols{};
    std::size_t n = 0;
    // At most 101 flagged columns are grouped in threes from the measure's start: with flags at 3,
    // 5, 7, 9, 11, 13, column 10 falls in 9, 11, 13, while column 8 finds no group.
    for (int c = A; c <= E && n < cols.size(); ++c) {
        if (noteAt(c) & kTripletFlag)
            cols[n++] = c;
    }
    for (std::size_t i = 0; i + 2 < n; i += 3) {
        if (cols[i] <= COL && COL <= cols[i + 2]) {
            const std::array<int, 3> group{cols[i], cols[i + 1], cols[i + 2]};
            return isWholeGroup(group, E) ? std::optional(group) : std::nullopt;
        }
    }
    return std::nullopt;
}

void track::del3LianYin(int COL)
{
    const auto group = tripletGroupAt(COL);
    if (!group)
        return;
    NoteGridData& grid = song_->NoteGrid;
    // The first note goes and the other two become plain rests of the same value.
    grid.setCell(LineHao, (*group)[0], 0, 0);
    for (std::size_t r = 1; r <= 2; ++r)
        grid.setCell(LineHao, (*group)[r], kRest, attrAt((*group)[r]) & kDurationMask);
}

Refusal track::writeYin(int COL, std::uint8_t Myin, std::uint8_t Mtime)
{
    return writeSymbol(*this, COL, Myin, Mtime, nullptr);
}

Refusal writeSymbol(track& line, int COL, std::uint8_t Myin, std::uint8_t Mtime, WrittenPlace* place)
{
    Song& song = *line.song();
    if (COL < 0)
        return refusePosition();
    if (COL <= kMaxCol && (song.NoteGrid.note(line.LineHao, COL) & kCodeMask) == kBarLine)
        return refuseBarLine();
    // Writing past the end appends a measure and writes at the old end, the new measure's first
    // column.
    if (COL >= song.GequInfo.EndCOL) {
        const int oldEnd = song.GequInfo.EndCOL;
        if (Refusal r = addMeasure(song))
            return r;
        COL = oldEnd;
    }
    // A refused write leaves the line as it was (a measure just added stays).
    LineSnapshot snapshot(line);
    // After an attempt breaks a triplet group it asks to start over, and the loop runs again on
    // the changed line at the same column.
    for (;;) {
        const WriteAttempt attempt = (Myin & kTripletFlag) ? tripletAttempt(line, COL, Myin, Mtime)
                                                             : noteAttempt(line, COL, Myin, Mtime);
        if (attempt.restart)
            continue;
        if (attempt.refusal)
            snapshot.restore();
        else if (place)
            *place = WrittenPlace{attempt.measureBegin, attempt.onset, attempt.length};
        return attempt.refusal;
    }
}

Refusal track::write3LianYin(int COL, std::uint8_t Myin, std::uint8_t Mtime)
{
    return writeYin(COL, static_cast<std::uint8_t>(Myin | kTripletFlag), Mtime);
}

// One run of the note write from its bar-line check on, with COL inside the song.
WriteAttempt noteAttempt(track& line, int COL, std::uint8_t Myin, std::uint8_t Mtime)
{
    Song& song = *line.song();
    const NoteGridData& grid = song.NoteGrid;
    const int lineNo = line.LineHao;
    if ((grid.note(lineNo, COL) & kCodeMask) == kBarLine)
        return WriteAttempt::refused(refuseBarLine());
    if (isSign(Myin) || isMark(Myin)) {
        const int next = line.nextChar(COL - 1);
        if (next >= 0 && grid.note(lineNo, next) == kBarLine)
            return WriteAttempt::refused(editorRefusal("该音符不能写在小节线之前"));
    }
    if ((Myin >= kRest && Myin <= kDegree7) || Myin == kDot || Myin == kDash)
        line.del3LianYin(COL);
    if (COL <= 0)
        return WriteAttempt::refused(refusePosition());

    const int A = line.getXiaoJieBegin(COL);
    const int E = line.getXiaoJieEnd(COL);

    // Find the insertion column: far enough left for the rest of the measure to hold the symbol.
    const std::vector<int> times = line.getTimes(A, E);
    auto timeOf = [&](int c) { return times[static_cast<std::size_t>(c - A)]; };
    const bool dot = Myin == kDot && !line.timedByBeats();
    const int plainTime = cellTimes(line, std::array<Cell, 1>{Cell{Myin, Mtime}})[0];
    int P = COL;
    int L = 0;
    int S = 0;
    // S is the time from COL to the measure's end; each step left adds the column stepped over,
    // until the symbol's time L fits.
    for (int c = P; c <= E; ++c)
        S += timeOf(c);
    for (;;) {
        if (P <= A)
            return WriteAttempt::refused(refusePosition());
        L = plainTime;
        // A dot's time is recomputed for each candidate P: with 48 ticks before it, L is 24 and
        // accepted; with 12 before it, L is 6 and refused.
        if (dot) {
            // Half of the nearest timed column before it in its own measure.
            int before = 0;
            for (int c = P - 1; c > A && before == 0; --c)
                before = timeOf(c);
            if (before == 0)
                return WriteAttempt::refused(refuseDot());
            L = divRoundHalfEven(before, 2);
            if (L % 3 != 0 || L < 12)
                return WriteAttempt::refused(refuseDot());
        }
        if (S >= L)
            break;
        --P;
        S += timeOf(P);
    }

    MeasureRewrite rewrite(line, A, E, P);
    // consume stops at a triplet group in its way; once the group is broken, the next attempt
    // finds plain rests there.
    if (!rewrite.consume(L)) {
        line.del3LianYin(rewrite.tripletColumn());
        return WriteAttempt::again();
    }
    const std::array<Cell, 1> inserted{Cell{Myin, Mtime}};
    return WriteAttempt::finished(
               commitMeasure(line, A, E, rewrite.output(inserted), rewrite.follow(isRestOrNote(Myin))))
        .placed(A, rewrite.insertionOnset(), L);
}

} // namespace jy
