// Edits, undo and redo on the window thread while a clock thread plays the
// song; run under ThreadSanitizer (-DJY_TSAN=ON) to check the hand-over.
#include "edit/editor_input.h"
#include "edit/history.h"
#include "edit/layout_check.h"
#include "model/song.h"
#include "play/player.h"
#include "play/play_support.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace jy {
namespace {

using namespace std::chrono_literals;

TEST(HistoryWhilePlaying, EditUndoRedoWhileTheClockRuns)
{
    Song song;
    test::fullSong(song, 12);
    RecordingMidiOut out;
    Player player(song, &out);
    History history(song);
    EditorInput in;
    PageView view;
    ASSERT_TRUE(player.StartPlay());
    std::thread clock([&] {
        auto next = std::chrono::steady_clock::now();
        while (player.clockTick()) {
            next += 200us;
            std::this_thread::sleep_until(next);
        }
    });
    for (int i = 0; i < 120 && player.isPlaying(); ++i) {
        switch (i % 4) {
        case 0:
        case 1:
            in.ToolState = static_cast<std::int16_t>(2 + i % 7);
            in.TimeState = static_cast<std::int16_t>(i % 3);
            in.EditRow = 1;
            in.EditCOL = static_cast<std::int16_t>(1 + (i * 7) % 60);
            history.perform(song, [&] { return in.BianJi(song, view); });
            break;
        case 2:
            history.undo(song);
            break;
        case 3:
            if (i % 8 == 3)
                history.redo(song);
            else
                history.undo(song);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    player.StopPlay();
    clock.join();
    std::lock_guard lock(song.mutex);
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

} // namespace
} // namespace jy
