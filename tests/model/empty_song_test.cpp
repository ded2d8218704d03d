/*
 * Checks what a new Song and a lone track hold before any edit. The header defaults and the file
 * name come first, then each of the kLineCount lines with its number, channel, back pointer to the
 * song and grid row, and last the halving and triplet arithmetic behind note durations.
 */
#include "model/note_codes.h"
#include "model/song.h"

#include <gtest/gtest.h>

namespace jy {
namespace {

TEST(EmptySong, HeaderAndFile)
{
    Song song;
    EXPECT_EQ(song.GequInfo.JiePai, 0);
    EXPECT_EQ(song.GequInfo.MingCheng, QStringLiteral("无标题"));
    EXPECT_TRUE(song.GequInfo.BeiYong.isEmpty());
    EXPECT_EQ(song.GequInfo.LastHang, 0);
    EXPECT_EQ(song.GequInfo.EndCOL, 1);
    EXPECT_EQ(song.GequInfo.Diao, 3);
    EXPECT_EQ(song.GequInfo.SuDu, 120);
    EXPECT_EQ(song.GequFile, QStringLiteral("无标题.MUS"));
}

TEST(EmptySong, LinesAndGrid)
{
    Song song;
    for (int i = 0; i < kLineCount; ++i) {
        const track& t = song.line(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(t.LineHao, i);
        EXPECT_EQ(t.Volume, 100);
        EXPECT_EQ(t.yueqi_bianhao, 0);
        EXPECT_EQ(t.Chanel, i % 16);
        EXPECT_EQ(t.geci, QStringLiteral("｜"));
        EXPECT_EQ(t.CurrentPlayCOL, 0);
        EXPECT_EQ(t.song(), &song);
        EXPECT_EQ(song.NoteGrid.note(i, 0), kBarLine);
        EXPECT_EQ(song.NoteGrid.attr(i, 0), 0);
        // Columns 1 through kMaxCol inclusive must all be zero; ASSERT stops at the first bad cell
        // rather than reporting thousands.
        for (int c = 1; c <= kMaxCol; ++c) {
            ASSERT_EQ(song.NoteGrid.note(i, c), 0);
            ASSERT_EQ(song.NoteGrid.attr(i, c), 0);
        }
        if (i >= 2) {
            EXPECT_TRUE(t.shuxing.isEmpty());
            EXPECT_TRUE(t.name.isEmpty());
        }
    }
    EXPECT_EQ(song.line(0).shuxing, QStringLiteral("和声"));
    EXPECT_EQ(song.line(0).name, QStringLiteral("和声部"));
    EXPECT_EQ(song.line(1).shuxing, QStringLiteral("主旋律"));
    EXPECT_EQ(song.line(1).name, QStringLiteral("主旋律"));
    EXPECT_EQ(song.line(9).Chanel, 9);
    EXPECT_EQ(song.line(16).Chanel, 0);
    EXPECT_EQ(song.line(20).Chanel, 4);
}

TEST(EmptySong, NewTrackObjectDefaults)
{
    // A track built on its own has Volume 128, unlike the 100 each line of a Song gets.
    track t;
    EXPECT_EQ(t.LineHao, 0);
    EXPECT_EQ(t.Volume, 128);
    EXPECT_EQ(t.Chanel, 0);
    EXPECT_TRUE(t.shuxing.isEmpty());
    EXPECT_TRUE(t.geci.isEmpty());
}

TEST(Durations, HalvingRoundsHalfToEven)
{
    // Each step halves the one before with half rounded to even: 6 → 3, 3 → 2 (1.5 rounds up to
    // even), 2 → 1, 1 → 0 (0.5 rounds down to even), and 0 stays 0.
    const int expected[] = {96, 48, 24, 12, 6, 3, 2, 1, 0, 0, 0};
    for (int n = 0; n < 11; ++n)
        EXPECT_EQ(baseLength(n), expected[n]) << n;
    // A triplet takes two thirds of the plain length: 96 × 2 / 3 = 64.
    EXPECT_EQ(tripletTime(96), 64);
    EXPECT_EQ(tripletTime(48), 32);
    EXPECT_EQ(tripletTime(24), 16);
    EXPECT_EQ(tripletTime(12), 8);
    // 2.5 rounds to the even 2 and 3.5 to the even 4, so ties do not all go one way.
    EXPECT_EQ(divRoundHalfEven(5, 2), 2);
    EXPECT_EQ(divRoundHalfEven(7, 2), 4);
    EXPECT_EQ(divRoundHalfEven(1, 2), 0);
}

} // namespace
} // namespace jy
