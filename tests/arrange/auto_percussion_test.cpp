/*
 * Checks auto_peizhi_daji, which picks a line, marks it with kind::percussion and writes the
 * autoPercussionPattern number at the song's first beat. Later measures keep pattern 0. Each case
 * builds a song with typeMeasures, runs the function, then reads the chosen line's cells and
 * attributes and checks the layout with findLayoutFault. When the function refuses, it returns
 * text with arrangeTitle and must leave the song equal to a SongState snapshot taken before the
 * call.
 */
#include "arrange/auto_percussion.h"

#include "arrange_fixture.h"
#include "model/note_codes.h"

namespace jy {
namespace {

using test::beatColumn;
using test::measureStart;
using test::SongState;
using test::typeMeasures;

TEST(AutoPercussion, PatternByMeterAndTempo)
{
    // jiePai is the song's meter code; meters 0 and 2 share the same tempo bands and meter 1 has
    // its own. Each boundary is checked on both sides, e.g. tempo 150 gives 2 and 149 gives 5 in
    // meter 0.
    struct Case {
        int jiePai;
        int tempo;
        int pattern;
    };
    const Case cases[] = {
        {0, 150, 2}, {0, 149, 5}, {0, 130, 5}, {0, 129, 6}, {0, 100, 6},
        {0, 99, 17}, {0, 80, 17}, {0, 79, 30}, {0, 20, 30}, {0, 300, 2},
        {2, 150, 2}, {2, 149, 5}, {2, 129, 6}, {2, 99, 17}, {2, 79, 30},
        {1, 150, 14}, {1, 130, 14}, {1, 129, 31}, {1, 100, 31}, {1, 99, 31},
        {1, 80, 31}, {1, 79, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "meter " << c.jiePai << " tempo " << c.tempo);
        EXPECT_EQ(autoPercussionPattern(c.jiePai, c.tempo), c.pattern);
        Song song;
        song.GequInfo.JiePai = static_cast<std::int16_t>(c.jiePai);
        song.GequInfo.SuDu = static_cast<std::int16_t>(c.tempo);
        typeMeasures(song, 1, {"1 1", "5 5"});
        ASSERT_EQ(auto_peizhi_daji(song), std::nullopt);
        EXPECT_EQ(song.line(2).shuxing, kind::percussion());
        // The melody here opens without a sign, so column 1 is the first beat; it takes the
        // pattern while its note cell holds a rest.
        EXPECT_EQ(song.NoteGrid.attr(2, 1), c.pattern);
        EXPECT_EQ(song.NoteGrid.note(2, 1), kRest);
        EXPECT_EQ(song.NoteGrid.attr(2, beatColumn(song, 1)), 0);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
    }
    // Meter codes outside the table, such as 3 or -1, give 0, the value for no pattern.
    EXPECT_EQ(autoPercussionPattern(3, 120), 0);
    EXPECT_EQ(autoPercussionPattern(-1, 120), 0);
}

TEST(AutoPercussion, TheLineIsLaidOutLikeTheChordLine)
{
    Song song;
    typeMeasures(song, 1, {"# 1 2_ 3_ 5 5", "5 5 5 5"});
    song.line(4).shuxing = kind::percussion();
    // This earlier pattern on the percussion line's second measure must be cleared, and the chord
    // line's pattern must not be copied over.
    song.NoteGrid.setAttr(4, beatColumn(song, 1), 20);  // an old pattern goes
    song.NoteGrid.setAttr(0, beatColumn(song, 1), 9);   // the chord line's pattern is not copied
    ASSERT_EQ(auto_peizhi_daji(song), std::nullopt);
    // Column 1 holds the melody's sign; the pattern goes to the first beat.
    EXPECT_EQ(song.NoteGrid.note(4, 1), 0);
    EXPECT_EQ(song.NoteGrid.attr(4, 1), 0);
    EXPECT_EQ(song.NoteGrid.attr(4, 2), 6);
    // Measure 1 of the percussion line renders as four rests, one per beat.
    EXPECT_EQ(test::renderMeasure(song, 4, 1), "| 0 · 0 · 0 · 0 · |");
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST(AutoPercussion, LineChoice)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, QString>> kinds;
        int line;  // -1: refused
    };
    const QString perc = kind::percussion();
    const QString lyr = kind::lyrics();
    const QString mel = kind::melody();
    std::vector<std::pair<int, QString>> allUsed;
    // Lines from 2 up alternate between lyrics and melody, so no line is empty or already
    // percussion and the search has to refuse.
    for (int j = 2; j < kLineCount; ++j)
        allUsed.emplace_back(j, j % 2 ? lyr : mel);
    const Case cases[] = {
        {"the last percussion line", {{3, perc}, {7, perc}}, 7},
        {"else the first empty line from 2", {}, 2},
        {"an empty line after used ones", {{2, mel}, {3, lyr}}, 4},
        {"never lines 0 and 1", {{0, perc}, {1, perc}, {2, mel}}, 3},
        {"none free", allUsed, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song song;
        typeMeasures(song, 1, {"1 3 5 5"});
        for (const auto& [j, k] : c.kinds)
            song.line(j).shuxing = k;
        // The snapshot is compared only on refusal, where the song must stay untouched.
        const SongState before(song);
        const Refusal r = auto_peizhi_daji(song);
        if (c.line < 0) {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->text, QStringLiteral("找不到合适的行来配置打击乐器，请将某一行的属性设为'打击乐器'再试一次。"));
            EXPECT_EQ(r->title, arrangeTitle());
            EXPECT_TRUE(SongState(song) == before);
            continue;
        }
        ASSERT_EQ(r, std::nullopt);
        EXPECT_EQ(song.line(c.line).shuxing, perc);
        // Every row expects pattern 6, so the choice of line does not change the pattern.
        EXPECT_EQ(song.NoteGrid.attr(c.line, 1), 6);
        // Running it again takes the same line and writes the same pattern.
        ASSERT_EQ(auto_peizhi_daji(song), std::nullopt);
        EXPECT_EQ(song.NoteGrid.attr(c.line, 1), 6);
        // Lines other than the chosen one get no pattern, including an earlier percussion line
        // such as 3 in the first row.
        for (int j = 2; j < kLineCount; ++j) {
            if (j != c.line) {
                EXPECT_EQ(song.NoteGrid.attr(j, 1), 0) << j;
            }
        }
    }
}

TEST(AutoPercussion, RefusesASongWithoutMeasures)
{
    Song song;
    const SongState before(song);
    // A song without measures gets a different refusal text from the no-free-line case.
    const Refusal r = auto_peizhi_daji(song);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, QStringLiteral("请将歌曲主旋律输完，再试。"));
    EXPECT_EQ(r->title, arrangeTitle());
    EXPECT_TRUE(SongState(song) == before);
}

TEST(AutoPercussion, UnknownMeterMakesThePercussionLineWithoutPattern)
{
    Song song;
    typeMeasures(song, 1, {"1 3 5 5"});
    // With an unknown meter code the line is still claimed and given a rest; only the pattern
    // stays 0.
    song.GequInfo.JiePai = 3;
    ASSERT_EQ(auto_peizhi_daji(song), std::nullopt);
    EXPECT_EQ(song.line(2).shuxing, kind::percussion());
    EXPECT_EQ(song.NoteGrid.attr(2, 1), 0);
    EXPECT_EQ(song.NoteGrid.note(2, 1), kRest);
}

} // namespace
} // namespace jy
