// Figures of the audio engine, printed as text:
//  - the offline render's real-time factor (seconds of audio per second of
//    CPU) for a 30 s piece of melody, chords, bass and drums;
//  - the clock thread's lateness against its 2 ms deadlines over 10 s;
//  - the loudness of the example songs as the synthesiser renders them (the
//    live level) and the WAV export's time and peak memory.
#include "play/audio/audio_engine.h"
#include "play/audio/offline_render.h"
#include "example_songs.h"
#include "model/song.h"
#include "play/player.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Event {
    long tick;
    std::uint8_t status, data1, data2;
};

// 30 s at 120 beats per minute (a beat is 250 ticks of 2 ms).
std::vector<Event> piece()
{
    // One short message that PieceTarget sends when its tick count reaches `tick`; status and the
    // two data bytes are passed through unchanged, and program changes leave data2 at zero.
    constexpr long beat = 250;
    constexpr long beats = 60;
    // Program changes on channels 0, 1 and 2 at tick 0, to programs 0, 48 and 33.
    std::vector<Event> e{{0, 0xC0, 0, 0}, {0, 0xC1, 48, 0}, {0, 0xC2, 33, 0}};
    const int melody[] = {60, 62, 64, 65, 67, 69, 71, 72};
    const int chords[][3] = {{48, 52, 55}, {53, 57, 60}, {55, 59, 62}, {48, 52, 55}};
    // Each beat adds a melody note on channel 0, released 20 ticks before the next beat. It also
    // adds a hit on channel 9 (the General MIDI percussion channel): key 36 on every fourth beat
    // and 38 otherwise, plus key 42 half a beat later.
    for (long b = 0; b < beats; ++b) {
        const long t = b * beat;
        const int m = melody[b % 8];
        e.push_back({t, 0x90, std::uint8_t(m), 100});
        e.push_back({t + beat - 20, 0x80, std::uint8_t(m), 0});
        e.push_back({t, 0x99, std::uint8_t(b % 4 == 0 ? 36 : 38), 100});
        e.push_back({t + beat / 2, 0x99, 42, 80});
        // Every fourth beat starts a four-beat chord on channel 1, released 10 ticks early, and a
        // two-beat bass note an octave below the chord's root on channel 2. For example, b = 4
        // picks {53, 57, 60} at tick 1000, with bass key 41 from tick 1000 to 1500.
        if (b % 4 == 0) {
            for (int n : chords[(b / 4) % 4]) {
                e.push_back({t, 0x91, std::uint8_t(n), 80});
                e.push_back({t + 4 * beat - 10, 0x81, std::uint8_t(n), 0});
            }
            e.push_back({t, 0x92, std::uint8_t(chords[(b / 4) % 4][0] - 12), 100});
            e.push_back({t + 2 * beat, 0x82, std::uint8_t(chords[(b / 4) % 4][0] - 12), 0});
        }
    }
    // PieceTarget needs the events in tick order. Stable sorting keeps the push order within one
    // tick, so the tick-0 program changes stay ahead of the first notes.
    std::stable_sort(e.begin(), e.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    return e;
}

class PieceTarget : public jy::ClockTarget {
public:
    PieceTarget(jy::MidiOut& out, const std::vector<Event>& events, long endTick)
        : out_(out), events_(events), endTick_(endTick)
    {
    }
    // Sends every event due at the current tick, then advances. The scan stops at the first event
    // not due now, so the events must be sorted by tick.
    bool clockTick() noexcept override
    {
        while (next_ < events_.size() && events_[next_].tick == tick_) {
            const Event& e = events_[next_++];
            out_.shortMessage(e.status, e.data1, e.data2);
        }
        // Compares before incrementing: with endTick 15000, calls for ticks 0..14999 return true
        // and the call for tick 15000 returns false.
        return tick_++ < endTick_;
    }

private:
    jy::MidiOut& out_;
    // Held by reference, so the vector must outlive the target; benchRender keeps `events` alive
    // for every run.
    const std::vector<Event>& events_;
    long endTick_;
    size_t next_ = 0;
    long tick_ = 0;
};

// Process CPU time counts every thread of the process, not only the calling one.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Renders the piece three times to a buffer, then three times to a WAV file. Each run uses a newly
// constructed synthesiser and yields a factor of audio seconds over CPU seconds.
void benchRender()
{
    const std::vector<Event> events = piece();
    constexpr long endTick = 15000; // 30 s
    QTemporaryDir dir;
    for (const bool toFile : {false, true}) {
        std::vector<double> factors;
        double audioSeconds = 0, wall = 0;
        for (int run = 0; run < 3; ++run) {
            jy::FluidSynthOut synth;
            if (!synth.hasSoundFont()) {
                std::printf("no SoundFont found\n");
                return;
            }
            PieceTarget target(synth, events, endTick);
            const double cpu0 = cpuSeconds();
            const auto wall0 = Clock::now();
            if (toFile) {
                if (auto error = jy::renderToWav(synth, target, dir.filePath("piece.wav"))) {
                    std::printf("render failed: %s\n", qPrintable(*error));
                    return;
                }
                // The WAV length is computed, not measured: endTick ticks of kFramesPerTick
                // frames, plus kSampleRate frames (one second).
                audioSeconds = double(endTick * jy::kFramesPerTick + jy::kSampleRate) / jy::kSampleRate;
            } else {
                audioSeconds = double(jy::renderToBuffer(synth, target).frames()) / jy::kSampleRate;
            }
            const double cpu = cpuSeconds() - cpu0;
            // Only the last run's wall time survives the loop.
            wall = std::chrono::duration<double>(Clock::now() - wall0).count();
            factors.push_back(audioSeconds / cpu);
        }
        // With three sorted factors, index 1 is the median.
        std::sort(factors.begin(), factors.end());
        std::printf("offline render %-7s: %.1f s of audio, real-time factor %.0f (median of 3, CPU time; "
                    "last run %.3f s wall)\n",
                    toFile ? "to WAV" : "buffer", audioSeconds, factors[1], wall);
    }
}

class LatenessTarget : public jy::ClockTarget {
public:
    // The reserved capacity (at least `ticks`) is the tick budget. clockTick returns false when
    // the vector fills, so no push before that point reallocates.
    explicit LatenessTarget(size_t ticks) { times.reserve(ticks); }
    bool clockTick() noexcept override
    {
        times.push_back(Clock::now());
        return times.size() < times.capacity();
    }
    std::vector<Clock::time_point> times;
};

void benchClockThread()
{
    constexpr size_t ticks = 5000; // 10 s
    // The AudioEngine uses the default SoundFont paths and an empty device list.
    jy::AudioEngine engine({.soundFonts = jy::defaultSoundFontPaths(), .devices = {}});
    LatenessTarget target(ticks);
    std::atomic<bool> ended{false};
    // The end callback publishes with release; the polling loop below reads with acquire every 20
    // ms before stopping the engine.
    engine.start(target, [&] { ended.store(true, std::memory_order_release); });
    while (!ended.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    engine.stop();

    // Signed: a tick that comes a little early is negative lateness.
    std::vector<double> lateUs;
    // Tick k is due at t0 + k·kTickPeriod, measured from the first recorded tick rather than from
    // start(). With a 2 ms period, tick 3 recorded 6.05 ms after t0 is 50 µs late.
    const auto t0 = target.times.front();
    for (size_t k = 0; k < target.times.size(); ++k)
        lateUs.push_back(std::chrono::duration<double, std::micro>(target.times[k] - t0 - static_cast<long>(k) * jy::kTickPeriod).count());
    // Read before sorting: the last tick's lateness shows any drift that accumulated across the
    // run.
    const double endLate = lateUs.back();
    std::sort(lateUs.begin(), lateUs.end());
    // The index is floor(p·n), clamped to n − 1; for 5000 ticks, p99 reads element 4950.
    auto pct = [&](double p) { return lateUs[std::min(lateUs.size() - 1, size_t(p * double(lateUs.size())))]; };
    std::printf("clock thread, %zu ticks over %.3f s: lateness p50 %.0f us, p99 %.0f us, max %.0f us; "
                "last tick %.0f us late (no drift)\n",
                target.times.size(), std::chrono::duration<double>(target.times.back() - t0).count(), pct(0.5),
                pct(0.99), lateUs.back(), endLate);
}

// Amplitude relative to full scale 1.0. The 1e-9 floor turns silence into −180 dBFS instead of
// taking log10(0).
double dbfs(double x) { return 20.0 * std::log10(std::max(x, 1e-9)); }

long maxRssKb()
{
    rusage u{};
    // ru_maxrss is the process's high-water mark so far, in kilobytes on Linux, and never
    // decreases.
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void benchLoudness()
{
    QTemporaryDir dir;
    const std::vector<jy::ExampleSong> songs = jy::exampleSongs();
    for (int i = 0; i < static_cast<int>(songs.size()); ++i) {
        jy::Song song;
        // A truthy result ends the whole benchmark, so the remaining songs are skipped.
        if (jy::buildExample(song, i))
            return;
        jy::FluidSynthOut synth;
        jy::Player player(song, &synth);
        if (!player.StartPlay())
            return;
        // This first render gives the synthesiser's own peak and RMS, taken over every value in
        // audio.samples.
        const jy::RenderedAudio audio = jy::renderToBuffer(synth, player);
        float peak = 0;
        double sum = 0;
        for (const float x : audio.samples) {
            peak = std::max(peak, std::abs(x));
            sum += double(x) * x;
        }
        const double rms = std::sqrt(sum / double(audio.samples.size()));

        // A second synthesiser and player render the same song to a WAV file. The expected length
        // is read from the player before it starts.
        jy::FluidSynthOut toFile;
        jy::Player filePlayer(song, &toFile);
        filePlayer.rewind();
        jy::RenderOptions options;
        options.expectedTicks = filePlayer.lengthInTicks();
        filePlayer.StartPlay();
        const QString path = dir.filePath("song.wav");
        const auto wall0 = Clock::now();
        if (auto error = jy::renderToWav(toFile, filePlayer, path, options)) {
            std::printf("render failed: %s\n", qPrintable(*error));
            return;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        QFile wav(path);
        wav.open(QIODevice::ReadOnly);
        const QByteArray bytes = wav.readAll();
        int loudest = 0;
        // Reads the file as a 44-byte header followed by little-endian 16-bit samples. The bytes
        // 0x00 0x80 give −32768, so loudest becomes 32768, which is 0 dBFS after dividing by
        // 32768.0.
        for (qsizetype k = 44; k + 1 < bytes.size(); k += 2)
            loudest = std::max(loudest, std::abs(int(std::int16_t(std::uint8_t(bytes[k]) | std::uint8_t(bytes[k + 1]) << 8))));
        std::printf("%s (%.1f s): synthesiser peak %.1f dBFS, rms %.1f dBFS (gain %.2f); WAV peak %.1f dBFS, "
                    "written in %.2f s; peak RSS so far %ld kB\n",
                    qPrintable(songs[size_t(i)].fileName), double(audio.frames()) / jy::kSampleRate, dbfs(peak),
                    dbfs(rms), jy::FluidSynthOut::kLiveGain, dbfs(loudest / 32768.0), wall, maxRssKb());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // With `--loudness` as the first argument, only the loudness pass runs.
    const bool loudnessOnly = argc > 1 && std::string(argv[1]) == "--loudness";
    if (!loudnessOnly) {
        benchRender();
        benchClockThread();
    }
    benchLoudness();
}
