#pragma once

#include "play/audio/fluid_synth_out.h"
#include "play/audio/tick_renderer.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace jy {

// The longest render a WAV file can hold (its sizes are 32-bit).
inline constexpr std::int64_t kMaxWavFrames = (0xFFFFFFFFLL - 36) / 4;

struct RenderOptions {
    // Audio kept after the target's end, for the notes to ring out.
    double tailSeconds = 1.0;
    // A render that would be longer than this fails.
    std::int64_t maxFrames = kMaxWavFrames;
    // The target's length in clock ticks, if known beforehand: a render that
    // would be too long is then refused before it starts.
    std::int64_t expectedTicks = -1;
    // Told of the frame of every message of a target that ticks ahead.
    SentMessageLog* log = nullptr;
};

// The loudest sample of a WAV file is brought to this level (-1 dBFS).
inline constexpr double kWavPeak = 0.8912509381337456;

struct RenderedAudio {
    std::vector<float> samples; // interleaved stereo at kSampleRate
    bool complete = false;      // the target ended within maxFrames
    std::int64_t frames() const noexcept { return static_cast<std::int64_t>(samples.size() / 2); }
};

// Renders target through synth with the render loop of live playback
// (TickRenderer), as fast as the processor allows, until its tick returns
// false, plus the tail. synth must be one that nothing else renders: a
// FluidSynthOut of its own, to which the target sends its messages.
RenderedAudio renderToBuffer(FluidSynthOut& synth, ClockTarget& target, const RenderOptions& options = {});

// The same, written to a WAV file (48 kHz, 16-bit stereo PCM), whole or not
// at all, its loudest sample at kWavPeak. The audio is kept in a temporary
// file of floats until its peak is known, not in memory. Returns the message
// shown to the user when no file was written (an existing file is then left
// as it was).
std::optional<QString> renderToWav(FluidSynthOut& synth, ClockTarget& target, const QString& path,
                                   const RenderOptions& options = {});

} // namespace jy
