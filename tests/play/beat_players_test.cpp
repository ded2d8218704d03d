#include "edit/layout_check.h"
#include "edit/note_writer.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "play/player.h"
#include "play_support.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace jy {
namespace {

using test::noteOns;
using test::stillSounding;
using test::Timed;
using test::TickRecorder;

constexpr int kQuarter = 240;  // clock ticks of a quarter note at tempo 125
constexpr int kC = 96, kCm = 100, kG = 224;

struct BeatLines : ::testing::Test {
    Song song;
    TickRecorder rec;

    // The tempo is fixed at 125 so kQuarter holds; a failing addMeasure aborts only this helper,
    // not the test.
    void measures(int n, int jiePai = 0)
    {
        song.GequInfo.JiePai = static_cast<std::int16_t>(jiePai);
        song.GequInfo.SuDu = 125;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(addMeasure(song), std::nullopt);
    }
    // Column of beat b (0 = first) of measure m.
    int beat(int m, int b) { return test::measureStart(song, m) + 1 + 2 * b; }
    void chord(int m, int b, int code, int pattern)
    {
        song.NoteGrid.setCell(0, beat(m, b), static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(pattern));
    }
    // Clears the recorder first so each call returns only its own playback; each call builds a new
    // Player.
    std::vector<Timed> play()
    {
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
        rec.events.clear();
        Player player(song, &rec.out);
        test::playThrough(player, rec);
        return rec.events;
    }
    // The low nibble selects the channel; 0xC_ program changes are dropped but Note Offs are kept.
    static std::vector<Timed> onChannel(const std::vector<Timed>& events, int ch)
    {
        std::vector<Timed> out;
        for (const auto& e : events) {
            if ((e.status & 0x0F) == ch && (e.status & 0xF0) != 0xC0)
                out.push_back(e);
        }
        return out;
    }
};

// Velocity 100 on every message, Note Offs included, as the player sends them for chords.
std::vector<Timed> chordAt(int tick, int status, std::initializer_list<int> keys)
{
    std::vector<Timed> out;
    for (int k : keys)
        out.push_back(Timed{tick, status, k, 100});
    return out;
}

std::vector<Timed> concat(std::initializer_list<std::vector<Timed>> parts)
{
    std::vector<Timed> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Two 4/4 measures put bar lines at ticks 960 and 1920.
TEST_F(BeatLines, PatternStartsAgainAtEveryBarLineAndEndsAtTheLastOne)
{
    measures(2);
    chord(0, 0, kC, 8);  // block chord of slots 4..1, a whole note, an octave down
    const auto events = onChannel(play(), 0);
    const auto expected = concat({
        chordAt(0, 0x90, {52, 55, 60, 64}),
        chordAt(4 * kQuarter, 0x80, {52, 55, 60, 64}),  // ended once at the bar line ...
        chordAt(4 * kQuarter, 0x90, {52, 55, 60, 64}),  // ... and struck again
        chordAt(8 * kQuarter, 0x80, {52, 55, 60, 64}),  // the final bar line strikes nothing
    });
    EXPECT_EQ(events, expected);
    EXPECT_TRUE(stillSounding(rec.events).empty());
}

// At the chord change the old notes' Offs come before the new Ons, even for the keys 55 and 60
// both chords share.
TEST_F(BeatLines, ChordChangeRestartsWithoutCuttingTheNewNotes)
{
    measures(1);
    chord(0, 0, kC, 8);
    chord(0, 2, kCm, 0);
    const auto events = onChannel(play(), 0);
    // Voice 0 of C minor strikes 55, which voice 1 held in C: voice 1 must not end it.
    const auto expected = concat({
        chordAt(0, 0x90, {52, 55, 60, 64}),
        chordAt(2 * kQuarter, 0x80, {52, 55, 60, 64}),
        chordAt(2 * kQuarter, 0x90, {55, 60, 63, 67}),
        chordAt(4 * kQuarter, 0x80, {55, 60, 63, 67}),
    });
    EXPECT_EQ(events, expected);
}

TEST_F(BeatLines, NothingSoundsUntilAPatternIsNamed)
{
    measures(2);
    chord(0, 0, kG, 0);
    chord(1, 0, kC, 0);
    EXPECT_TRUE(noteOns(play(), 0).empty());
}

TEST_F(BeatLines, AChordOfAnEarlierPlaybackDoesNotCarryOver)
{
    measures(1);
    chord(0, 0, kG, 0);
    // Played only to leave the G chord behind from an earlier playback.
    play();
    chord(0, 0, 1, 8);  // "continue" with a pattern: no chord is in force
    EXPECT_TRUE(noteOns(play(), 0).empty());
}

TEST_F(BeatLines, PatternNumbersBeyondTheTablesAreSilent)
{
    measures(2);
    chord(0, 0, kC, 31);
    chord(1, 0, kC, 255);
    test::setKind(song, 3, "打击乐器");
    song.NoteGrid.setAttr(3, beat(0, 0), 51);
    song.NoteGrid.setAttr(3, beat(1, 0), 200);
    const auto events = play();
    EXPECT_TRUE(noteOns(events, 0).empty());
    EXPECT_TRUE(noteOns(events, 9).empty());
    // Two measures of four quarters plus one tick, the same length as a song with valid patterns.
    EXPECT_EQ(rec.tick, 8 * kQuarter + 1) << "the song ends as usual";
}

TEST_F(BeatLines, LongPatternIsCutAtTheBarLineOfAShortMeasure)
{
    // 3/4 measures are 720 ticks, so the eight-eighth pattern restarts at 720 after six strokes.
    measures(2, 1);  // 3/4
    chord(0, 0, kC, 2);  // eighth-note arpeggio over slot 5, written for 4/4
    const auto ons = noteOns(play(), 0);
    const std::vector<std::pair<int, int>> expected = {
        {0, 48}, {120, 55}, {240, 60}, {360, 55}, {480, 64}, {600, 55},  // six of eight eighths
        {720, 48}, {840, 55}, {960, 60}, {1080, 55}, {1200, 64}, {1320, 55}};
    EXPECT_EQ(ons, expected);
}

TEST_F(BeatLines, PercussionPlaysOnChannel9FromTheStart)
{
    measures(1);
    test::setKind(song, 2, "打击乐器");
    song.line(2).Chanel = 2;
    song.NoteGrid.setAttr(2, beat(0, 0), 14);  // 36, 38, 38 in quarters
    const auto events = play();
    for (const auto& e : events) {
        EXPECT_NE(e.status, 0xC2) << "no program change of its own";
        EXPECT_NE(e.status, 0xC9);
        EXPECT_NE(e.status & 0x0F, 2);
    }
    const std::vector<Timed> expected = {
        {0, 0x99, 36, 100},
        {kQuarter, 0x89, 36, 100}, {kQuarter, 0x99, 38, 100},
        {2 * kQuarter, 0x89, 38, 100}, {2 * kQuarter, 0x99, 38, 100},
        {4 * kQuarter, 0x89, 38, 100},  // the pattern's last stroke rings to the bar line
    };
    EXPECT_EQ(onChannel(events, 9), expected);
    // Setting the line to percussion rewrites its channel to 9 in the song itself.
    EXPECT_EQ(song.line(2).Chanel, 9);
}

TEST_F(BeatLines, PercussionVoicesStrikeTogether)
{
    measures(1);
    test::setKind(song, 4, "打击乐器");
    song.NoteGrid.setAttr(4, beat(0, 0), 3);
    const auto ons = noteOns(play(), 9);
    // Voice 0 in eighths, voice 1 strikes 36 on the second and fourth beats.
    const std::vector<std::pair<int, int>> expected = {
        {0, 36}, {120, 69}, {240, 38}, {240, 36}, {360, 69},
        {480, 36}, {600, 69}, {720, 38}, {720, 36}, {840, 69}};
    EXPECT_EQ(ons, expected);
}

} // namespace
} // namespace jy
