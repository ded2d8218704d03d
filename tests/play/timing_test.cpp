// Playback and export against exact musical time.
#include "edit/layout_check.h"
#include "model/song.h"
#include "play/play_state.h"
#include "play/player.h"
#include "play_support.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace jy {
namespace {

using test::OnsetsByKey;
using test::TickRecorder;

// Every Note On of a long song with melody, bass, chords with patterns and
// drums sounds at the first clock tick at or after its exact time: no drift,
// no voice late by more than one tick.
TEST(PlayTiming, LiveOnsetsStayWithinOneTickOfExactTime)
{
    for (const int tempo : {60, 100, 120, 137, 200}) {
        Song song;
        test::fullSong(song, 48);
        ASSERT_EQ(findLayoutFault(song), std::nullopt);
        song.GequInfo.SuDu = static_cast<std::int16_t>(tempo);
        const OnsetsByKey exact = test::exactOnsets(song);

        TickRecorder rec;
        Player player(song, &rec.out);
        test::playThrough(player, rec);
        const OnsetsByKey live = test::onsetsOf(rec.events);

        ASSERT_EQ(live.size(), exact.size()) << tempo;
        std::size_t checked = 0;
        for (const auto& [key, ticks] : live) {
            const std::vector<int>& due = exact.at(key);
            ASSERT_EQ(ticks.size(), due.size()) << tempo;
            for (std::size_t n = 0; n < ticks.size(); ++n) {
                // A grid tick lasts 625 / tempo ms, a clock tick 2 ms: in
                // units of 1 / tempo ms the onset is late by 0 .. 2 tempo.
                const long late = 2L * tempo * ticks[n] - 625L * due[n];
                EXPECT_GE(late, 0) << "tempo " << tempo << " key " << key.second << " #" << n;
                EXPECT_LT(late, 2L * tempo) << "tempo " << tempo << " key " << key.second << " #" << n;
                ++checked;
            }
        }
        EXPECT_GT(checked, 1000u) << tempo;
    }
}

TEST(PlayTiming, ATempoBelowOnePlaysAsOne)
{
    Song song;
    test::typeInto(song, 1, 0, "1 2");
    song.GequInfo.SuDu = 0;
    TickRecorder rec;
    Player player(song, &rec.out);
    ASSERT_TRUE(player.StartPlay());
    EXPECT_EQ(song.play.SuDuStep, 16);
    // A quarter note lasts 30000 ticks at tempo 1.
    rec.tick = -1;
    ASSERT_TRUE(test::runTicks(player, rec, 30001));
    EXPECT_EQ(test::noteOns(rec.events, 1), (std::vector<std::pair<int, int>>{{0, 60}, {30000, 62}}));
    player.StopPlay();
}

} // namespace
} // namespace jy
