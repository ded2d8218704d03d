#include "edit/measure_rewrite.h"
#include "edit/write_attempt.h"
#include "model/note_codes.h"
#include "model/song.h"

#include <array>

namespace jy {

namespace {

// Total time of a triplet group by the written value's exponent; 0 for values without triplets.
int tripletGroupTime(int exponent)
{
    return exponent >= 0 && exponent <= 3 ? 2 * baseLength(exponent) : 0;
}

} // namespace

WriteAttempt tripletAttempt(track& line, int COL, std::uint8_t Myin, std::uint8_t Mtime)
{
    Song& song = *line.song();
    NoteGridData& grid = song.NoteGrid;
    const int lineNo = line.LineHao;
    if ((grid.note(lineNo, COL) & kCodeMask) == kBarLine)
        return WriteAttempt::refused(refuseBarLine());
    // The editor passes only rests and degrees with the triplet flag; a
    // triplet dot, dash, sign or mark would add time to the measure.
    if (!isRestOrNote(static_cast<std::uint8_t>(Myin & ~kTripletFlag)) || (Myin & kTieFlag))
        return WriteAttempt::refused(editorRefusal("只有音符和休止符才能写成三连音。"));

    // A note of a group of the same value: change just that note.
    if ((grid.note(lineNo, COL) & kTripletFlag) && (grid.attr(lineNo, COL) & kDurationMask) == (Mtime & kDurationMask)) {
        const int A = line.getXiaoJieBegin(COL);
        int onset = 0;
        for (const int t : line.getTimes(A + 1, COL - 1))
            onset += t;
        const int time = line.getTime(COL);
        grid.setCell(lineNo, COL, Myin, Mtime);
        return WriteAttempt::finished(std::nullopt).placed(A, onset, time);
    }
    line.del3LianYin(COL);
    if (COL <= 0)
        return WriteAttempt::refused(refusePosition());

    const int A = line.getXiaoJieBegin(COL);
    const int E = line.getXiaoJieEnd(COL);
    const int L = tripletGroupTime(Mtime & kDurationMask);
    if (L == 0)
        return WriteAttempt::refused(editorRefusal("该时值不能写成三连音。"));
    int S = 0;
    for (const int t : line.getTimes(COL, E))
        S += t;
    if (S < L)
        return WriteAttempt::refused(editorRefusal(
            "从该位置到该小节末的总时值小于你想输入的音符时值，所以不能输入成功！请将输入位置向前移"));

    MeasureRewrite rewrite(line, A, E, COL);
    if (!rewrite.consume(L)) {
        line.del3LianYin(rewrite.tripletColumn());
        return WriteAttempt::again();
    }
    const Cell note{Myin, Mtime};
    const std::array<Cell, 3> inserted{note, note, note};
    return WriteAttempt::finished(commitMeasure(line, A, E, rewrite.output(inserted), rewrite.follow(true)))
        .placed(A, rewrite.insertionOnset(), L / 3);
}

} // namespace jy
