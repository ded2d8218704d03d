/*
 * Picks a percussion pattern number from the meter and a tempo band. The number is written as the
 * attribute of the first beat of a line laid out from the chord line by ResetLineFromHesheng.
 * wholeOrNothing wraps the whole write.
 */
#include "arrange/auto_percussion.h"

#include "arrange/arrange_common.h"
#include "model/song.h"
#include "model/song_snapshot.h"

namespace jy {

int autoPercussionPattern(int jiePai, int tempo)
{
    // Columns: tempo >= 150, 130..149, 100..129, 80..99, below 80.
    static constexpr int kDuple[] = {2, 5, 6, 17, 30};
    static constexpr int kTriple[] = {14, 14, 31, 31, 32};
    // Example: tempo 120 falls in band 2, giving pattern 6 in 4/4 or 2/4 and 31 in 3/4.
    const int band = tempo >= 150 ? 0 : tempo >= 130 ? 1 : tempo >= 100 ? 2 : tempo >= 80 ? 3 : 4;
    switch (jiePai) {
    case 0:
    case 2: return kDuple[band];
    case 1: return kTriple[band];
    default: return 0;
    }
}

namespace {

int percussionLine(const Song& song)
{
    for (int j = kLineCount - 1; j >= 2; --j) {
        if (song.line(j).shuxing == kind::percussion())
            return j;
    }
    for (int j = 2; j < kLineCount; ++j) {
        if (song.line(j).shuxing.isEmpty())
            return j;
    }
    return -1;
}

Refusal writePercussionLine(Song& song)
{
    // A song must reach at least column 6 before anything is written.
    if (song.GequInfo.EndCOL < 6)
        return arrangeMessage("请将歌曲主旋律输完，再试。");
    const int L = percussionLine(song);
    if (L < 0)
        return arrangeMessage("找不到合适的行来配置打击乐器，请将某一行的属性设为'打击乐器'再试一次。");
    // The kind is set before the line's cells are rebuilt from the chord line.
    song.line(L).shuxing = kind::percussion();
    if (Refusal r = ResetLineFromHesheng(song, L))
        return r;
    const int pattern = autoPercussionPattern(song.GequInfo.JiePai, song.GequInfo.SuDu);
    const int col = firstBeatColumn(song, 0);
    // An unknown meter (pattern 0) or no first beat leaves the line as rests only.
    if (pattern != 0 && col > 0)
        song.NoteGrid.setAttr(L, col, static_cast<std::uint8_t>(pattern));
    return std::nullopt;
}

} // namespace

// Refused halfway (only a damaged song's measures can refuse their layout),
// the song is left as it was.
Refusal auto_peizhi_daji(Song& song)
{
    return wholeOrNothing(song, [&song] { return writePercussionLine(song); });
}

} // namespace jy
