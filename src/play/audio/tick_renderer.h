#pragma once

#include "play/audio/fluid_synth_out.h"

#include <cstdint>

namespace jy {

// The render loop shared by live playback and offline rendering: the clock
// target ticks at every 96th frame, and the audio up to each tick is rendered
// before the tick runs, so the tick's messages sound from its own frame (to
// within the synthesiser's 64-frame block).
class TickRenderer {
public:
    explicit TickRenderer(FluidSynthOut& synth) noexcept : synth_(synth) {}

    // Sets the target that ticks from the next frame on (its tick 0 runs
    // before that frame is rendered); nullptr renders without ticking.
    void setTarget(ClockTarget* target) noexcept;
    bool hasTarget() const noexcept { return target_ != nullptr; }

    // Renders frames into left and right. Returns true if the target ended
    // (its tick returned false) during this call; it is then dropped, every
    // key is released, and rendering goes on without ticks.
    bool process(float* left, float* right, int frames) noexcept;

    // Frames rendered since the target was set.
    std::int64_t frames() const noexcept { return frames_; }
    // Ticks run since the target was set.
    std::int64_t ticks() const noexcept { return ticks_; }
    // The frame at which the target ended, -1 while it runs.
    std::int64_t endFrame() const noexcept { return endFrame_; }

private:
    FluidSynthOut& synth_;
    ClockTarget* target_ = nullptr;
    int framesToTick_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t ticks_ = 0;
    std::int64_t endFrame_ = -1;
};

} // namespace jy
