// Playback through the render loop against exact musical time.
#include "edit/layout_check.h"
#include "model/song.h"
#include "play/audio/audio_engine.h"
#include "play/audio/offline_render.h"
#include "play/play_state.h"
#include "play/player.h"
#include "play_support.h"
#include "script_target.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <map>
#include <vector>

namespace jy {
namespace {

using test::timGm;

// Every message the render loop passes on, with its frame.
class FrameLog final : public SentMessageLog {
public:
    struct Sent {
        std::int64_t frame;
        int status, data1, data2;
    };
    void sent(std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept override
    {
        messages.push_back({frame, status, data1, data2});
    }
    std::vector<Sent> messages;
};

// Every Note On of a song with melody, bass, chords with patterns and drums
// is passed to the synthesiser at the frame of its exact time (to within
// half a frame), so that it sounds within the synthesiser's 64-frame block.
TEST(RenderedTiming, NoteOnsArePassedOnAtTheFrameOfTheirExactTime)
{
    for (const int tempo : {60, 100, 120, 137, 200}) {
        SCOPED_TRACE(tempo);
        Song song;
        test::fullSong(song, 12);
        ASSERT_EQ(findLayoutFault(song), std::nullopt);
        song.GequInfo.SuDu = static_cast<std::int16_t>(tempo);
        const test::OnsetsByKey exact = test::exactOnsets(song);

        // The same messages in the same order per key as the clock sends them.
        test::TickRecorder rec;
        Player clockPlayer(song, &rec.out);
        const int ticks = test::playThrough(clockPlayer, rec);

        FluidSynthOut synth({timGm()});
        ASSERT_TRUE(synth.hasSoundFont());
        Player player(song, &synth);
        player.rewind();
        ASSERT_TRUE(player.StartPlay());
        FrameLog log;
        const RenderedAudio audio = renderToBuffer(synth, player, {.tailSeconds = 0, .log = &log});
        ASSERT_TRUE(audio.complete);
        EXPECT_EQ(audio.frames(), std::int64_t{ticks - 1} * kFramesPerTick) << "ends at the tick of its end";
        EXPECT_FALSE(player.isPlaying());

        std::map<std::pair<int, int>, std::vector<int>> clockByKey, renderByKey;
        for (const test::Timed& e : rec.events)
            if (e.tick >= 0)
                clockByKey[{e.status, e.key}].push_back(e.velocity);
        for (const FrameLog::Sent& m : log.messages)
            renderByKey[{m.status, m.data1}].push_back(m.data2);
        EXPECT_EQ(renderByKey, clockByKey);

        std::map<std::pair<int, int>, std::vector<std::int64_t>> onsets;
        std::int64_t last = 0;
        for (const FrameLog::Sent& m : log.messages) {
            EXPECT_GE(m.frame, last) << "in order of time";
            last = m.frame;
            if ((m.status & 0xF0) == kNoteOn && m.data2 > 0)
                onsets[{m.status & 0x0F, m.data1}].push_back(m.frame);
        }
        ASSERT_EQ(onsets.size(), exact.size());
        for (const auto& [key, frames] : onsets) {
            const std::vector<int>& due = exact.at(key);
            ASSERT_EQ(frames.size(), due.size()) << key.second;
            for (std::size_t n = 0; n < frames.size(); ++n) {
                // A grid tick lasts 30000 / tempo frames: in units of
                // 1 / tempo frame the message is off by at most half a frame.
                const std::int64_t off = frames[n] * tempo - std::int64_t{due[n]} * 30000;
                EXPECT_LE(2 * std::abs(off), tempo) << "key " << key.second << " #" << n;
            }
        }
    }
}

// A note after a rest, at tempos where the tick after its exact time comes
// late in a 64-frame block: it sounds from the block of its exact time.
TEST(RenderedTiming, NoteSoundsWithin64FramesOfItsExactTime)
{
    for (const int tempo : {63, 92, 102, 137}) {
        SCOPED_TRACE(tempo);
        Song song;
        test::typeInto(song, 1, 0, "0 1");
        song.GequInfo.SuDu = static_cast<std::int16_t>(tempo);
        FluidSynthOut synth({timGm()});
        Player player(song, &synth);
        ASSERT_TRUE(player.StartPlay());
        const RenderedAudio audio = renderToBuffer(synth, player);
        std::int64_t onset = -1;
        for (std::int64_t f = 0; f < audio.frames() && onset < 0; ++f)
            if (std::abs(audio.samples[std::size_t(2 * f)]) > 1e-6f)
                onset = f;
        // The rest is a quarter note, 96 grid ticks of 30000 / tempo frames.
        const double due = 96.0 * 30000.0 / tempo;
        EXPECT_GE(double(onset), std::floor(due));
        EXPECT_LE(double(onset), due + 64);
    }
}

// Targets that do not tick ahead still tick at their own frame: a message
// sent by tick k sounds from frame 96 k.
TEST(RenderedTiming, PlainTargetsTickAtTheirFrame)
{
    FluidSynthOut synth({timGm()});
    test::ScriptTarget target(synth, {{7, 0x90, 60, 100}}, 20);
    FrameLog log;
    const RenderedAudio audio = renderToBuffer(synth, target, {.tailSeconds = 0.1, .log = &log});
    EXPECT_TRUE(log.messages.empty()) << "sent straight to the synthesiser";
    std::int64_t onset = -1;
    for (std::int64_t f = 0; f < audio.frames() && onset < 0; ++f)
        if (std::abs(audio.samples[std::size_t(2 * f)]) > 1e-6f)
            onset = f;
    EXPECT_GE(onset, 7 * kFramesPerTick);
    EXPECT_LT(onset, 7 * kFramesPerTick + 64);
}

// A player in the audio callback (ALSA's null device: no sound card needed)
// is paused by the window thread while its ticks run ahead: everything falls
// silent, and it resumes and plays to its end.
TEST(RenderedTiming, PlayerInTheCallbackPausesAndEnds)
{
    using namespace std::chrono_literals;
    auto waitFor = [](auto pred) {
        for (auto until = std::chrono::steady_clock::now() + 10s; !pred();) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    };
    Song song;
    test::fullSong(song, 8);
    song.GequInfo.SuDu = 200;
    AudioEngine engine({.soundFonts = {timGm()}, .devices = {{"alsa", "null"}}});
    ASSERT_EQ(engine.clockMode(), AudioEngine::ClockMode::AudioCallback);
    Player player(song, &engine.midiOut());

    ASSERT_TRUE(player.StartPlay());
    engine.start(player);
    ASSERT_TRUE(waitFor([&] { return player.playPosition() > 20; }));
    player.PausePlay();
    engine.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(waitFor([&] { return engine.synth().activeVoiceCount() == 0; }));

    std::atomic<int> endings{0};
    ASSERT_TRUE(player.StartPlay());
    engine.start(player, [&] { endings.fetch_add(1); });
    ASSERT_TRUE(waitFor([&] { return endings.load() == 1; }));
    engine.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(waitFor([&] { return engine.synth().activeVoiceCount() == 0; }));
}

} // namespace
} // namespace jy
