/*
 * Builds a per-measure tally of how long each written pitch class sounds in the melody lines,
 * which the chord arrangers score against. TongJiXuanLiu steps through each melody line's
 * non-empty columns and hands each one to a Walker. Sounding notes add their ticks, bar lines open
 * a new measure and clear accidentals, and signs adjust the accidental of the degree they precede.
 * IsDaDiao then compares the totals of pitch classes 7 and 9.
 */
#include "arrange/melody_walk.h"

#include "arrange/arrange_common.h"
#include "model/note_codes.h"
#include "model/song.h"

namespace jy {

double MelodyWalk::totalOf(int p) const
{
    double sum = 0;
    for (const auto& measure : YinTongJi)
        sum += measure[static_cast<std::size_t>(p)];
    return sum;
}

namespace {

// State of one walk; none of it is reset between lines.
struct Walker {
    const Song& song;
    MelodyWalk& walk;
    int measure = 0;
    // Last struck pitch, carried through dots, dashes and ties; a value of 1 is never counted.
    std::uint8_t pitch = 0;
    bool tiePending = false;
    // Accidental per masked note code of the note a sign precedes; cleared at each bar line.
    std::array<int, 9> accidental{};

    void barLine(int col)
    {
        accidental.fill(0);
        // Measure numbers only grow, so a later line's bar lines append measures after those of
        // the lines before.
        ++measure;
        if (walk.measureCount() <= measure) {
            walk.XiaoJieCol.resize(static_cast<std::size_t>(measure) + 1, 0);
            walk.YinTongJi.resize(static_cast<std::size_t>(measure) + 1);
        }
        walk.XiaoJieCol[static_cast<std::size_t>(measure)] = static_cast<std::int16_t>(col);
    }

    void sign(const track& line, int col, std::uint8_t b)
    {
        // A sign applies to the next note of the line, keyed by that note's degree. Sharps and
        // flats stack; any other sign resets the degree to natural.
        const int target = line.nextYin(col);
        if (target < 0)
            return;
        int& entry = accidental[static_cast<std::size_t>(song.NoteGrid.note(line.LineHao, target) & kCodeMask)];
        if (b == kSharp)
            entry += 1;
        else if (b == kFlat)
            entry -= 1;
        else
            entry = 0;
    }

    void sounding(const track& line, int col, std::uint8_t b)
    {
        const int t = line.getTime(col);
        // Dots and dashes extend the previous pitch. A struck note right after a tie also keeps
        // it, so a tied accidental survives the bar line's reset.
        if (b != kDot && b != kDash) {
            if (tiePending) {
                tiePending = false;
            } else {
                const int code = b & kCodeMask;
                int p = line.getYinGao(col);
                if (code != kRest)
                    p += accidental[static_cast<std::size_t>(code)];
                pitch = static_cast<std::uint8_t>(p);
            }
        }
        if (b & kTieFlag) {
            const int next = line.nextYin(col);
            // A tie only binds notes of equal written pitch; to a different pitch it is ignored.
            if (next >= 0 && line.getYinGao(col) == line.getYinGao(next))
                tiePending = true;
        }
        if (pitch != 1) {
            if (walk.measureCount() <= measure) {
                walk.XiaoJieCol.resize(static_cast<std::size_t>(measure) + 1, 0);
                walk.YinTongJi.resize(static_cast<std::size_t>(measure) + 1);
            }
            // A zero-time cell still counts one tick. Example: pitch 67 held 480 ticks adds 480 to
            // entry 7 of the current measure.
            walk.YinTongJi[static_cast<std::size_t>(measure)][pitch % 12] += t == 0 ? 1 : t;
        }
    }
};

} // namespace

void TongJiXuanLiu(const Song& song, MelodyWalk& walk)
{
    Walker w{song, walk};
    // cursor is not reset per line. Each line ends with cursor -1, so the next line's search
    // starts at column 0, while the first line's starts at column 1.
    int cursor = 0;
    for (int j = 0; j < kLineCount; ++j) {
        const track& line = song.line(j);
        if (line.shuxing != kind::melody() && line.shuxing != kind::mainMelody())
            continue;
        for (;;) {
            cursor = nextNonEmptyColumn(song, j, cursor);
            if (cursor < 0)
                break;
            const std::uint8_t b = song.NoteGrid.note(j, cursor);
            if (line.IsYinPlay(cursor))
                w.sounding(line, cursor, b);
            else if (b == kBarLine)
                w.barLine(cursor);
            else if (isSign(b))
                w.sign(line, cursor, b);
        }
    }
}

ModeDecision IsDaDiao(const MelodyWalk& walk)
{
    const double g = walk.totalOf(7);
    const double a = walk.totalOf(9);
    ModeDecision d;
    // Exact equality, so a walk with neither degree sounding is undecided and counted as minor.
    if (g == a)
        d.message = arrangeMessage("对不起,我不能确定该曲的调性，请你编写更长的旋律。");
    d.major = g > a;
    return d;
}

} // namespace jy
