/*
 * Tests that AudioEngine drives a ClockTarget either from the audio device's render callback or,
 * when no device or no SoundFont is usable, from its own clock thread. The tests also check that
 * it reports why playback is silent, calls the end callback once, and stops ticking after stop()
 * or destruction. ScriptTarget plays short MIDI scripts through engine.midiOut(). TimedTarget
 * records tick times to check the 2 ms cadence. StderrCapture redirects file descriptor 2 to prove
 * that opening devices prints nothing. Most checks poll with waitFor, because ticks arrive on
 * another thread.
 */
#include "play/audio/audio_engine.h"
#include "script_target.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace jy {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ScriptTarget;
using test::timGm;

// Polls the predicate about once per millisecond and returns false once the limit has passed
// without it holding. The ASSERT_TRUE calls around it therefore fail after 10 s by default instead
// of hanging.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 10s)
{
    const auto until = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// ALSA's null device: no sound card needed, and FluidSynth runs its callback
// as fast as it can.
AudioEngineSetup nullDevice()
{
    return {.soundFonts = {timGm()}, .devices = {{"alsa", "null"}}};
}

// An empty device list, so the engine has nothing to open and falls back to its clock thread.
AudioEngineSetup noDevice()
{
    return {.soundFonts = {timGm()}, .devices = {}};
}

// Records when each tick came (up to its capacity) and counts them all.
class TimedTarget : public ClockTarget {
public:
    // Reserving up front means clockTick never reallocates while the clock thread or audio
    // callback is running. With a capacity of 0 it records no times and only counts.
    explicit TimedTarget(size_t capacity) { times.reserve(capacity); }
    bool clockTick() noexcept override
    {
        // Once the reserved capacity is full, later ticks are counted but not timed.
        if (times.size() < times.capacity())
            times.push_back(Clock::now());
        ticks.fetch_add(1, std::memory_order_release);
        return true;
    }
    std::vector<Clock::time_point> times;
    std::atomic<long> ticks{0};   // read by the test while the clock runs
};

// What the code under test writes to standard error.
class StderrCapture {
public:
    // Flushes first so output already buffered goes to the real stderr. Then it saves fd 2, points
    // fd 2 at a file in the temporary directory, and closes the extra descriptor. finish() must be
    // called to restore the saved stream, because nothing else puts it back.
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        const QByteArray path = QFile::encodeName(dir_.filePath("stderr"));
        const int fd = open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    QByteArray finish()
    {
        // Flushes before restoring, so anything still buffered lands in the capture file rather
        // than on the terminal.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        QFile f(dir_.filePath("stderr"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    QTemporaryDir dir_;
    int saved_ = -1;
};

class AudioEngineTest : public ::testing::Test {
protected:
    // The variable is cleared before and after each test, so a SoundFont path from the shell or an
    // earlier test cannot change which font is found.
    void SetUp() override { qunsetenv("JIANYUN_SOUNDFONT"); }
    void TearDown() override { qunsetenv("JIANYUN_SOUNDFONT"); }
};

TEST_F(AudioEngineTest, WithoutSoundFontPlaybackRunsSilentlyAndSaysWhyOnce)
{
    QTemporaryDir dir;
    // The variable and both candidates point into an empty temporary directory, so no SoundFont
    // exists and the engine must play silently on its clock thread.
    qputenv("JIANYUN_SOUNDFONT", QFile::encodeName(dir.filePath("env.sf2")));
    AudioEngine engine({.soundFonts = {dir.filePath("a.sf2"), dir.filePath("b.sf2")}});
    EXPECT_FALSE(engine.synth().hasSoundFont());
    EXPECT_EQ(engine.clockMode(), AudioEngine::ClockMode::ClockThread);
    // silenceReason() can be read repeatedly, while takeSilenceReason() hands the message out once
    // and then returns nullopt.
    EXPECT_EQ(engine.silenceReason(), QStringLiteral("找不到音色库，播放没有声音。"));
    EXPECT_EQ(engine.takeSilenceReason(), QStringLiteral("找不到音色库，播放没有声音。"));
    EXPECT_EQ(engine.takeSilenceReason(), std::nullopt);

    // The script runs note on at tick 0 and note off at 40, with length 50. The test expects 51
    // ticks, one more than the length.
    ScriptTarget target(engine.midiOut(), {{0, 0x90, 60, 100}, {40, 0x80, 60, 0}}, 50);
    std::atomic<int> endings{0};
    engine.start(target, [&] { endings.fetch_add(1, std::memory_order_release); });
    ASSERT_TRUE(waitFor([&] { return endings.load(std::memory_order_acquire) > 0; }));
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(target.ticks, 51);
    EXPECT_EQ(engine.synth().activeVoiceCount(), 0);
    engine.stop();
    // Calling stop() after playback has ended by itself must not call the end callback a second
    // time.
    EXPECT_EQ(endings.load(), 1);
}

TEST_F(AudioEngineTest, WithoutDeviceTheClockThreadTicksAndSaysWhy)
{
    // Three ways to fail opening a device: no devices at all, an ALSA device that does not exist,
    // and an unknown driver name. Each must produce the same fallback and message.
    for (const auto& devices : {std::vector<AudioDevice>{}, std::vector<AudioDevice>{{"alsa", "jy-no-such-device"}},
                                std::vector<AudioDevice>{{"no-such-driver", {}}}}) {
        AudioEngine engine({.soundFonts = {timGm()}, .devices = devices});
        EXPECT_TRUE(engine.synth().hasSoundFont());
        EXPECT_EQ(engine.clockMode(), AudioEngine::ClockMode::ClockThread);
        EXPECT_EQ(engine.openDevice().has_value(), false);
        EXPECT_EQ(engine.takeSilenceReason(), QStringLiteral("打不开声音设备，播放没有声音。"));

        ScriptTarget target(engine.midiOut(), {}, 20);
        std::atomic<bool> ended{false};
        engine.start(target, [&] { ended.store(true, std::memory_order_release); });
        ASSERT_TRUE(waitFor([&] { return ended.load(std::memory_order_acquire); }));
        engine.stop();
        // An empty script of length 20 ends after 21 ticks.
        EXPECT_EQ(target.ticks, 21);
    }
}

TEST_F(AudioEngineTest, OpeningDevicesPrintsNothing)
{
    StderrCapture capture;
    {
        AudioEngine engine;
        AudioEngine broken({.soundFonts = {timGm()}, .devices = {{"alsa", "jy-no-such-device"}, {"pulseaudio", {}}}});
    }
    EXPECT_EQ(capture.finish(), QByteArray());
}

TEST_F(AudioEngineTest, DeviceCallbackRunsTheClock)
{
    AudioEngine engine(nullDevice());
    // detail() is printed only if the assertion fails, to show why the device did not open.
    ASSERT_EQ(engine.clockMode(), AudioEngine::ClockMode::AudioCallback) << engine.detail().toStdString();
    EXPECT_EQ(engine.silenceReason(), QString());
    EXPECT_EQ(engine.takeSilenceReason(), std::nullopt);

    // Program change 19 on channel 0, then a note that the script never releases. Length 2000 ends
    // after 2001 ticks.
    ScriptTarget target(engine.midiOut(), {{0, 0xC0, 19, 0}, {0, 0x90, 60, 100}}, 2000);
    std::atomic<int> endings{0};
    engine.start(target, [&] { endings.fetch_add(1, std::memory_order_release); });
    ASSERT_TRUE(waitFor([&] { return endings.load(std::memory_order_acquire) > 0; }));
    EXPECT_FALSE(engine.isRunning());
    engine.stop();
    EXPECT_EQ(target.ticks, 2001);
    EXPECT_EQ(endings.load(), 1);
    // The held note was released at the end and dies away.
    EXPECT_TRUE(waitFor([&] { return engine.synth().activeVoiceCount() == 0; }));
}

TEST_F(AudioEngineTest, StopSilencesWhatStillSounds)
{
    AudioEngine engine(nullDevice());
    ASSERT_EQ(engine.clockMode(), AudioEngine::ClockMode::AudioCallback);
    // A length of -1 keeps the script running until stop(). Notes sound on channels 0 and 1, and
    // only channel 0 gets program 19.
    ScriptTarget endless(engine.midiOut(), {{0, 0xC0, 19, 0}, {0, 0x90, 60, 100}, {0, 0x91, 64, 100}}, -1);
    engine.start(endless);
    ASSERT_TRUE(waitFor([&] { return engine.synth().activeVoiceCount() > 0; }));
    // The wait gives held notes time to show they do not decay by themselves, so the later drop to
    // zero voices comes from stop().
    std::this_thread::sleep_for(50ms);
    EXPECT_GT(engine.synth().activeVoiceCount(), 0) << "the organ holds";
    EXPECT_TRUE(engine.isRunning());
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_TRUE(waitFor([&] { return engine.synth().activeVoiceCount() == 0; }));
}

TEST_F(AudioEngineTest, ClockThreadKeepsTwoMillisecondsWithoutDrift)
{
    AudioEngine engine(noDevice());
    ASSERT_EQ(engine.clockMode(), AudioEngine::ClockMode::ClockThread);
    TimedTarget target(5000);
    const auto begin = Clock::now();
    engine.start(target);
    std::this_thread::sleep_for(1s);
    engine.stop();
    const auto elapsed = Clock::now() - begin;

    // The number of 2 ms periods that fit in the measured time, about 500 for one second. The tick
    // count may exceed it by at most one and must reach 80 % of it, about 400.
    const double expected = std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(kTickPeriod);
    EXPECT_LE(target.ticks, expected + 1);
    EXPECT_GE(target.ticks, 0.8 * expected);

    // Absolute deadlines: tick k never comes before k * 2 ms after the
    // start, and lateness does not pile up (a clock sleeping 2 ms after each
    // tick would be late by its wake-up latency times the ticks).
    ASSERT_GE(target.times.size(), 200u);
    for (size_t k = 0; k < target.times.size(); ++k)
        ASSERT_GE(target.times[k] - k * kTickPeriod, begin) << k;
    // Median lateness of the 50 ticks starting at `from`, measured against the first tick's time.
    // nth_element only places the 25th element, which is enough for a median. The size check above
    // ensures both windows exist.
    auto medianLateness = [&](size_t from) {
        std::vector<Clock::duration> late;
        for (size_t k = from; k < from + 50; ++k)
            late.push_back(target.times[k] - target.times[0] - k * kTickPeriod);
        std::nth_element(late.begin(), late.begin() + 25, late.end());
        return late[25];
    };
    // Comparing the last window with the window starting at tick 1 shows whether lateness grew
    // over the run. 10 ms is the allowed growth.
    EXPECT_LT(medianLateness(target.times.size() - 50) - medianLateness(1), 10ms);
}

TEST_F(AudioEngineTest, StartAndStopRepeatedly)
{
    for (const auto& setup : {noDevice(), nullDevice()}) {
        AudioEngine engine(setup);
        SCOPED_TRACE(engine.clockMode() == AudioEngine::ClockMode::AudioCallback ? "callback" : "thread");
        // Capacity 0, so only counts matter. Alternating the two targets checks that a new start
        // switches targets cleanly.
        TimedTarget a(0), b(0);
        for (int i = 0; i < 40; ++i) {
            TimedTarget& t = i % 2 ? a : b;
            engine.start(t);
            // Sleeps between 0 and 3 ms (500 µs × 0..6), so stop() lands at varying points of a
            // tick.
            std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 7)));
            if (i % 3 == 0)
                continue; // the next start ends this playback
            engine.stop();
            const long seen = t.ticks;
            // The 3 ms wait is longer than one tick period, so a late tick after stop() would show
            // up.
            std::this_thread::sleep_for(3ms);
            EXPECT_EQ(t.ticks, seen) << "no tick after stop";
        }
        engine.stop();
        // The second stop() on an already stopped engine must do nothing harmful.
        engine.stop();
        EXPECT_GT(a.ticks + b.ticks, 0);

        // Playback that ended by itself starts again.
        std::atomic<int> endings{0};
        ScriptTarget first(engine.midiOut(), {}, 5), second(engine.midiOut(), {}, 7);
        engine.start(first, [&] { endings.fetch_add(1); });
        ASSERT_TRUE(waitFor([&] { return endings.load() == 1; }));
        engine.start(second, [&] { endings.fetch_add(1); });
        ASSERT_TRUE(waitFor([&] { return endings.load() == 2; }));
        engine.stop();
        // Each script of length n ends after n + 1 ticks: 5 gives 6 and 7 gives 8.
        EXPECT_EQ(first.ticks, 6);
        EXPECT_EQ(second.ticks, 8);
    }
}

TEST_F(AudioEngineTest, DestroyedWhilePlaying)
{
    for (const auto& setup : {noDevice(), nullDevice()}) {
        TimedTarget target(0);
        {
            AudioEngine engine(setup);
            engine.start(target);
            // Destroyed once the clock has surely ticked, however slow the machine.
            ASSERT_TRUE(waitFor([&] { return target.ticks.load(std::memory_order_acquire) > 0; }));
        }
        // The target outlives the engine, so any tick from a leftover thread or callback would
        // still increment this counter.
        const long afterDestruction = target.ticks.load();
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(target.ticks.load(), afterDestruction) << "no tick after the engine is gone";
    }
}

} // namespace
} // namespace jy
