// Onset errors of rendered playback, printed as text.
//
// A long song (melody, bass, chords with accompaniment patterns, drums) is
// rendered to memory through the live render loop at tempos 100, 120 and 137.
// Every Note On's frame is the one the render loop passed it on at (the
// synthesiser starts a message at the next 64-frame block), compared with
// its exact musical time, taken from a walk of the same players in steps of one
// grid tick (so that no countdown ever overshoots).
#include "model/note_codes.h"
#include "model/song.h"
#include "play/audio/offline_render.h"
#include "play/play_state.h"
#include "play/player.h"

#include "long_song.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace jy;

constexpr int kMeasures = 120;

std::unique_ptr<Song> makeSong(int tempo)
{
    return bench::makeArrangedSong(kMeasures, tempo);
}

// The tick each Note On went out at, by channel and key, in order.
using Onsets = std::map<std::pair<int, int>, std::vector<long>>;

class TickCountingOut final : public MidiOut {
public:
    explicit TickCountingOut(MidiOut* next) : next_(next) {}
    void shortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept override
    {
        if ((status & 0xF0) == kNoteOn && data2 > 0)
            onsets[{status & 0x0F, data1}].push_back(tick);
        if (next_)
            next_->shortMessage(status, data1, data2);
    }
    long tick = 0;
    Onsets onsets;

private:
    MidiOut* next_;
};

// The frame each Note On was passed to the synthesiser at, by channel and key.
class FrameLog final : public SentMessageLog {
public:
    void sent(std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept override
    {
        if ((status & 0xF0) == kNoteOn && data2 > 0)
            onsets[{status & 0x0F, data1}].push_back(static_cast<long>(frame));
    }
    Onsets onsets;
};

// Exact times in grid ticks: each step takes one grid tick off every countdown.
Onsets exactOnsets(Song& song)
{
    TickCountingOut out(nullptr);
    Player player(song, &out);
    player.rewind();
    if (!player.StartPlay())
        std::abort();
    song.play.SuDuStep = kCountdownPerGridTick;
    while (player.clockTick())
        ++out.tick;
    return out.onsets;
}

void measure(int tempo)
{
    auto song = makeSong(tempo);
    const Onsets exact = exactOnsets(*song);

    FluidSynthOut synth;
    Player player(*song, &synth);
    player.rewind();
    if (!player.StartPlay())
        std::abort();
    FrameLog log;
    const RenderedAudio audio = renderToBuffer(synth, player, {.log = &log});

    std::vector<double> errors;
    for (const auto& [key, frames] : log.onsets) {
        const auto it = exact.find(key);
        if (it == exact.end() || it->second.size() != frames.size()) {
            std::printf("tempo %d: the render and the exact walk disagree on the notes of key %d/%d\n", tempo,
                        key.first, key.second);
            std::exit(1);
        }
        for (std::size_t n = 0; n < frames.size(); ++n) {
            // The synthesiser renders in blocks of 64 frames: a message sent
            // inside a block sounds from the next one.
            const long sent = frames[n];
            const long heard = (sent + 63) / 64 * 64;
            // A grid tick lasts 60 / tempo / 96 s, i.e. 30000 / tempo frames at 48 kHz.
            const double due = static_cast<double>(it->second[n]) * 30000.0 / tempo;
            errors.push_back(std::abs(static_cast<double>(heard) - due));
        }
    }
    std::sort(errors.begin(), errors.end());
    auto pct = [&](double p) { return errors[std::min(errors.size() - 1, std::size_t(p * double(errors.size())))]; };
    std::printf("tempo %3d: %zu onsets over %.0f s of audio: error median %.0f, p95 %.0f, max %.0f frames\n", tempo,
                errors.size(), double(audio.frames()) / kSampleRate, pct(0.5), pct(0.95), errors.back());
}

} // namespace

int main()
{
    if (!FluidSynthOut().hasSoundFont()) {
        std::printf("no SoundFont found\n");
        return 1;
    }
    for (const int tempo : {100, 120, 137})
        measure(tempo);
}
