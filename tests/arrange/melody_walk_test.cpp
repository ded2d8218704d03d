#include "arrange/melody_walk.h"

#include "arrange_fixture.h"
#include "model/note_codes.h"

#include <memory>

namespace jy {
namespace {

using test::measureStart;
using test::typeInto;
using test::typeMeasures;

TEST(MelodyWalk, CountsTicksPerPitchClassAndMeasure)
{
    Song song;
    typeMeasures(song, 1, {"1 3_ 5_ 5 . 6_", "7, - 0 1'"});
    MelodyWalk walk;
    TongJiXuanLiu(song, walk);

    ASSERT_GE(walk.measureCount(), 3);
    EXPECT_EQ(walk.XiaoJieCol[0], 0);
    EXPECT_EQ(walk.XiaoJieCol[1], measureStart(song, 1));
    EXPECT_EQ(walk.XiaoJieCol[2], song.GequInfo.EndCOL - 1);
    const auto& m0 = walk.YinTongJi[0];
    EXPECT_EQ(m0[0], 96);
    EXPECT_EQ(m0[4], 48);
    EXPECT_EQ(m0[7], 48 + 96 + 48);  // the dot lengthens the 5 before it
    EXPECT_EQ(m0[9], 48);
    const auto& m1 = walk.YinTongJi[1];
    EXPECT_EQ(m1[11], 192);  // the dash too; octave dots do not change the class
    EXPECT_EQ(m1[0], 96);    // the rest counts nowhere
    EXPECT_EQ(walk.totalOf(7), 192);
}

TEST(MelodyWalk, SignsHoldUntilTheBarLineAndTiesCarryThePitchAcrossIt)
{
    Song song;
    // A sharp 5 tied into the next measure, where the sign no longer holds.
    typeMeasures(song, 1, {"1 # 5 5 5~", "5 - 5 -"});
    MelodyWalk walk;
    TongJiXuanLiu(song, walk);
    EXPECT_EQ(walk.YinTongJi[0][8], 3 * 96);
    EXPECT_EQ(walk.YinTongJi[0][7], 0);
    EXPECT_EQ(walk.YinTongJi[1][8], 192);  // the tied 5 and its dash
    EXPECT_EQ(walk.YinTongJi[1][7], 192);  // the next 5 is natural again
}

TEST(MelodyWalk, NumbersTheMeasuresOfLaterLinesOnAndSkipsOtherKinds)
{
    Song song;
    typeMeasures(song, 1, {"1 1 1 1", "2 2 2 2"});
    song.line(2).shuxing = kind::melody();
    song.line(3).shuxing = kind::lyrics();
    song.line(4).shuxing = kind::percussion();
    typeMeasures(song, 2, {"5 5 5 5", "6 6 6 6"});
    MelodyWalk walk;
    TongJiXuanLiu(song, walk);

    // Line 1: measures 0, 1 and the one after its last bar line (2); line 2: 3, 4, 5.
    ASSERT_EQ(walk.measureCount(), 6);
    EXPECT_EQ(walk.XiaoJieCol[3], 0);
    EXPECT_EQ(walk.XiaoJieCol[4], walk.XiaoJieCol[1]);
    EXPECT_EQ(walk.YinTongJi[3][7], 384);
    EXPECT_EQ(walk.YinTongJi[4][9], 384);
    EXPECT_EQ(walk.YinTongJi[1][2], 384);
}

TEST(MelodyWalk, TrailingSignOrTieChangesNothing)
{
    // Signs and tied notes whose line holds no note or rest after them: in the
    // last measure of the grid's last columns and beyond the song's end.
    auto walkOf = [](bool withTrailers) {
        Song song;
        typeMeasures(song, 1, {"1 2 3 4"});
        song.line(2).shuxing = kind::melody();
        typeMeasures(song, 2, {"5 5 5 5"});
        if (withTrailers) {
            const int end = song.GequInfo.EndCOL;
            int last = end - 2;  // line 1's last note
            while (song.NoteGrid.note(1, last) == 0)
                --last;
            song.NoteGrid.setNote(1, last, static_cast<std::uint8_t>(song.NoteGrid.note(1, last) | kTieFlag));
            song.NoteGrid.setNote(1, end + 2, kSharp);
            song.NoteGrid.setNote(2, end + 3, kFlat);
        }
        auto walk = std::make_unique<MelodyWalk>();
        TongJiXuanLiu(song, *walk);
        return walk;
    };
    const auto plain = walkOf(false);
    const auto trailing = walkOf(true);
    EXPECT_EQ(trailing->YinTongJi, plain->YinTongJi);
    EXPECT_EQ(trailing->XiaoJieCol, plain->XiaoJieCol);
}

TEST(MelodyWalk, ModeByDegreesFiveAndSix)
{
    struct Case {
        std::vector<std::string> melody;
        bool major;
        bool undecided;
    };
    const Case cases[] = {
        {{"1 3 5 1", "5 3 1 -"}, true, false},
        {{"6 1 3 6", "5 - - -"}, true, false},   // 5 longer than 6
        {{"6 1 3 6", "5 - 6 -"}, false, false},  // 6 longer than 5
        {{"5 6 1 2"}, false, true},
        {{"1 2 3 4"}, false, true},
    };
    for (const Case& c : cases) {
        Song song;
        typeMeasures(song, 1, c.melody);
        MelodyWalk walk;
        TongJiXuanLiu(song, walk);
        const ModeDecision mode = IsDaDiao(walk);
        EXPECT_EQ(mode.major, c.major) << c.melody[0];
        if (c.undecided) {
            ASSERT_TRUE(mode.message.has_value()) << c.melody[0];
            EXPECT_EQ(mode.message->text, QStringLiteral("对不起,我不能确定该曲的调性，请你编写更长的旋律。"));
            EXPECT_EQ(mode.message->title, arrangeTitle());
        } else {
            EXPECT_FALSE(mode.message.has_value()) << c.melody[0];
        }
    }
}

} // namespace
} // namespace jy
