#include "arrange/smart_chords.h"

#include "accomp/banzou_tables.h"
#include "accomp/chord_code.h"
#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange_fixture.h"
#include "model/note_codes.h"

#include <random>
#include <sstream>

namespace jy {
namespace {

using test::beatColumn;
using test::measureCount;
using test::measureStart;
using test::patternAt;
using test::SongState;
using test::typeMeasures;

// The chord-line cells of a measure's beats.
std::vector<int> beatCells(const Song& song, int m)
{
    std::vector<int> cells;
    for (int c = measureStart(song, m) + 1; song.NoteGrid.note(0, c) != kBarLine; ++c) {
        if (song.NoteGrid.note(0, c) != 0)
            cells.push_back(c);
    }
    return cells;
}

// The chord sounding on a beat of a measure: the last chord code at or before its cell.
int soundingAt(const Song& song, int m, int beat)
{
    // beat indexes beatCells without a bounds check, so it must be below the measure's beat count.
    // The walk may cross into earlier measures, and it returns 0 when no chord code lies at or
    // before the cell.
    for (int c = beatCells(song, m)[static_cast<std::size_t>(beat)]; c >= 0; --c) {
        if (chord::isChordCode(song.NoteGrid.note(0, c)))
            return song.NoteGrid.note(0, c);
    }
    return 0;
}

// Chord names slot by slot: halves in 4/4, beats in 2/4, measures in 3/4.
std::vector<std::string> slotNames(const Song& song)
{
    std::vector<std::string> names;
    const int beats = beatsPerMeasure(song.GequInfo.JiePai);
    // In 3/4 the step is 3, one slot per measure; otherwise it is beats/2, so 4/4 gives step 2
    // (halves) and 2/4 gives step 1 (each beat).
    const int step = beats == 3 ? 3 : beats / 2;
    for (int m = 0; m < measureCount(song); ++m) {
        for (int b = 0; b < beats; b += step)
            names.push_back(getHexianName(static_cast<std::uint8_t>(soundingAt(song, m, b))).toStdString());
    }
    return names;
}

// Splits on whitespace, so an expected list of names can be written as a single string.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

TEST(SmartChords, TwinkleChangesAtTheHalfAndCadences)
{
    Song song;
    typeMeasures(song, 1, {"1 1 5 5", "6 6 5 -", "4 4 3 3", "2 2 1 -", "5 5 4 4", "3 3 2 -",
                           "5 5 4 4", "3 3 2 -", "1 1 5 5", "6 6 5 -", "4 4 3 3", "2 2 1 -"});
    ASSERT_EQ(zhineng_peizhi_hexian(song), std::nullopt);
    const std::vector<std::string> names = slotNames(song);
    // The first eight slots are measures 0 to 3, two slots each.
    const std::vector<std::string> opening(names.begin(), names.begin() + 8);
    EXPECT_EQ(opening, split("C C F C F C G C"));
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), split("G C"));
    // A chord at the first beat and where it changes, "continue" elsewhere;
    // the pattern "节奏1" at the first beat.
    const std::vector<int> cells = beatCells(song, 1);
    // Measure 1's first beat holds 192 and its third holds 96, matching the F then C in the third
    // and fourth slots.
    EXPECT_EQ(song.NoteGrid.note(0, cells[0]), 192);
    EXPECT_EQ(song.NoteGrid.note(0, cells[1]), chord::kContinue);
    EXPECT_EQ(song.NoteGrid.note(0, cells[2]), 96);
    EXPECT_EQ(song.NoteGrid.note(0, cells[3]), chord::kContinue);
    EXPECT_EQ(patternAt(song, 0), 3);
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

// Key and mode: 6-mode melodies get minor harmony with a major dominant,
// spelled in the song's key; a melody without degrees 5 and 6 is still major.
TEST(SmartChords, KeyAndModeFromTheWholeMelody)
{
    struct Case {
        const char* what;
        int key;
        std::vector<std::string> melody;
        bool major;
        std::vector<int> chords;  // at each measure's first beat
    };
    const std::vector<std::string> minorSong{"6, 1 3 1", "2 4 6 4", "# 5, 7, 2 7,", "6, - - -"};
    const Case cases[] = {
        {"la-minor: i iv V7 i", 3, minorSong, false, {36, 132, 162, 36}},
        {"la-minor in D: Bm Em #F7 Bm", 4, minorSong, false, {68, 164, 210, 68}},
        {"la-minor in flat E: Cm Fm G7 Cm", 0x25, minorSong, false, {100, 196, 226, 100}},
        {"no degrees 5 and 6", 3, {"3 2 1 -", "3 2 1 -", "1_ 1_ 1_ 1_ 2_ 2_ 2_ 2_", "3 2 1 -"}, true, {96, 96, 96, 96}},
        {"degree 6 longer than 5, still major", 3, {"1 - 3 -", "6 - 4 -", "6 6 6 5", "1 - - -"}, true, {96, 192, 192, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song song;
        song.GequInfo.Diao = static_cast<std::int16_t>(c.key);
        typeMeasures(song, 1, c.melody);
        // smartHarmony is asked before anything is written and reports the mode the plan will use.
        EXPECT_EQ(smartHarmony(song).major, c.major);
        ASSERT_EQ(zhineng_peizhi_hexian(song), std::nullopt);
        // soundingAt at beat 0 accepts both a code written in that cell and one carried over from
        // an earlier cell.
        for (std::size_t m = 0; m < c.chords.size(); ++m)
            EXPECT_EQ(soundingAt(song, static_cast<int>(m), 0), c.chords[m]) << "measure " << m;
    }
}

// Every song closes on the tonic after a dominant or subdominant, and the
// accompaniment pattern goes with the meter.
TEST(SmartChords, EndsWithACadenceInEveryMeter)
{
    struct Case {
        const char* what;
        int jiePai;
        std::vector<std::string> melody;
        int pattern;
    };
    const Case cases[] = {
        {"4/4, final note on the third beat", 0, {"3 3 4 5", "5 4 3 2", "1 1 2 3", "2 . 1_ 1 -"}, 3},
        {"4/4 minor", 0, {"6, 1 3 -", "2 1 7, -", "6, - - -"}, 3},
        {"3/4", 1, {"5 3 1", "1 2 3", "2 7, 5,", "1 - -"}, 4},
        {"2/4", 2, {"1 3", "5 3", "2 7,", "1 -"}, 3},
        {"2/4, final note after a rest", 2, {"1 3", "5 5", "4 2", "0 1"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song song;
        song.GequInfo.JiePai = static_cast<std::int16_t>(c.jiePai);
        typeMeasures(song, 1, c.melody);
        const SmartHarmony h = smartHarmony(song);
        ASSERT_EQ(zhineng_peizhi_hexian(song), std::nullopt);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
        EXPECT_EQ(patternAt(song, 0), c.pattern);

        // At least two planned chords are needed so that the chord before the last one exists.
        ASSERT_GE(h.chords.size(), 2u);
        const std::uint8_t tonic = h.major ? 96 : 36;
        const int last = measureCount(song) - 1;
        // The final beat of the last measure, e.g. beat 3 in 4/4, must still sound the tonic.
        EXPECT_EQ(soundingAt(song, last, beatsPerMeasure(c.jiePai) - 1), tonic);
        EXPECT_EQ(h.chords.back().code, tonic);
        const std::uint8_t before = h.chords[h.chords.size() - 2].code;
        // In major, 224, 226 or 192 may precede the final tonic; in minor, 160, 162 or 132 may. In
        // key 3, 132 and 162 are the iv and V7 of the la-minor row above.
        const std::vector<std::uint8_t> cadence = h.major ? std::vector<std::uint8_t>{224, 226, 192}
                                                          : std::vector<std::uint8_t>{160, 162, 132};
        EXPECT_NE(std::find(cadence.begin(), cadence.end(), before), cadence.end())
            << getHexianName(before).toStdString();
    }
}

// Chords of an earlier run on other beats are taken back; an empty song is refused untouched.
TEST(SmartChords, RewritesTheChordLineOrRefuses)
{
    Song song;
    typeMeasures(song, 1, {"1 3 5 3", "4 6 1' 6", "5 4 2 7,", "1 - - -"});
    // The auto-chords run fills the measure starts first; two codes are then planted on later
    // beats, and the smart run must take both back.
    auto_peizhi_hexian(song);
    song.NoteGrid.setNote(0, beatCells(song, 0)[1], 132);
    song.NoteGrid.setNote(0, beatCells(song, 3)[2], 164);
    ASSERT_EQ(zhineng_peizhi_hexian(song), std::nullopt);
    EXPECT_EQ(split("C C F F G7 G7 C C"), slotNames(song));
    for (int m = 0; m < 4; ++m) {
        const std::vector<int> cells = beatCells(song, m);
        // Every beat after the first must hold kContinue, because with this melody the chords
        // change only at measure starts.
        for (std::size_t b = 1; b < cells.size(); ++b)
            EXPECT_EQ(song.NoteGrid.note(0, cells[b]), chord::kContinue) << m << "/" << b;
    }

    Song empty;
    // A measure of rests has no melody to harmonise, so the run refuses and the snapshot must
    // still match.
    typeMeasures(empty, 1, {"0 0 0 0"});
    const SongState before(empty);
    const Refusal r = zhineng_peizhi_hexian(empty);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, QStringLiteral("请将歌曲主旋律输完，再试。"));
    EXPECT_TRUE(SongState(empty) == before);
}

// The bass line sounds the new chords; a second run ignores the bass line.
TEST(SmartChords, BassLineFollowsAndIsNotHarmonised)
{
    Song song;
    // The song is in 3/4 and key 7, so each slot name stands for a whole measure.
    song.GequInfo.JiePai = 1;
    song.GequInfo.Diao = 7;
    typeMeasures(song, 1, {"5 . 6_ 5", "3 - -", "5 . 6_ 5", "3 - -", "2' - 2'", "7 - -", "1' - 1'", "5 - -",
                           "2' - 2'", "4' . 2'_ 7", "1' - -"});
    ASSERT_EQ(zhineng_peizhi_hexian(song), std::nullopt);
    const std::vector<std::string> first = slotNames(song);
    EXPECT_EQ(first, split("G G G G D D G G D D7 G"));
    // A bass line is added; the second smart run must not read it as melody, so the slot names
    // stay the same.
    ASSERT_EQ(auto_peizhi_dishengbu(song), std::nullopt);
    ASSERT_EQ(zhineng_peizhi_hexian(song), std::nullopt);
    EXPECT_EQ(slotNames(song), first);

    const int bass = bassLineFor(song);
    ASSERT_GT(bass, 1);
    for (int m = 0; m < measureCount(song); ++m) {
        SCOPED_TRACE(m);
        int col = measureStart(song, m) + 1;
        // Skips sign and other cells until the first note or rest of the bass line in this
        // measure.
        while (!isRestOrNote(song.NoteGrid.note(bass, col)))
            ++col;
        const track& line = song.line(bass);
        // The sounding pitch is the written pitch plus the line's key offset, then one semitone up
        // or down for a sharp or flat in the cell before it.
        int sounding = line.getYinGao(col) + line.getDiaoPianYi();
        const std::uint8_t sign = song.NoteGrid.note(bass, col - 1);
        sounding += sign == kSharp ? 1 : sign == kFlat ? -1 : 0;
        // The bass must equal entry 5 of ChordVoicing for the chord at the measure's first beat,
        // one octave (12) lower.
        EXPECT_EQ(sounding, banzouTables().ChordVoicing(5, static_cast<std::uint8_t>(soundingAt(song, m, 0))) - 12);
    }
}

// Random melodies in every meter and key: the layout holds, every measure of
// the melody starts with a chord, the song ends on the tonic.
TEST(SmartChords, RandomMelodiesKeepTheirShape)
{
    // The fixed seed keeps all 30 rounds identical from run to run; the meter cycles through 0 to
    // 2 and the key through five values.
    std::mt19937 rng(15);
    const int keys[] = {3, 4, 7, 0x22, 0x16};
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        Song song;
        song.GequInfo.JiePai = static_cast<std::int16_t>(round % 3);
        song.GequInfo.Diao = static_cast<std::int16_t>(keys[round % 5]);
        const int beats = beatsPerMeasure(song.GequInfo.JiePai);
        std::vector<std::string> melody;
        // The loop bound draws from rng on every pass, so the measure count is not fixed up front,
        // though it still follows from the seed alone.
        for (int m = 0; m < 3 + int(rng() % 10); ++m) {
            std::string measure;
            for (int b = 0; b < beats; ++b) {
                // Degree 0 to 7, where 0 is a rest, with an octave mark about one time in six.
                const std::string degree = std::to_string(rng() % 8) + (rng() % 6 == 0 ? "'" : "");
                const int kind = int(rng() % 4);
                // A dash is used only after the first beat, so every measure opens with a note or
                // rest; sharps are not put before rests.
                if (kind == 0 && b > 0)
                    measure += "- ";
                else if (kind == 1)
                    measure += degree + "_ " + std::to_string(1 + rng() % 7) + "_ ";
                else if (kind == 2 && degree[0] != '0')
                    measure += "# " + degree + " ";
                else
                    measure += degree + " ";
            }
            melody.push_back(measure);
        }
        // Each melody ends with degree 1 held for a full measure, so a tonic ending is expected.
        melody.push_back(beats == 3 ? "1 - -" : beats == 2 ? "1 -" : "1 - - -");
        typeMeasures(song, 1, melody);
        const SmartHarmony h = smartHarmony(song);
        ASSERT_EQ(zhineng_peizhi_hexian(song), std::nullopt);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
        EXPECT_EQ(h.chords.back().code, h.major ? 96 : 36);
        // Planned chords must be strictly ordered, by measure first and then by beat.
        for (std::size_t i = 1; i < h.chords.size(); ++i)
            EXPECT_TRUE(h.chords[i].measure > h.chords[i - 1].measure
                        || (h.chords[i].measure == h.chords[i - 1].measure && h.chords[i].beat > h.chords[i - 1].beat));
        // Measures before the first planned chord are not checked; from there on, each measure's
        // first beat must hold a chord code.
        const int first = h.chords.front().measure;
        for (int m = first; m < measureCount(song); ++m)
            EXPECT_TRUE(chord::isChordCode(song.NoteGrid.note(0, beatCells(song, m)[0]))) << "measure " << m;
    }
}

} // namespace
} // namespace jy
