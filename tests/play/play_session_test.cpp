#include "edit/layout_check.h"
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
using test::typeInto;

constexpr int kQuarter = 240;  // clock ticks of a quarter note at tempo 125

// Keys of the Note Ons of line 1 from the given event on.
std::vector<int> melodyKeys(const std::vector<Timed>& events, std::size_t from = 0)
{
    std::vector<int> keys;
    for (std::size_t i = from; i < events.size(); ++i) {
        if (events[i].status == 0x91)
            keys.push_back(events[i].key);
    }
    return keys;
}

struct Session : ::testing::Test {
    Song song;
    TickRecorder rec;
    Player player{song, &rec.out};

    void SetUp() override { song.GequInfo.SuDu = 125; }
    void start()
    {
        rec.tick = -1;
        ASSERT_TRUE(player.StartPlay());
        rec.collect();
    }
    void ticks(int n) { test::runTicks(player, rec, n); }
    void pause()
    {
        player.PausePlay();
        rec.collect();
    }
    void stop()
    {
        player.StopPlay();
        rec.collect();
    }
};

TEST_F(Session, PauseThenPlayResumesAtThePausedColumn)
{
    typeInto(song, 1, 0, "1 2 3 4");
    typeInto(song, 1, 1, "5 6 7 1'");
    start();
    ticks(2 * kQuarter + 100);  // inside the third note
    pause();
    EXPECT_EQ(player.resumeColumn(), test::measureStart(song, 0) + 5);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(stillSounding(rec.events).empty()) << "pausing silences what sounds";
    stop();  // the menu's stop keeps the resume column

    const std::size_t mark = rec.events.size();
    start();
    EXPECT_EQ(melodyKeys(rec.events, mark), (std::vector<int>{64})) << "the note at the resume column sounds at once";
    test::runTicks(player, rec, 100000);
    EXPECT_EQ(melodyKeys(rec.events, mark), (std::vector<int>{64, 65, 67, 69, 71, 72}));
    EXPECT_TRUE(stillSounding(rec.events).empty()) << "the end of the song silences what sounds";
}

TEST_F(Session, RewindOrStopWithoutPausePlaysFromTheBeginning)
{
    typeInto(song, 1, 0, "1 2 3 4");
    start();
    ticks(2 * kQuarter + 100);
    pause();
    player.rewind();
    stop();
    std::size_t mark = rec.events.size();
    start();
    ticks(10);
    EXPECT_EQ(melodyKeys(rec.events, mark), (std::vector<int>{60}));

    // Stop without a pause records nothing: the next playback starts at 0 again.
    ticks(2 * kQuarter);
    stop();
    EXPECT_TRUE(stillSounding(rec.events).empty());
    mark = rec.events.size();
    start();
    EXPECT_EQ(player.resumeColumn(), 0);
    ticks(10);
    EXPECT_EQ(melodyKeys(rec.events, mark), (std::vector<int>{60}));
}

TEST_F(Session, StartWhilePlayingStartsAgain)
{
    typeInto(song, 1, 0, "1 2 3 4");
    start();
    ticks(kQuarter + 10);
    const std::size_t mark = rec.events.size();
    start();
    ticks(kQuarter + 10);
    EXPECT_EQ(melodyKeys(rec.events, mark), (std::vector<int>{60, 62}));
    // The note that sounded when playback restarted was ended.
    std::vector<Timed> upToRestart(rec.events.begin(), rec.events.begin() + static_cast<long>(mark));
    std::vector<Timed> restart(rec.events.begin() + static_cast<long>(mark), rec.events.end());
    EXPECT_EQ(restart.front(), (Timed{-1, 0x81, 62, 0}));
}

TEST_F(Session, FastForwardStopsWhenTheSongEndsBeforeTheResumeColumn)
{
    typeInto(song, 1, 0, "1 2 3 4");
    typeInto(song, 1, 1, "5 6 7 1'");
    start();
    ticks(6 * kQuarter);
    pause();
    ASSERT_GT(player.resumeColumn(), 10);
    {
        std::lock_guard lock(song.mutex);
        song.initGequ();  // another song, shorter than the resume column
        song.GequInfo.SuDu = 125;
        typeInto(song, 1, 0, "1 2 3 4");
    }
    rec.tick = -1;
    EXPECT_FALSE(player.StartPlay());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.clockTick());
}

TEST_F(Session, SongWithoutPlayedLinesEndsAtTheFirstTick)
{
    song.line(0).shuxing.clear();
    test::setKind(song, 1, "歌词");
    start();
    EXPECT_FALSE(player.clockTick());
}

struct CountEnds : PlayEndListener {
    int ends = 0;
    void playEnded() noexcept override { ++ends; }
};

TEST_F(Session, EndOfSongIsAnnouncedOnce)
{
    CountEnds listener;
    player.setEndListener(&listener);
    typeInto(song, 1, 0, "1 2 3 4");
    start();
    const int n = test::runTicks(player, rec, 100000) ? -1 : rec.tick;
    EXPECT_EQ(n, 4 * kQuarter + 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_FALSE(player.clockTick());
    EXPECT_EQ(listener.ends, 1);
    // Pausing is the caller's own doing: not announced.
    start();
    pause();
    EXPECT_EQ(listener.ends, 1);
}

TEST_F(Session, TempoChangeTakesEffectAtOnce)
{
    typeInto(song, 1, 0, "1 2 3 4");
    start();
    ticks(kQuarter);  // the second note starts in the next tick
    player.setTempo(250);  // 80 per tick: a quarter takes 120 ticks
    test::runTicks(player, rec, 100000);
    const auto ons = noteOns(rec.events, 1);
    ASSERT_EQ(ons.size(), 4u);
    EXPECT_EQ(ons[1].first, kQuarter);
    EXPECT_EQ(ons[2].first, kQuarter + 120);
    EXPECT_EQ(ons[3].first, kQuarter + 240);
}

TEST_F(Session, EveryPlayedLineHasExactlyOnePlayer)
{
    typeInto(song, 1, 0, "1 2 3 4");
    test::setKind(song, 2, "旋律");
    typeInto(song, 2, 0, "5 - 5 -");
    // Kinds a file may give: a second chord kind and a second main melody
    // play as melodies; percussion on line 1 plays as a melody too.
    test::setKind(song, 2, "和声");
    test::setKind(song, 3, "主旋律");
    typeInto(song, 3, 0, "3 3 3 3");
    test::setKind(song, 1, "打击乐器");
    ASSERT_EQ(findLayoutFault(song), std::nullopt);
    const int ran = test::playThrough(player, rec, 100000);
    EXPECT_LT(ran, 100000) << "playback ends";
    EXPECT_EQ(melodyKeys(rec.events), (std::vector<int>{60, 62, 64, 65}));
    EXPECT_EQ(noteOns(rec.events, 3), (std::vector<std::pair<int, int>>{{0, 64}, {240, 64}, {480, 64}, {720, 64}}));
    // Line 2 now counts every column as a beat.
    EXPECT_EQ(noteOns(rec.events, 2).front(), (std::pair<int, int>{0, 67}));
    EXPECT_TRUE(stillSounding(rec.events).empty());
}

TEST_F(Session, SignOrTieWithNothingAfterItChangesNothing)
{
    typeInto(song, 1, 0, "1 2 3 4");
    const std::vector<Timed> plain = [&] {
        TickRecorder r;
        Player p(song, &r.out);
        test::playThrough(p, r);
        return r.events;
    }();
    // A tie on the last note, and a sharp in the beat gap after it.
    const int last = test::measureStart(song, 0) + 7;
    song.NoteGrid.setNote(1, last, static_cast<std::uint8_t>((kDegree1 + 3) | kTieFlag));
    song.NoteGrid.setNote(1, last + 1, kSharp);
    test::playThrough(player, rec);
    EXPECT_EQ(rec.events, plain);
}

TEST_F(Session, NothingOfAPausedPlaybackLeaksIntoTheNextOne)
{
    // A sharp and a tie are pending when playback pauses.
    typeInto(song, 1, 0, "4 4 # 4 4~");
    typeInto(song, 1, 1, "4 5 6 7");
    start();
    ticks(3 * kQuarter + 10);
    pause();
    player.rewind();
    const std::size_t mark = rec.events.size();
    test::playThrough(player, rec);
    EXPECT_EQ(melodyKeys(rec.events, mark), (std::vector<int>{65, 65, 66, 66, 67, 69, 71}));
}

} // namespace
} // namespace jy
