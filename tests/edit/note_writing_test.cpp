/*
 * Checks that writing one symbol with writeYin rewrites the whole measure it falls in and keeps
 * every line's columns aligned. Most tests type a fixture measure with typeInto, write one parsed
 * token at an absolute column, compare the rendered measure text, and then ask findLayoutFault for
 * a fault. Refusals are checked by their title and text and by an unchanged grid and EndCOL. Other
 * tests cover measures added past the song's end, the song's column limit, later measures and
 * lyrics moving with a measure, triplet groups, and measures that only a damaged file holds.
 */
#include "edit/layout_check.h"
#include "edit/measure_layout.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

namespace jy {
namespace {

using test::attrOf;
using test::parseToken;
using test::render;
using test::renderMeasure;
using test::typeInto;

// Converts UTF-8 literals for comparison with the song's QString texts and refusal messages.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// A 4/4 song whose first measure on line 1 holds the typed symbols.
struct OneMeasure {
    Song song;
    explicit OneMeasure(const std::string& tokens, int jiePai = 0)
    {
        song.GequInfo.JiePai = static_cast<std::int16_t>(jiePai);
        typeInto(song, 1, 0, tokens);
    }
    // parseToken splits a token into a note code and an attribute byte; an empty Refusal means the
    // write was accepted.
    Refusal write(int col, const std::string& token)
    {
        auto [n, a] = parseToken(token);
        return song.line(1).writeYin(col, n, a);
    }
};

// col is an absolute column, and expected is the rendered measure in which "·" marks a column that
// holds no symbol.
struct WriteCase {
    const char* what;
    const char* fixture;
    int col;
    const char* token;
    const char* expected;
};

TEST(NoteWriting, RewritesTheMeasure)
{
    // Example of the first case: the quarter 1 at column 1 is cut to an eighth 5_, its other half
    // is kept as 1_, and the measure grows by one column.
    const WriteCase cases[] = {
        {"an eighth on a quarter", "1 2 3 4", 1, "5_", "| 5_ 1_ · 2 · 3 · 4 · |"},
        {"a sixteenth on a quarter", "1 2 3 4", 1, "5__", "| 5__ 1_ 1__ · 2 · 3 · 4 · |"},
        {"a quarter on the second eighth of a beat", "1_ 2_ 3 4 5", 2, "6", "| 1_ 6 · · 3_ · 4 · 5 · |"},
        {"a quarter on the last eighth moves left", "1 2 3 4_ 5_", 8, "6", "| 1 · 2 · 3 · 6 · |"},
        {"a dot after a quarter", "1 2 3 4", 2, ".", "| 1 · . 2_ · 3 · 4 · |"},
        {"an eighth on a dotted quarter", "1 . 2_ 3 4", 1, "5_", "| 5_ 1 · · 2_ · 3 · 4 · |"},
        {"a quarter on a dotted quarter keeps the dot's time", "1 . 2_ 3 4", 1, "5", "| 5 · 1_ 2_ · 3 · 4 · |"},
        {"a dash on a note", "1 2 3 4", 3, "-", "| 1 · - · 3 · 4 · |"},
        {"a sharp before a note", "1 2 3 4", 3, "#", "| 1 · # 2 · 3 · 4 · |"},
        {"a mark before a note", "1 2 3 4", 1, "V", "| V 1 · 2 · 3 · 4 · |"},
        {"a sign on a dot stands before the dot", "1 . 2_ 3 4", 3, "#", "| 1 · # . 2_ · 3 · 4 · |"},
        {"nothing written on the gap before a dot", "1 . 2_ 3 4", 2, "·", "| 1 · . 2_ · 3 · 4 · |"},
        {"a rest replaces a note", "1 2 3 4", 5, "0", "| 1 · 2 · 0 · 4 · |"},
        {"a sign left before the bar line is dropped", "1 2 3 4_ # 4_", 7, "5", "| 1 · 2 · 3 · 5 · |"},
        {"octave dots and a tie are written", "1 2 3 4", 1, "5,,", "| 5,, · 2 · 3 · 4 · |"},
        {"a half note written as note and dash", "1 2 3 4", 5, "7'", "| 1 · 2 · 7' · 4 · |"},
        {"a note over a dot and its dot", "1 . . 2__ 3 4", 3, "5_", "| 1 · 5_ 0__ 2__ · 3 · 4 · |"},
    };
    // Each case starts from a fresh fixture, so no case depends on an earlier one.
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        OneMeasure m(c.fixture);
        // The "·" token is written as code 0 with no attribute instead of going through
        // parseToken; the case expects the measure to stay as it was.
        if (std::string(c.token) == "·")
            ASSERT_FALSE(m.song.line(1).writeYin(c.col, 0, 0));
        else
            ASSERT_FALSE(m.write(c.col, c.token));
        // The layout check follows every write, because a measure that renders right can still be
        // misaligned against the other lines.
        EXPECT_EQ(renderMeasure(m.song, 1, 0), c.expected);
        EXPECT_EQ(findLayoutFault(m.song), std::nullopt);
    }
}

TEST(NoteWriting, MeasureLaysOutAcrossLines)
{
    Song song;
    song.line(2).shuxing = kind::melody();
    typeInto(song, 1, 0, "1 2 3 4");
    typeInto(song, 2, 0, "5_ 6_ 7__ 1__ 2_ 3 4");
    EXPECT_EQ(renderMeasure(song, 0, 0), "| 0 · · 0 · · · 0 · 0 · |");
    EXPECT_EQ(renderMeasure(song, 1, 0), "| 1 · · 2 · · · 3 · 4 · |");
    EXPECT_EQ(renderMeasure(song, 2, 0), "| 5_ 6_ · 7__ 1__ 2_ · 3 · 4 · |");
    EXPECT_EQ(renderMeasure(song, 9, 0), "| 0 · · 0 · · · 0 · 0 · |");
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST(NoteWriting, WritingPastTheEndAddsAMeasure)
{
    // Each meter's empty measure has a bar line plus two columns per beat: 9 for 4/4, 7 for 3/4
    // and 5 for 2/4.
    const struct {
        int jiePai;
        int width;
        const char* skeleton;
    } meters[] = {
        {0, 9, "| 0 · 0 · 0 · 0 · |"},
        {1, 7, "| 0 · 0 · 0 · |"},
        {2, 5, "| 0 · 0 · |"},
    };
    for (const auto& m : meters) {
        SCOPED_TRACE(m.jiePai);
        Song song;
        song.GequInfo.JiePai = static_cast<std::int16_t>(m.jiePai);
        song.line(6).shuxing = kind::lyrics();
        // A rest written on the empty song creates the first measure, so EndCOL becomes the
        // opening bar column plus the width, for example 1 + 9 = 10.
        ASSERT_FALSE(song.line(1).writeYin(1, 0, 0));
        EXPECT_EQ(song.GequInfo.EndCOL, 1 + m.width);
        for (int line : {0, 1, 6, 20})
            EXPECT_EQ(renderMeasure(song, line, 0), m.skeleton);
        EXPECT_EQ(song.line(6).geci, text("｜") + getKongGe(m.width));
        EXPECT_EQ(song.line(5).geci, text("｜"));

        // A note written beyond the end lands in the first column of a new measure.
        ASSERT_FALSE(song.line(1).writeYin(song.GequInfo.EndCOL + 40, kDegree1 + 4, attrOf(1)));
        EXPECT_EQ(song.NoteGrid.note(1, 1 + m.width), kDegree1 + 4);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
    }
}

struct RefusalCase {
    const char* what;
    const char* fixture;
    int col;
    const char* token;
    const char* message;
};

TEST(NoteWriting, RefusalsLeaveTheSongAsItWas)
{
    // Column 9 is the closing bar line of the 4/4 fixture, and column 8 is the last column before
    // it. A leading 3 in a token marks a triplet, as the renders in TripletWriting show.
    const RefusalCase cases[] = {
        {"on the opening bar line", "1 2 3 4", 0, "5", "你不能在小节线上填写音符！"},
        {"on the closing bar line", "1 2 3 4", 9, "5", "你不能在小节线上填写音符！"},
        {"a sharp before the bar line", "1 2 3 4", 8, "#", "该音符不能写在小节线之前"},
        {"a mark before the bar line", "1 2 3 4", 8, "T", "该音符不能写在小节线之前"},
        {"a dot after a thirty-second", "1___ 2___ 3_ 4 5 6", 3, ".", "该位置不能写入附点音符。"},
        {"a dot after a triplet note", "31_ 31_ 31_ 2 3 4", 4, ".", "该位置不能写入附点音符。"},
        {"a dot opening the measure", "1 2 3 4", 1, ".", "该位置不能写入附点音符。"},
        {"a quarter triplet on the last beat", "1 2 3 4", 7, "35", "从该位置到该小节末的总时值小于你想输入的音符时值，所以不能输入成功！请将输入位置向前移"},
        {"a quarter triplet over an eighth triplet on the last beat", "1 2 3 35_ 35_ 35_", 7, "36",
         "从该位置到该小节末的总时值小于你想输入的音符时值，所以不能输入成功！请将输入位置向前移"},
        {"a negative column", "1 2 3 4", -3, "5", "你填写音符的位置不恰当！"},
        {"a triplet dash over a group of its value", "35_ 35_ 35_ 2 3 4", 2, "3-_", "只有音符和休止符才能写成三连音。"},
        {"a triplet dot", "1 2 3 4", 3, "3.", "只有音符和休止符才能写成三连音。"},
        {"a triplet sharp", "1 2 3 4", 3, "3#", "只有音符和休止符才能写成三连音。"},
    };
    // A refused write must leave the grid and EndCOL exactly as they were before the call.
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        OneMeasure m(c.fixture);
        const NoteGridData before = m.song.NoteGrid;
        const int endBefore = m.song.GequInfo.EndCOL;
        const Refusal r = m.write(c.col, c.token);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->title, text("vuvo"));
        EXPECT_EQ(r->text, text(c.message));
        EXPECT_TRUE(m.song.NoteGrid == before);
        EXPECT_EQ(m.song.GequInfo.EndCOL, endBefore);
    }
}

// Column 10 is the first column of the second measure, since its bar line is column 9. A dot
// written there is refused, even though a dot already found opening a measure can be written
// around.
TEST(NoteWriting, DotOpeningALaterMeasureIsRefused)
{
    Song song;
    typeInto(song, 1, 0, "1 2 3 4");
    typeInto(song, 1, 1, "5 6 7 1'");
    EXPECT_EQ(song.line(1).writeYin(10, kDot, 0), editorRefusal("该位置不能写入附点音符。"));
}

// The "#" at column 30 appends a measure and widens it by one column. The dot at 60 appends
// another measure and is then refused, yet that measure stays: EndCOL is 1 + 9 + 10 + 9 = 29.
TEST(NoteWriting, RefusedWritePastTheEndKeepsTheNewMeasure)
{
    OneMeasure m("1 2 3 4");
    EXPECT_FALSE(m.write(30, "#"));   // goes before the first rest of a new measure
    const Refusal dot = m.write(60, ".");
    ASSERT_TRUE(dot.has_value());
    EXPECT_EQ(dot->text, text("该位置不能写入附点音符。"));
    EXPECT_EQ(m.song.GequInfo.EndCOL, 1 + 9 + 10 + 9);
    EXPECT_EQ(renderMeasure(m.song, 1, 2), "| 0 · 0 · 0 · 0 · |");
    EXPECT_EQ(findLayoutFault(m.song), std::nullopt);
}

TEST(NoteWriting, NothingOfTheMeasureIsLostWhenItNeedsMoreColumns)
{
    // Two quarters in 2/4 take five columns; a thirty-second on the first
    // leaves three pieces of it, six symbols in all.
    OneMeasure m("1 2", 2);
    // The quarter's remaining seven thirty-seconds are split into an eighth, a sixteenth and a
    // thirty-second (4 + 2 + 1).
    ASSERT_FALSE(m.write(1, "5___"));
    EXPECT_EQ(renderMeasure(m.song, 1, 0), "| 5___ 1_ 1__ 1___ · 2 · |");
    EXPECT_EQ(findLayoutFault(m.song), std::nullopt);
}

TEST(NoteWriting, ConsumedDashBecomesASilentRest)
{
    OneMeasure m("1 2 3 4");
    // The dash covers the second beat, and a dot count is also set in its attribute byte.
    ASSERT_FALSE(m.song.line(1).writeYin(3, kDash, attrOf(2, 2)));   // a dash typed with dots chosen
    ASSERT_FALSE(m.write(3, "5_"));
    // The eighth takes the first half of the dash; the half left over becomes the rest 0_.
    EXPECT_EQ(renderMeasure(m.song, 1, 0), "| 1 · 5_ 0_ · 3 · 4 · |");
    EXPECT_EQ(m.song.line(1).getYinGao(4), 1);
}

TEST(NoteWriting, ManySignsInOneMeasureStillLayOut)
{
    OneMeasure m("1 2 3 4");
    // Each sign written before column 3 takes a column of its own, so 120 signs widen the song
    // from 10 to 130 columns.
    for (int i = 0; i < 120; ++i)
        ASSERT_FALSE(m.write(3, i % 2 ? "#" : "I")) << i;
    EXPECT_EQ(findLayoutFault(m.song), std::nullopt);
    EXPECT_EQ(m.song.GequInfo.EndCOL, 10 + 120);
    // EndCOL - 3 falls on the last beat of the widened measure; a note written there must lay out
    // among all the signs.
    ASSERT_FALSE(m.write(m.song.GequInfo.EndCOL - 3, "5"));
    EXPECT_EQ(findLayoutFault(m.song), std::nullopt);
}

TEST(NoteWriting, SongCannotGrowPastItsLastColumn)
{
    Song song;
    // In 2/4 each empty measure is 5 columns wide; the loop appends them until writeYin refuses.
    song.GequInfo.JiePai = 2;
    while (!song.line(1).writeYin(song.GequInfo.EndCOL, 0, 0)) {
    }
    const int full = song.GequInfo.EndCOL;
    EXPECT_LE(full, kMaxEndCol);
    // full + 5 > kMaxEndCol means one more measure no longer fits.
    EXPECT_GT(full + 5, kMaxEndCol);
    EXPECT_EQ(song.line(1).writeYin(full, 0, 0), editorRefusal("乐曲已达到最大长度，不能再写入音符！"));

    // Growing the last measure needs columns the song does not have.
    while (song.GequInfo.EndCOL < kMaxEndCol) {
        const NoteGridData before = song.NoteGrid;
        const int end = song.GequInfo.EndCOL;
        if (Refusal r = song.line(1).writeYin(end - 4, kDegree1, attrOf(3))) {
            EXPECT_EQ(r->text, text("乐曲已达到最大长度，不能再写入音符！"));
            EXPECT_TRUE(song.NoteGrid == before);
            EXPECT_EQ(song.GequInfo.EndCOL, end);
            break;
        }
    }
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
    // The last measure can still be rewritten in place.
    EXPECT_FALSE(song.line(1).writeYin(song.GequInfo.EndCOL - 2, kRest, 0));
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST(NoteWriting, LaterColumnsAndLyricsMoveWithTheMeasure)
{
    Song song;
    song.line(4).shuxing = kind::lyrics();
    typeInto(song, 1, 0, "1 2 3 4");
    typeInto(song, 1, 1, "5 6 7 1'");
    // Lyrics under the second measure: columns 10..18.
    song.line(4).geci = text("｜") + getKongGe(9) + text("一") + getKongGe(1) + text("二") + getKongGe(1) + text("三")
        + getKongGe(1) + text("四") + getKongGe(1) + text("｜");
    const QString secondMeasure = song.line(4).geci.mid(10);

    // The first measure grows by one column, so everything from column 10 on moves one column
    // right.
    ASSERT_FALSE(song.line(1).writeYin(1, kDegree1 + 4, attrOf(1)));   // the first measure grows by one column
    EXPECT_EQ(song.GequInfo.EndCOL, 20);
    EXPECT_EQ(renderMeasure(song, 1, 1), "| 5 · 6 · 7 · 1' · |");
    EXPECT_EQ(song.line(4).geci.mid(11), secondMeasure);
    // The lyrics text grows with the song and stays as long as EndCOL.
    EXPECT_EQ(song.line(4).geci.size(), 20);

    // A quarter written back at column 1 removes the extra column, and the lyrics move back to
    // column 10.
    ASSERT_FALSE(song.line(1).writeYin(1, kDegree1, 0));   // and shrinks back
    EXPECT_EQ(song.GequInfo.EndCOL, 19);
    EXPECT_EQ(song.line(4).geci.mid(10), secondMeasure);
    // Lines without lyrics gather no spaces.
    EXPECT_EQ(song.line(1).geci, text("｜"));
    EXPECT_EQ(song.line(5).geci, text("｜"));
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST(TripletWriting, WritesChangesAndBreaksGroups)
{
    // Each triplet note takes a column of its own. A triplet group of three eighths spans one
    // beat, a group of quarters spans two beats, and a sixteenth group spans one eighth.
    const WriteCase cases[] = {
        {"an eighth triplet on a quarter", "1 2 3 4", 3, "35_", "| 1 · 35_ 35_ 35_ · 3 · 4 · |"},
        {"a quarter triplet on the third beat", "1 2 3 4", 5, "36", "| 1 · 2 · 36 36 · · 36 · |"},
        {"a sixteenth triplet", "1 2 3 4", 1, "35__", "| 35__ 35__ 35__ 1_ · 2 · 3 · 4 · |"},
        {"a thirty-second triplet", "1 2 3 4", 1, "35___", "| 35___ 35___ 35___ 1_ 1__ · 2 · 3 · 4 · |"},
        {"another pitch of the same value changes one note", "1 31_ 32_ 33_ 3 4", 4, "36_", "| 1 · 31_ 36_ 33_ · 3 · 4 · |"},
        {"another value breaks the group first", "1 31_ 32_ 33_ 3 4", 4, "36__", "| 1 · 36__ 36__ 36__ 0_ · 3 · 4 · |"},
        {"a plain note breaks the group", "1 31_ 32_ 33_ 3 4", 4, "5", "| 1 · 5 · 3 · 4 · |"},
        {"a later group keeps its notes", "1 2 31_ 32_ 33_ 4", 1, "5_", "| 5_ 1_ · 2 · 31_ 32_ 33_ · 4 · |"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        OneMeasure m(c.fixture);
        ASSERT_FALSE(m.write(c.col, c.token));
        EXPECT_EQ(renderMeasure(m.song, 1, 0), c.expected);
        EXPECT_EQ(findLayoutFault(m.song), std::nullopt);
    }
}

} // namespace
} // namespace jy

namespace jy {
namespace {

// Songs from damaged files can hold what the editor never writes.
TEST(DamagedSongs, TripletNotesOutsideWholeGroupsAreWrittenOver)
{
    // Four triplet eighths (a group and one left over) and a lone triplet
    // quarter still fill a 4/4 measure: 4 * 32 + 64 + 96 + 96.
    Song song;
    // Writes a rest at column 1 so that the empty song gets its first 4/4 measure.
    ASSERT_FALSE(song.line(1).writeYin(1, 0, 0));
    // Each tuple is a note code with its attribute byte; 1 gives an eighth and 0 a quarter. With
    // 96 ticks to the quarter, the triplet eighths take 32 each, the triplet quarter 64 and the
    // plain quarters 96 each: 128 + 64 + 192 = 384.
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> cells = {
        {kDegree1 | kTripletFlag, 1}, {kDegree1 | kTripletFlag, 1}, {kDegree1 | kTripletFlag, 1},
        {(kDegree1 + 1) | kTripletFlag, 1}, {(kDegree1 + 2) | kTripletFlag, 0}, {kDegree1 + 3, 0}, {kDegree1 + 4, 0}};
    // Columns 1 to 8 are cleared first, so that no cell of the rests written before is left over.
    for (int c = 1; c <= 8; ++c)
        song.NoteGrid.setCell(1, c, 0, 0);
    int c = 1;
    for (auto [n, a] : cells)
        song.NoteGrid.setCell(1, c++, n, a);
    // PaiBan lays out columns 0 to 8 again to fit the cells placed by hand.
    ASSERT_FALSE(PaiBan(song, 0, 8));
    ASSERT_EQ(findLayoutFault(song), std::nullopt);

    // Three nextYin steps from the bar line reach the third note of the whole group.
    const int lone = song.line(1).nextYin(song.line(1).nextYin(song.line(1).nextYin(0)));
    ASSERT_EQ(song.NoteGrid.note(1, lone), kDegree1 | kTripletFlag);   // third note of the group
    const int leftOver = song.line(1).nextYin(lone);
    // A plain quarter written over the left-over triplet eighth is accepted.
    EXPECT_FALSE(song.line(1).writeYin(leftOver, kDegree1 + 6, 0));
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
    // The whole group before it is untouched.
    EXPECT_EQ(song.NoteGrid.note(1, lone), kDegree1 | kTripletFlag);
}

} // namespace
} // namespace jy
