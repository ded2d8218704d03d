#include "arrange/auto_bass.h"

#include "accomp/banzou_tables.h"
#include "arrange/auto_chords.h"
#include "arrange_fixture.h"
#include "edit/layout_check.h"
#include "model/note_codes.h"

namespace jy {
namespace {

using test::beatColumn;
using test::measureStart;
using test::SongState;
using test::typeInto;
using test::typeMeasures;

const QString kNoMelody = QStringLiteral("请将歌曲主旋律输完，再试。");
const QString kNoLine = QStringLiteral("没有空间供您配置低声部");

// The pitch the melody player sounds for the note in column col of line L,
// with the sign standing before it.
int soundingPitch(const Song& song, int L, int col)
{
    const track& line = song.line(L);
    int pitch = line.getYinGao(col) + line.getDiaoPianYi();
    const std::uint8_t before = song.NoteGrid.note(L, col - 1);
    if (before == kSharp)
        ++pitch;
    else if (before == kFlat)
        --pitch;
    return pitch;
}

// The bass note's column: the measure's first timed column on line L.
int bassColumn(const Song& song, int L, int measure)
{
    int c = measureStart(song, measure) + 1;
    while (!isRestOrNote(song.NoteGrid.note(L, c)))
        ++c;
    return c;
}

TEST(AutoBass, WritesTheChordsBassToneOnTheFirstBeat)
{
    struct Case {
        int key;
        std::uint8_t chord;
        std::uint8_t note;  // expected cell at the first beat
        std::uint8_t attr;
        std::uint8_t sign;  // sign before it, or 0
    };
    const Case cases[] = {
        {3, 96, 2, 144, 0},     // C: C3, one dot below
        {3, 36, 7, 160, 0},     // A minor: A2, two dots below
        {3, 192, 7, 160, 0},    // F: its slot 5 is A
        {3, 224, 8, 160, 0},    // G: B2
        {3, 132, 7, 160, 0},    // D minor: A2
        {3, 212, 2, 144, kSharp},  // sharp F minor: C sharp 3
        {3, 72, 8, 160, kFlat},    // flat B: B flat 2
        {4, 128, 6, 160, 0},    // key D, chord D: A2 is degree 5
        {4, 68, 7, 160, 0},     // key D, chord B minor: B2 is degree 6
        {0x22, 72, 2, 144, 0},  // key flat B, chord flat B: B flat 2 is degree 1
        {7, 224, 4, 144, 0},    // key G, chord G: B2 is degree 3
        {4, 96, 7, 160, kSharp},   // key D, chord C: C3 is a raised degree 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " chord " << int(c.chord));
        Song song;
        song.GequInfo.Diao = static_cast<std::int16_t>(c.key);
        typeMeasures(song, 1, {"1 1 1 1", "3 3 3 3"});
        song.NoteGrid.setNote(0, beatColumn(song, 0), c.chord);
        song.NoteGrid.setNote(0, beatColumn(song, 1), 96);

        ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
        const int col = bassColumn(song, 3, 0);
        EXPECT_EQ(song.NoteGrid.note(3, col), c.note);
        EXPECT_EQ(song.NoteGrid.attr(3, col), c.attr);
        const std::uint8_t before = song.NoteGrid.note(3, col - 1);
        EXPECT_EQ(isSign(before) ? before : 0, c.sign);
        // The bass sounds the chord player's slot-5 tone.
        EXPECT_EQ(soundingPitch(song, 3, col), banzouTables().ChordVoicing(5, c.chord) - 12);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
    }
}

TEST(AutoBass, TheLineBecomesAQuarterRestLineWithOneNotePerMeasure)
{
    Song song;
    typeMeasures(song, 1, {"1 2_ 3_ 5 5", "# 4 5 6 7", "1 - - -"});
    song.line(3).Chanel = 11;
    song.line(3).Volume = 77;
    song.NoteGrid.setCell(3, 2, 5, 1);  // whatever the line held goes
    auto_peizhi_hexian(song);
    const int second = measureStart(song, 1);
    song.NoteGrid.setNote(0, second + 4, 36);  // a chord on another beat changes nothing
    ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);

    const track& bass = song.line(3);
    EXPECT_EQ(bass.name, QStringLiteral("自动配置低声部"));
    EXPECT_EQ(bass.yueqi_bianhao, 3);
    EXPECT_EQ(bass.shuxing, QStringLiteral("旋律"));
    EXPECT_EQ(bass.Chanel, 11);
    EXPECT_EQ(bass.Volume, 77);
    // Chords C, G, C; the sign opening measure 1 stands on line 1 only.
    EXPECT_EQ(test::renderMeasure(song, 3, 0), "| 1, · 0 · · 0 · 0 · |");
    EXPECT_EQ(test::renderMeasure(song, 3, 1), "| · 7,, · 0 · 0 · 0 · |");
    EXPECT_EQ(test::renderMeasure(song, 3, 2), "| 1, · 0 · 0 · 0 · |");
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST(AutoBass, MeasuresWithoutAChordKeepTheirRest)
{
    Song song;
    typeMeasures(song, 1, {"1 3 5 5", "0 0 0 0", "1 3 5 5"});
    song.NoteGrid.setNote(0, beatColumn(song, 0), 96);
    song.NoteGrid.setNote(0, beatColumn(song, 1) + 2, 224);  // not on the first beat
    song.NoteGrid.setNote(0, beatColumn(song, 2), 97);       // a code with no voicing
    ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
    EXPECT_EQ(test::renderMeasure(song, 3, 0), "| 1, · 0 · 0 · 0 · |");
    EXPECT_EQ(test::renderMeasure(song, 3, 1), "| 0 · 0 · 0 · 0 · |");
    EXPECT_EQ(test::renderMeasure(song, 3, 2), "| 0 · 0 · 0 · 0 · |");
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST(AutoBass, SignedBassNotesInEveryMeasureKeepTheLayout)
{
    // Sharp and flat chords in a 3/4 song: each sign widens its measure.
    Song song;
    song.GequInfo.JiePai = 1;
    typeMeasures(song, 1, {"1 3 5", "# 4 5 6", "1 3_ 5_ 5", "1 - -"});
    const std::uint8_t chords[] = {212, 72, 112, 96};
    for (int m = 0; m < 4; ++m)
        song.NoteGrid.setNote(0, beatColumn(song, m), chords[m]);
    ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
    for (int m = 0; m < 4; ++m) {
        const int col = bassColumn(song, 3, m);
        EXPECT_EQ(soundingPitch(song, 3, col), banzouTables().ChordVoicing(5, chords[m]) - 12) << m;
        EXPECT_EQ(song.NoteGrid.note(0, beatColumn(song, m)), chords[m]);
    }
}

TEST(AutoBass, LineChoice)
{
    {
        SCOPED_TRACE("a second run rewrites the same line");
        Song song;
        typeMeasures(song, 1, {"1 3 5 5"});
        song.NoteGrid.setNote(0, 1, 96);
        ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
        song.line(4).shuxing = kind::lyrics();
        song.line(3).shuxing = kind::melody();
        song.NoteGrid.setNote(0, 1, 36);
        ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
        EXPECT_EQ(test::renderMeasure(song, 3, 0), "| 6,, · 0 · 0 · 0 · |");
        EXPECT_TRUE(song.line(5).shuxing.isEmpty());
    }
    {
        SCOPED_TRACE("an empty line before an old bass line is taken");
        Song song;
        typeMeasures(song, 1, {"1 3 5 5"});
        song.NoteGrid.setNote(0, 1, 96);
        song.line(3).shuxing = kind::lyrics();
        ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
        EXPECT_EQ(song.line(4).name, bassLineName());
        song.line(3).shuxing.clear();
        song.NoteGrid.setNote(0, 1, 36);
        ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
        EXPECT_EQ(song.line(3).name, bassLineName());
        EXPECT_EQ(test::renderMeasure(song, 3, 0), "| 6,, · 0 · 0 · 0 · |");
        EXPECT_EQ(test::renderMeasure(song, 4, 0), "| 1, · 0 · 0 · 0 · |");
    }
    {
        SCOPED_TRACE("lines 0 to 2 are never taken");
        Song song;
        typeMeasures(song, 1, {"1 3 5 5"});
        for (int j = 3; j < kLineCount; ++j)
            song.line(j).shuxing = kind::lyrics();
        song.line(2).name = bassLineName();
        EXPECT_EQ(bassLineFor(song), -1);
        const SongState before(song);
        const Refusal r = auto_peizhi_dishengbu(song);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->text, kNoLine);
        EXPECT_EQ(r->title, arrangeTitle());
        EXPECT_TRUE(SongState(song) == before);
    }
}

TEST(AutoBass, ASecondRunDropsTheSignsOfTheFirst)
{
    Song song;
    typeMeasures(song, 1, {"1 3 5 5", "1 3 5 5"});
    song.NoteGrid.setNote(0, beatColumn(song, 0), 212);
    song.NoteGrid.setNote(0, beatColumn(song, 1), 72);
    const int endBefore = song.GequInfo.EndCOL;
    ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
    EXPECT_EQ(song.GequInfo.EndCOL, endBefore + 2);
    EXPECT_EQ(test::renderMeasure(song, 3, 1), "| b 7,, · 0 · 0 · 0 · |");
    song.NoteGrid.setNote(0, beatColumn(song, 0), 96);
    song.NoteGrid.setNote(0, beatColumn(song, 1), 36);
    ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
    EXPECT_EQ(song.GequInfo.EndCOL, endBefore);
    EXPECT_EQ(test::renderMeasure(song, 3, 0), "| 1, · 0 · 0 · 0 · |");
    EXPECT_EQ(test::renderMeasure(song, 3, 1), "| 6,, · 0 · 0 · 0 · |");
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

// Resetting the bass line lays out again the measure whose eighths only it
// held; in a damaged song whose other line does not add up there, that layout
// is refused, and the refused run leaves the song as it was.
TEST(AutoBass, ARefusedLayoutLeavesTheSongAsItWas)
{
    Song song;
    typeMeasures(song, 1, {"1 1 1 1"});
    typeInto(song, 3, 0, "5_ 5_ 5 5 5");
    ASSERT_EQ(findLayoutFault(song), std::nullopt);
    // Line 5 loses its last beat: three beats in a 4/4 measure.
    int last = measureStart(song, 1) - 1;
    while (song.NoteGrid.note(5, last) == 0)
        --last;
    song.NoteGrid.setCell(5, last, 0, 0);
    const SongState before(song);

    const Refusal refusal = auto_peizhi_dishengbu(song);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->text, QStringLiteral("该小节的时值不对，不能排版！"));
    EXPECT_TRUE(SongState(song) == before);
    EXPECT_EQ(song.line(3).name, QString());
}

TEST(AutoBass, RefusesASongWithoutMeasures)
{
    Song song;
    const SongState before(song);
    const Refusal r = auto_peizhi_dishengbu(song);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, kNoMelody);
    EXPECT_EQ(r->title, arrangeTitle());
    EXPECT_TRUE(SongState(song) == before);
}

TEST(AutoBass, ResetLineFromHeshengCopiesTheChordLinesBeats)
{
    Song song;
    song.line(7).shuxing = kind::lyrics();
    typeMeasures(song, 1, {"1 2_ 3_ 5 5", "5 5 5 5"});
    song.line(6).shuxing = kind::melody();
    typeMeasures(song, 6, {"7 7 # 7 7", "6_ 6_ 6 6 6"});
    // Line 6 alone holds a sign column in measure 0 and an eighth's column in measure 1.
    const int endBefore = song.GequInfo.EndCOL;
    const qsizetype lyricsBefore = song.line(7).geci.size();
    song.NoteGrid.setCell(0, 1, 96, 3);
    int secondBeat = beatColumn(song, 1) + 1;
    while (song.NoteGrid.note(0, secondBeat) == 0)
        ++secondBeat;
    song.NoteGrid.setNote(0, secondBeat, 224);
    ASSERT_EQ(ResetLineFromHesheng(song, 6), std::nullopt);
    EXPECT_EQ(song.GequInfo.EndCOL, endBefore - 2);
    EXPECT_EQ(test::renderMeasure(song, 1, 1), "| 5 · 5 · 5 · 5 · |");
    EXPECT_EQ(song.line(7).geci.size(), lyricsBefore - 2);
    for (int c = 0; c <= song.GequInfo.EndCOL; ++c) {
        const std::uint8_t chord = song.NoteGrid.note(0, c);
        const int expected = chord > 30 ? int{kRest} : int{chord};
        EXPECT_EQ(song.NoteGrid.note(6, c), expected) << c;
        EXPECT_EQ(song.NoteGrid.attr(6, c), 0) << c;
    }
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

} // namespace
} // namespace jy
