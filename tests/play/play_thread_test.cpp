// Playback driven by a clock thread while the window thread edits; run under
// ThreadSanitizer (-DJY_TSAN=ON) to check the hand-over.
#include "model/song.h"
#include "play/player.h"
#include "play_support.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace jy {
namespace {

using namespace std::chrono_literals;

// Ticks every 2 ms on absolute deadlines until the target ends.
class ClockThread {
public:
    explicit ClockThread(ClockTarget& target, std::chrono::microseconds period = 2000us)
        : thread_([&target, period] {
              // Deadlines advance from the start time by one period each round, so a late wake-up
              // shortens the next sleep instead of shifting every later tick; sleep_until returns
              // at once when the deadline has already passed.
              auto next = std::chrono::steady_clock::now();
              // The loop stops the first time clockTick returns false, so the thread ends on its
              // own once the target stops playing and join only waits for that.
              while (target.clockTick()) {
                  next += period;
                  std::this_thread::sleep_until(next);
              }
          })
    {
    }
    // Joining here keeps a running std::thread from being destroyed, which would call
    // std::terminate.
    ~ClockThread() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

struct CountingListener : PlayPositionListener, PlayEndListener {
    // Atomic because the listener callbacks run on the clock thread while the test thread reads
    // the values.
    std::atomic<int> furthest{0};
    std::atomic<int> ends{0};
    void playPositionAdvanced(int col) noexcept override { furthest.store(col); }
    void playEnded() noexcept override { ends.fetch_add(1); }
};

struct Threads : ::testing::Test {
    Song song;
    RecordingMidiOut out;
    CountingListener listener;
    Player player{song, &out};

    void SetUp() override
    {
        test::fullSong(song, 8);
        song.line(4).shuxing = kind::melody();
        song.play.listener = &listener;
        player.setEndListener(&listener);
    }
    // One edit as the window makes it: under the song's mutex.
    void edit(int i)
    {
        // Indices cycle through these six measures by i % 6, and the chord pattern written runs 2
        // .. 10 by 2 + i % 9, so consecutive edits touch different cells.
        static constexpr int kPlain[] = {0, 2, 3, 4, 6, 7};  // measures that open with a beat
        const int m = kPlain[i % 6];
        std::lock_guard lock(song.mutex);
        test::typeInto(song, 4, m, i % 2 ? "1" : "5'");
        const int bar = test::measureStart(song, m);
        song.NoteGrid.setAttr(0, test::firstBeat(song, 0, bar), static_cast<std::uint8_t>(2 + i % 9));
    }
};

TEST_F(Threads, EditingAndPausingWhileTheClockRuns)
{
    ASSERT_TRUE(player.StartPlay());
    ClockThread clock(player);
    for (int i = 0; i < 60; ++i) {
        edit(i);
        if (i == 30)
            player.setTempo(200);
        (void)player.playPosition();
        std::this_thread::sleep_for(3ms);
    }
    player.PausePlay();
    // join returns only after clockTick has reported false following the pause, so the checks
    // below run with no tick in flight.
    clock.join();
    std::lock_guard lock(song.mutex);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_GT(player.playPosition(), 0);
    EXPECT_EQ(song.play.ResumeCOL, player.playPosition());
    std::vector<test::Timed> events;
    // Every message gets tick 0; only their order in out.events is kept for stillSounding.
    for (const auto& e : out.events)
        events.push_back({0, e.status, e.data1, e.data2});
    EXPECT_TRUE(test::stillSounding(events).empty());
}

TEST_F(Threads, SongEndsOnTheClockThreadWhileEditing)
{
    ASSERT_TRUE(player.StartPlay());
    // A 20 µs period plays the 8 measures to their end while edits are still running, so the end
    // happens on the clock thread during editing.
    ClockThread clock(player, 20us);
    for (int i = 0; i < 200 && player.isPlaying(); ++i)
        edit(i);
    clock.join();
    // Exactly one playEnded, though the loop's isPlaying check races with the end.
    EXPECT_EQ(listener.ends.load(), 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_GT(listener.furthest.load(), 0);
}

TEST_F(Threads, ExportStopsTheRunningPlayback)
{
    ASSERT_TRUE(player.StartPlay());
    ClockThread clock(player);
    std::this_thread::sleep_for(20ms);
    // Exporting while the clock runs must stop playback; otherwise clockTick would keep returning
    // true and join would not return.
    const QByteArray file = player.renderMidi();
    clock.join();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_GT(file.size(), 1000);
    // A new playback starts cleanly after the export.
    ASSERT_TRUE(player.StartPlay());
    ClockThread again(player, 20us);
    again.join();
    // The count is 1 in total: the playback stopped by the export did not report an end, and the
    // second run reported its end once.
    EXPECT_EQ(listener.ends.load(), 1);
}

} // namespace
} // namespace jy
