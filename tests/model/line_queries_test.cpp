/*
 * Tests the track queries that walk one line of the note grid: durations in ticks from getTime and
 * getTimes (a quarter is 96), the search for the next filled column with its play-position notice,
 * measure bounds, the next sounding column, NextCOL stepping, and pitch with key offset. Cells are
 * put in place with NoteGrid.setCell(line, column, note, attribute), and test::attrOf builds the
 * attribute byte from a halving count and an octave shift.
 */
#include "model/note_codes.h"
#include "model/song.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

namespace jy {
namespace {

using test::attrOf;

// A song whose line 1 holds the given cells from column 1 on, with a bar line after them.
struct LineFixture {
    Song song;
    track& line;
    explicit LineFixture(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> cells)
        : line(song.line(1))
    {
        int c = 1;
        for (auto [n, a] : cells)
            song.NoteGrid.setCell(1, c++, n, a);
        // Column 0 already holds a bar line in a new song, so the cells sit inside one measure;
        // with n cells the bar lands at column n + 1 and EndCOL is n + 2.
        song.NoteGrid.setNote(1, c, kBarLine);
        song.GequInfo.EndCOL = static_cast<std::int16_t>(c + 1);
    }
};

struct TimeCase {
    const char* what;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> cells;
    // The column asked for, and the ticks expected there.
    int col;
    int ticks;
};

TEST(GetTime, MelodyRule)
{
    const TimeCase cases[] = {
        {"quarter", {{kDegree1, 0}}, 1, 96},
        {"sixteenth", {{kDegree1, attrOf(2)}}, 1, 24},
        {"octave dots do not change time", {{kDegree1 + 3, attrOf(1, -2)}}, 1, 48},
        {"dot after dotted quarter", {{kDegree1, 0}, {kDot, 0}, {kDot, 0}}, 3, 24},
        {"dot after dash", {{kDegree1, 0}, {kDash, 0}, {kDot, 0}}, 3, 48},
        {"dot skips a sign", {{kDegree1, attrOf(1)}, {kSharp, 0}, {kDot, 0}}, 3, 24},
        {"dash", {{kDegree1, 0}, {kDash, 0}}, 2, 96},
        {"triplet sixteenth", {{kDegree1 | kTripletFlag, attrOf(2)}}, 1, 16},
        {"triplet eighth with tie", {{kDegree1 | kTripletFlag | kTieFlag, attrOf(1)}}, 1, 32},
        {"dot after triplet eighth", {{kDegree1 | kTripletFlag, attrOf(1)}, {kDot, 0}}, 2, 16},
        {"rest", {{kRest, attrOf(1)}}, 1, 48},
        {"empty", {{0, 0}}, 1, 0},
        {"sign", {{kSharp, 0}}, 1, 0},
        {"mark", {{kMarkVolume, 0}}, 1, 0},
        {"bar line", {{kDegree1, 0}}, 2, 0},
        {"dot with nothing before it", {{kDot, 0}}, 1, 0},
    };
    for (const auto& tc : cases) {
        // A fresh fixture each round, so no case sees another's cells.
        LineFixture f({});
        int c = 1;
        for (auto [n, a] : tc.cells)
            f.song.NoteGrid.setCell(1, c++, n, a);
        f.song.NoteGrid.setNote(1, c, kBarLine);
        EXPECT_EQ(f.line.getTime(tc.col), tc.ticks) << tc.what;
    }
}

TEST(GetTime, ChordAndPercussionRule)
{
    Song song;
    song.line(3).shuxing = kind::percussion();
    for (int line : {0, 3}) {
        song.NoteGrid.setCell(line, 1, 0, 0);
        song.NoteGrid.setCell(line, 2, 1, 5);
        // On the chord line and on a percussion line every column except the bar line counts a
        // quarter, even an empty cell or one whose attribute is 5.
        EXPECT_EQ(song.line(line).getTime(0), 0);
        EXPECT_EQ(song.line(line).getTime(1), 96);
        EXPECT_EQ(song.line(line).getTime(2), 96);
    }
}

TEST(GetTime, FirstTwoLinesGoByTheirNumber)
{
    // A file may give line 0 or line 1 another kind; line 0 is still the
    // chord line and line 1 a melody.
    Song song;
    song.line(0).shuxing = kind::melody();
    song.line(1).shuxing = kind::percussion();
    song.line(2).shuxing = kind::percussion();
    for (int line : {0, 1, 2})
        song.NoteGrid.setCell(line, 1, kRest, attrOf(1));
    EXPECT_EQ(song.line(0).getTime(1), 96);
    EXPECT_EQ(song.line(1).getTime(1), 48);
    EXPECT_EQ(song.line(2).getTime(1), 96);
}

TEST(GetTime, RangeMatchesColumnByColumn)
{
    Song song;
    const std::pair<std::uint8_t, std::uint8_t> cells[] = {
        {kDegree1, 0}, {kDot, 0}, {kDot, 0}, {kSharp, 0}, {kDegree1 | kTripletFlag, 1}, {kDot, 0},
        {kBarLine, 0}, {kDot, 0}, {kDash, 0}, {kDot, 0}, {kRest, 2}, {0, 0}, {kDot, 0}};
    int c = 1;
    for (auto [n, a] : cells)
        song.NoteGrid.setCell(1, c++, n, a);
    // Starting points include dots, whose time depends on columns before the range, and the bar
    // line at column 7.
    for (int from : {0, 1, 3, 7, 8}) {
        // c is one past the last cell, and the result holds one entry for each column from `from`
        // through c.
        const std::vector<int> times = song.line(1).getTimes(from, c);
        for (int k = from; k <= c; ++k)
            EXPECT_EQ(times[static_cast<std::size_t>(k - from)], song.line(1).getTime(k)) << from << " " << k;
    }
}

TEST(GetTime, LongDotRunDoesNotRecurse)
{
    Song song;
    song.NoteGrid.setCell(1, 1, kDegree1, 0);
    for (int c = 2; c < 9000; ++c)
        song.NoteGrid.setNote(1, c, kDot);
    // The dots run from column 2 through 8999: 48 at column 2, 12 at column 4, and 0 from column 9
    // on, since 1 halved rounds to the even 0.
    EXPECT_EQ(song.line(1).getTime(2), 48);
    EXPECT_EQ(song.line(1).getTime(4), 12);
    EXPECT_EQ(song.line(1).getTime(8999), 0);
}

struct Listener : PlayPositionListener {
    std::vector<int> seen;
    // Records every column reported, in order.
    void playPositionAdvanced(int col) noexcept override { seen.push_back(col); }
};

TEST(NextChar, EmptyRunLimitAndEnd)
{
    Song song;
    song.GequInfo.EndCOL = 2000;
    song.NoteGrid.setNote(1, 101, kDegree1);   // 100 empty columns after column 0
    song.NoteGrid.setNote(1, 203, kDegree1);   // 101 empty columns after column 101
    // Column 101 is found after 100 empty columns, but from there 101 empty columns come before
    // 203 and the search gives up with -1.
    EXPECT_EQ(song.line(1).nextChar(0), 101);
    EXPECT_EQ(song.line(1).nextChar(101), -1);

    song.GequInfo.EndCOL = 195;                // look no further than column 205
    // From 150, 52 empty columns come before 203, which lies within the reach that EndCOL 195
    // allows.
    EXPECT_EQ(song.line(1).nextChar(150), 203);
    song.GequInfo.EndCOL = 190;
    // With EndCOL 190 the same short run does not reach 203.
    EXPECT_EQ(song.line(1).nextChar(150), -1);
}

TEST(NextChar, RaisesPlayPositionOnlyUpwards)
{
    Song song;
    Listener listener;
    song.play.listener = &listener;
    song.GequInfo.EndCOL = 50;
    song.NoteGrid.setNote(1, 5, kDegree1);
    song.NoteGrid.setNote(1, 9, kDegree1);
    EXPECT_EQ(song.line(1).nextChar(0), 5);
    // Asking again from 0 finds column 5 again but reports nothing new to the listener.
    EXPECT_EQ(song.line(1).nextChar(0), 5);
    EXPECT_EQ(song.line(1).nextChar(5), 9);
    EXPECT_EQ(song.line(1).nextChar(0), 5);
    EXPECT_EQ(song.line(1).nextChar(9), -1);
    // The highest column found; the later search from 0 and the failed search from 9 did not lower
    // it.
    EXPECT_EQ(song.play.MaxPlayCOL.load(), 9);
    EXPECT_EQ(listener.seen, (std::vector<int>{5, 9}));
}

TEST(LineWalk, MeasureBoundsAndNextYin)
{
    LineFixture f({{kDegree1, 0}, {0, 0}, {kSharp, 0}, {kDegree1 | kTripletFlag | kTieFlag, 1}, {0, 0}});
    // columns: 0 bar, 1 note, 2 empty, 3 sharp, 4 triplet note, 5 empty, 6 bar
    f.song.NoteGrid.setCell(1, 7, kRest, 0);
    f.song.NoteGrid.setNote(1, 8, kBarLine);
    // The measure begins at the bar line at or before the column, so column 6 begins its own
    // measure.
    EXPECT_EQ(f.line.getXiaoJieBegin(0), 0);
    EXPECT_EQ(f.line.getXiaoJieBegin(4), 0);
    EXPECT_EQ(f.line.getXiaoJieBegin(6), 6);
    // The measure ends just before the next bar line: column 5 before the bar at 6, and column 7
    // before the bar at 8.
    EXPECT_EQ(f.line.getXiaoJieEnd(0), 5);
    EXPECT_EQ(f.line.getXiaoJieEnd(3), 5);
    EXPECT_EQ(f.line.getXiaoJieEnd(6), 7);
    // The empty column 2 and the sharp at 3 are passed over to reach the triplet note at 4; from 4
    // the search crosses the bar line at 6 to the rest at 7.
    EXPECT_EQ(f.line.nextYin(1), 4);
    EXPECT_EQ(f.line.nextYin(4), 7);
    EXPECT_EQ(f.line.nextYin(7), -1);
}

TEST(LineWalk, MGetnextReadsEitherByteAndGivesUp)
{
    Song song;
    // Only the attribute byte is set here, yet the column still counts as filled.
    song.NoteGrid.setCell(2, 3, 0, 7);
    song.NoteGrid.setCell(2, 104, 1, 0);
    song.NextCOL[2] = 1;
    EXPECT_EQ(song.line(2).MGetnext(), 3);
    // NextCOL is left one past the column returned.
    EXPECT_EQ(song.NextCOL[2], 4);
    EXPECT_EQ(song.line(2).MGetnext(), 104);
    EXPECT_EQ(song.line(2).MGetnext(), -1);
    // From 105 the search covers 101 empty columns and stops, leaving NextCOL at 206.
    EXPECT_EQ(song.NextCOL[2], 206);
    song.NextCOL[2] = kMaxCol;
    song.NoteGrid.setNote(2, kMaxCol, 1);
    // A note at kMaxCol, when NextCOL already stands there, is not returned.
    EXPECT_EQ(song.line(2).MGetnext(), -1);
}

TEST(LineWalk, IsYinPlay)
{
    const std::pair<std::uint8_t, int> cases[] = {
        {kRest, -1}, {kDegree1, -1}, {kDegree7 | kTieFlag, -1}, {kDegree1 | kTripletFlag, -1},
        {kDot, -1}, {kDash, -1}, {kSharp, 0}, {kNatural, 0}, {kMarkVolume, 0}, {kMarkOctave, 0},
        {kBarLine, 0}, {0, 0},
    };
    Song song;
    for (auto [n, expected] : cases) {
        song.NoteGrid.setNote(1, 1, n);
        EXPECT_EQ(song.line(1).IsYinPlay(1), expected) << int(n);
    }
}

TEST(Pitch, GetYinGao)
{
    const struct {
        std::uint8_t note, attr;
        int pitch;
    } cases[] = {
        {kRest, 0, 1}, {kDegree1, 0, 60}, {kDegree7, 0, 71}, {kDegree1 + 4, attrOf(0, -2), 43},
        {kDegree1 + 2, attrOf(1, 3), 100}, {kDegree1 | kTieFlag | kTripletFlag, attrOf(0, 1), 72},
    };
    Song song;
    for (const auto& c : cases) {
        song.NoteGrid.setCell(1, 1, c.note, c.attr);
        EXPECT_EQ(song.line(1).getYinGao(1), c.pitch) << int(c.note);
    }
}

TEST(Pitch, KeyOffset)
{
    const std::pair<int, int> cases[] = {
        {0x16, -6}, {0x27, -6}, {0x07, -5}, {0x01, -3}, {0x02, -1}, {0x03, 0}, {0x04, 2},
        {0x05, 4}, {0x06, 5}, {0x23, -1}, {0x12, 0}, {0x33, 0}, {0x11, -2}, {0x14, 3},
    };
    Song song;
    // Each header Diao value is paired with the offset getDiaoPianYi must return; the default 3
    // gives 0.
    for (auto [diao, offset] : cases) {
        song.GequInfo.Diao = static_cast<std::int16_t>(diao);
        EXPECT_EQ(song.line(1).getDiaoPianYi(), offset) << std::hex << diao;
    }
}

} // namespace
} // namespace jy
