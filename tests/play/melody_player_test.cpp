#include "edit/layout_check.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "play/play_state.h"
#include "play/player.h"
#include "play_support.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace jy {
namespace {

using test::noteOns;
using test::stillSounding;
using test::Timed;
using test::TickRecorder;
using test::typeInto;

// At tempo 125 a clock tick takes 40 from a countdown: a quarter note is 240 ticks.
constexpr int kQuarter = 240;

struct Played {
    std::vector<Timed> events;
    int ticks = 0;
};

// Types one measure per entry into line 1 and plays the song through.
Played playMelody(const std::vector<std::string>& measures, int key = 3)
{
    Song song;
    song.GequInfo.SuDu = 125;
    for (std::size_t m = 0; m < measures.size(); ++m)
        typeInto(song, 1, static_cast<int>(m), measures[m]);
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
    song.GequInfo.Diao = static_cast<std::int16_t>(key);
    TickRecorder rec;
    Player player(song, &rec.out);
    Played p;
    p.ticks = test::playThrough(player, rec);
    p.events = rec.events;
    return p;
}

TEST(PlayTiming, TempoGivesTheStepPerTick)
{
    // tempo × 16: a quarter note (480000) lasts exactly 30000 / tempo ticks. A
    // tempo below 1 (a damaged file) plays as 1.
    const std::pair<int, int> cases[] = {{60, 960},   {100, 1600}, {120, 1920}, {125, 2000}, {137, 2192},
                                         {150, 2400}, {200, 3200}, {70, 1120},  {1, 16},     {0, 16},
                                         {-7, 16},    {32767, 524272}};
    for (auto [tempo, step] : cases)
        EXPECT_EQ(SuDuStepFor(tempo), step) << tempo;
}

// (tick, key) of every Note On of line 1.
struct MelodyCase {
    const char* what;
    std::vector<std::string> measures;
    int key;
    std::vector<std::pair<int, int>> ons;
};

TEST(MelodyPlayer, PitchAndTimeOfEveryNote)
{
    const int q = kQuarter;
    const MelodyCase cases[] = {
        {"sharp holds for the measure", {"# 4 4 4 4", "4 - - -"}, 3, {{0, 66}, {q, 66}, {2 * q, 66}, {3 * q, 66}, {4 * q, 65}}},
        {"sharp reaches later notes of the degree in any octave", {"# 4 5 4' 4,", "4 - - -"}, 3,
         {{0, 66}, {q, 67}, {2 * q, 78}, {3 * q, 54}, {4 * q, 65}}},
        {"two sharps", {"# # 4 4 - -"}, 3, {{0, 67}, {q, 67}}},
        {"natural restores the degree", {"# 4 n 4 4 -"}, 3, {{0, 66}, {q, 65}, {2 * q, 65}}},
        {"flat", {"b 7 7 1' -"}, 3, {{0, 70}, {q, 70}, {2 * q, 72}}},
        {"tie to the same pitch is one note", {"1~ 1 2 -"}, 3, {{0, 60}, {2 * q, 62}}},
        {"tie to another pitch strikes again", {"1~ 2 2 -"}, 3, {{0, 60}, {q, 62}, {2 * q, 62}}},
        {"tie across the bar line", {"1 2 3 5~", "5 - 1 -"}, 3, {{0, 60}, {q, 62}, {2 * q, 64}, {3 * q, 67}, {6 * q, 60}}},
        {"dash and dot lengthen", {"1 - 2 . 3_", "5 - - -"}, 3, {{0, 60}, {2 * q, 62}, {7 * q / 2, 64}, {4 * q, 67}}},
        {"double dot", {"1 . . 2__ 3 -"}, 3, {{0, 60}, {7 * q / 4, 62}, {2 * q, 64}}},
        {"eighths and sixteenths", {"1_ 2_ 3__ 4__ 5_ 6 7"}, 3,
         {{0, 60}, {q / 2, 62}, {q, 64}, {5 * q / 4, 65}, {3 * q / 2, 67}, {2 * q, 69}, {3 * q, 71}}},
        {"triplet", {"31_ 31_ 31_ 4 - -"}, 3, {{0, 60}, {80, 60}, {160, 60}, {q, 65}}},
        {"key D", {"1 2 7, -"}, 4, {{0, 62}, {q, 64}, {2 * q, 61}}},
        {"key bB", {"1 # 4 - -"}, 0x22, {{0, 58}, {q, 64}}},
    };
    for (const auto& tc : cases) {
        const Played p = playMelody(tc.measures, tc.key);
        EXPECT_EQ(noteOns(p.events, 1), tc.ons) << tc.what;
        for (const auto& e : p.events) {
            EXPECT_LE(e.key, 127) << tc.what;
            EXPECT_LE(e.velocity, 127) << tc.what;
        }
    }
}

TEST(MelodyPlayer, NoteOffEndsThePreviousNoteWhenTheNextStarts)
{
    const Played p = playMelody({"1 0 2 -"});
    const std::vector<Timed> expected = {
        {-1, 0xC0, 0, 0},  {-1, 0xC1, 0, 0},      // program changes of lines 0 and 1
        {0, 0x91, 60, 100},                       // degree 1
        {kQuarter, 0x81, 60, 100},                // the rest ends it
        {2 * kQuarter, 0x91, 62, 100},            // degree 2, held by the dash
        {p.ticks - 1, 0x81, 62, 0},               // silenced at the end of the song
    };
    EXPECT_EQ(p.events, expected);
    // The song ends after the measure: 4 quarters, the tick that finds the
    // line's end, and the tick that finds no line playing.
    EXPECT_EQ(p.ticks, 4 * kQuarter + 2);
}

TEST(MelodyPlayer, QuarterAtTempo120LastsExactly250Ticks)
{
    Song song;
    typeInto(song, 1, 0, "1 2 3 4");
    typeInto(song, 1, 1, "5 6 7 1'");
    TickRecorder rec;
    Player player(song, &rec.out);
    test::playThrough(player, rec);
    // 480000 / 1920 = 250 ticks of 2 ms: 500 ms, on the beat.
    std::vector<int> starts;
    for (auto [tick, key] : noteOns(rec.events, 1))
        starts.push_back(tick);
    const std::vector<int> expected = {0, 250, 500, 750, 1000, 1250, 1500, 1750};
    EXPECT_EQ(starts, expected);
}

TEST(MelodyPlayer, KeyChangeWhileANoteSoundsEndsTheNoteThatWasSent)
{
    Song song;
    song.GequInfo.SuDu = 125;
    typeInto(song, 1, 0, "1 - 2 -");
    TickRecorder rec;
    Player player(song, &rec.out);
    ASSERT_TRUE(player.StartPlay());
    rec.collect();
    ASSERT_TRUE(test::runTicks(player, rec, 10));
    {
        std::lock_guard lock(song.mutex);
        song.GequInfo.Diao = 4;  // D
    }
    test::runTicks(player, rec, 1000);
    const std::vector<Timed> notes(rec.events.begin() + 2, rec.events.end());
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[0], (Timed{0, 0x91, 60, 100}));
    EXPECT_EQ(notes[1], (Timed{2 * kQuarter, 0x81, 60, 100}));
    EXPECT_EQ(notes[2], (Timed{2 * kQuarter, 0x91, 64, 100}));
    EXPECT_TRUE(stillSounding(rec.events).empty());
}

TEST(MelodyPlayer, KeysOutsideTheMidiRangeAreNeitherStruckNorEnded)
{
    Song song;
    song.GequInfo.SuDu = 125;
    typeInto(song, 1, 0, "1 7 1 2");
    // Seven octave dots above degree 7 and five below degree 1, as a file may hold.
    const int high = test::measureStart(song, 0) + 3;
    song.NoteGrid.setAttr(1, high, test::attrOf(0, 7));
    const int zero = high + 2;
    song.NoteGrid.setAttr(1, zero, test::attrOf(0, -5));
    song.GequInfo.Diao = 4;
    TickRecorder rec;
    Player player(song, &rec.out);
    test::playThrough(player, rec);
    std::vector<Timed> notes;
    for (const auto& e : rec.events) {
        EXPECT_LE(e.key, 127);
        if ((e.status & 0xF0) != 0xC0)
            notes.push_back(e);
    }
    const std::vector<Timed> expected = {
        {0, 0x91, 62, 100},
        {kQuarter, 0x81, 62, 100},          // 71 + 84 + 2 is out of range: nothing
        {3 * kQuarter, 0x91, 64, 100},      // degree 1 five octaves down is 0: nothing
        {4 * kQuarter + 1, 0x81, 64, 0},
    };
    EXPECT_EQ(notes, expected);
}
}  // namespace
}  // namespace jy
