#include "arrange/auto_chords.h"
#include "arrange/melody_walk.h"

#include "arrange_fixture.h"
#include "model/note_codes.h"

namespace jy {
namespace {

using test::beatColumn;
using test::chordAt;
using test::measureStart;
using test::patternAt;
using test::SongState;
using test::typeMeasures;

// The message is compared verbatim, so this must match the returned text character for character,
// including its mix of half-width and full-width commas.
const QString kUndecided = QStringLiteral("对不起,我不能确定该曲的调性，请你编写更长的旋律。");

TEST(AutoChords, OneChordPerMeasureSpelledInTheKey)
{
    struct Case {
        const char* what;
        int key;
        std::vector<std::string> melody;
        std::vector<int> chords;  // chord-line byte at each measure's first beat
        bool undecided = false;
    };
    const Case cases[] = {
        {"1-3-5 melodies give C", 3, {"1 3 5 1", "5 3 1 -"}, {96, 96}},
        {"6-1-3-1 gives Am in major", 3, {"6 1 3 1", "5 5 5 5"}, {36, 96}},
        {"6-1-3-1 gives Am in minor", 3, {"6 1 3 1", "6 6 6 6"}, {36, 36}},
        {"lone 1 in major gives C", 3, {"1 0 0 0", "5 - - -"}, {96, 96}},
        {"lone 1 in minor gives Am", 3, {"1 0 0 0", "6 - - -"}, {36, 36}},
        {"key D stores D and Bm", 4, {"1 3 5 5", "6 1 3 1"}, {128, 68}},
        {"key flat B spells with flats", 0x22, {"1 3 5 5", "6 1 3 1"}, {72, 228}},
        {"key sharp F spells with sharps", 0x16, {"1 3 5 5", "6 1 3 1"}, {208, 148}},
        {"a measure of rests keeps its beat", 3, {"1 3 5 5", "0 0 0 0", "6 1 3 1"}, {96, 1, 36}},
        {"sharp 4 counts as F sharp", 3, {"1 3 5 5", "# 4 5 6 7"}, {96, 224}},
        {"undecided mode chooses in minor", 3, {"1 2 3 4"}, {36}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song song;
        // The key alone changes the stored code for the same melody, e.g. "1 3 5 5" gives 96 in
        // key 3, 128 in key 4 and 72 in key 0x22.
        song.GequInfo.Diao = static_cast<std::int16_t>(c.key);
        typeMeasures(song, 1, c.melody);
        // On success the harmoniser returns nullopt; a Message comes back only to tell the user
        // something, which in these rows is only the undecided mode.
        const std::optional<Message> note = auto_peizhi_hexian(song);
        for (std::size_t m = 0; m < c.chords.size(); ++m)
            EXPECT_EQ(chordAt(song, static_cast<int>(m)), c.chords[m]) << "measure " << m;
        if (c.undecided) {
            ASSERT_TRUE(note.has_value());
            EXPECT_EQ(note->text, kUndecided);
        } else {
            EXPECT_EQ(note, std::nullopt);
        }
        // Every row expects pattern 3 at measure 0, whatever the key or mode.
        EXPECT_EQ(patternAt(song, 0), 3);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
    }
}

TEST(AutoChords, PatternStartsOnTheFirstMeasureAndMeasureOneIsCleared)
{
    Song song;
    typeMeasures(song, 1, {"1 3 5 5", "5 3 1 -", "1 1 5 5"});
    song.NoteGrid.setAttr(0, beatColumn(song, 0), 7);
    song.NoteGrid.setAttr(0, beatColumn(song, 1), 5);
    song.NoteGrid.setAttr(0, beatColumn(song, 2), 6);
    EXPECT_EQ(auto_peizhi_hexian(song), std::nullopt);
    EXPECT_EQ(patternAt(song, 0), 3);
    EXPECT_EQ(patternAt(song, 1), 0);
    EXPECT_EQ(patternAt(song, 2), 6);
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST(AutoChords, OnlyTheChordsOfThisRunAreMovedIntoTheKey)
{
    // For each key, a chord placed on a later beat and one on a measure without melody must
    // survive the run, and a second run must change nothing.
    for (const int key : {3, 4, 0x22}) {
        SCOPED_TRACE(key);
        Song song;
        song.GequInfo.Diao = static_cast<std::int16_t>(key);
        typeMeasures(song, 1, {"1 3 5 5", "0 0 0 0"});
        // The user's chords: flat B on the third beat, D on a measure without melody.
        const int third = measureStart(song, 0) + 5;
        // Before the overwrite, the chord-line cell of the third beat holds 1, the same value a
        // rest measure keeps at its first beat.
        ASSERT_EQ(song.NoteGrid.note(0, third), 1);
        song.NoteGrid.setNote(0, third, 72);
        song.NoteGrid.setNote(0, beatColumn(song, 1), 128);

        auto_peizhi_hexian(song);
        // The written chord depends on the key, so it is recorded here and compared after the
        // second run instead of being fixed in the test.
        const int written = chordAt(song, 0);
        EXPECT_EQ(song.NoteGrid.note(0, third), 72);
        EXPECT_EQ(chordAt(song, 1), 128);

        // A second run writes the same chord again and moves nothing.
        auto_peizhi_hexian(song);
        EXPECT_EQ(chordAt(song, 0), written);
        EXPECT_EQ(song.NoteGrid.note(0, third), 72);
        EXPECT_EQ(chordAt(song, 1), 128);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
    }
}

TEST(AutoChords, WritesAtTheFirstBeatWhenASignOpensTheMeasure)
{
    Song song;
    typeMeasures(song, 1, {"# 4 5 6 7", "1 3 5 5", "# 1 3 5 5"});
    for (const int m : {0, 2})
        ASSERT_EQ(song.NoteGrid.note(1, measureStart(song, m) + 1), kSharp);
    auto_peizhi_hexian(song);
    for (const int m : {0, 2}) {
        const int a = measureStart(song, m);
        EXPECT_EQ(song.NoteGrid.note(0, a + 1), 0) << m;
        EXPECT_EQ(song.NoteGrid.attr(0, a + 1), 0) << m;
        // Above 30 is a loose check that a chord code landed one column later; the empty value 0
        // and the rest value 1 are both below it.
        EXPECT_GT(song.NoteGrid.note(0, a + 2), 30) << m;
    }
    // With measure 0's sign in column 1, its first beat is column 2, so the pattern moves there
    // together with the chord.
    EXPECT_EQ(song.NoteGrid.attr(0, 2), 3);
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST(AutoChords, SeveralMelodyLinesWriteInLineOrder)
{
    Song song;
    typeMeasures(song, 1, {"1 3 5 5", "1 3 5 5"});
    song.line(4).shuxing = kind::melody();
    typeMeasures(song, 4, {"0 0 0 0", "6 1 3 6"});
    EXPECT_EQ(auto_peizhi_hexian(song), std::nullopt);
    EXPECT_EQ(chordAt(song, 0), 96);  // line 4 is silent there
    EXPECT_EQ(chordAt(song, 1), 36);  // line 4's chord replaces line 1's
}

TEST(AutoChords, WithoutMelody)
{
    {
        SCOPED_TRACE("a song without a measure stays as it is");
        Song song;
        // The snapshot lets the test prove that a song without measures is left exactly as it was.
        const SongState before(song);
        const std::optional<Message> note = auto_peizhi_hexian(song);
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->text, kUndecided);
        EXPECT_TRUE(SongState(song) == before);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
    }
    {
        SCOPED_TRACE("measures of rests get the pattern only");
        Song song;
        typeMeasures(song, 1, {"0 0 0 0", "0 0 0 0"});
        const std::optional<Message> note = auto_peizhi_hexian(song);
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->text, kUndecided);
        // Measures of rests keep the value 1, yet the first measure still receives pattern 3.
        EXPECT_EQ(chordAt(song, 0), 1);
        EXPECT_EQ(patternAt(song, 0), 3);
        EXPECT_EQ(chordAt(song, 1), 1);
        EXPECT_EQ(patternAt(song, 1), 0);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
    }
}

TEST(AutoChords, CandidateOrdersDecideTies)
{
    MelodyWalk walk;
    // YinTongJi is indexed by measure, then pitch class, and holds ticks; the boolean chooses
    // between the major and minor candidate orders that break ties.
    walk.YinTongJi[0][0] = 96;  // a lone C: C, F and Am score alike
    EXPECT_EQ(bestChordFor(walk, 0, true), 96);
    EXPECT_EQ(bestChordFor(walk, 0, false), 36);
    walk.YinTongJi[0][8] = 10;  // G sharp: only E holds it
    walk.YinTongJi[0][4] = 96;  // E: C, Am, Em and E
    EXPECT_EQ(bestChordFor(walk, 0, true), 96);   // C 192 ties Am 192, C first
    EXPECT_EQ(bestChordFor(walk, 0, false), 36);  // Am first
    walk.YinTongJi[0][11] = 100;  // with B, E = 206 beats C and Am
    EXPECT_EQ(bestChordFor(walk, 0, true), 160);
    // Only measure 0 was filled, so asking for measure 1 gives 0.
    EXPECT_EQ(bestChordFor(walk, 1, true), 0);  // no such measure
}

} // namespace
} // namespace jy
