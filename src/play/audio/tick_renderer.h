#pragma once

#include "play/audio/fluid_synth_out.h"

#include <array>
#include <cstdint>

namespace jy {

// Told of every message that a render loop passes to the synthesiser for a
// target that ticks ahead, with the frame it is passed at (counted from the
// target's start; it sounds from the synthesiser's next 64-frame block).
class SentMessageLog {
public:
    virtual ~SentMessageLog() = default;
    virtual void sent(std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept = 0;
};

// The render loop shared by live playback and offline rendering: the clock
// target ticks at every 96th frame, and the audio up to each tick is rendered
// before the tick's messages are passed on, so that they sound from their own
// frame (to within the synthesiser's 64-frame block).
//
// A target that ticks ahead (ClockTarget::ticksAhead) runs each tick at the
// start of the 96 frames before the tick's time; its messages are collected
// with their time inside the tick and passed on at their own frame. Other
// targets tick at the tick's time and send straight to the synthesiser.
class TickRenderer {
public:
    explicit TickRenderer(FluidSynthOut& synth) noexcept : synth_(synth), queue_(*this) {}

    // Sets the target that ticks from the next frame on (its tick 0 is due
    // at that frame); nullptr renders without ticking.
    void setTarget(ClockTarget* target) noexcept;
    bool hasTarget() const noexcept { return target_ != nullptr; }
    void setLog(SentMessageLog* log) noexcept { log_ = log; }

    // Renders frames into left and right. Returns true if the target ended
    // (its tick returned false) during this call; it is then dropped, every
    // key is released, and rendering goes on without ticks.
    bool process(float* left, float* right, int frames) noexcept;

    // Frames rendered since the target was set.
    std::int64_t frames() const noexcept { return frames_; }
    // Ticks run since the target was set.
    std::int64_t ticks() const noexcept { return ticks_; }
    // The frame of the tick at which the target ended, -1 while it runs.
    std::int64_t endFrame() const noexcept { return endFrame_; }

private:
    struct Message {
        int frame; // from the start of the 96 frames being rendered, 0 .. 96
        std::uint8_t status, data1, data2;
    };

    // The messages of the ticks run ahead, in order of their frame.
    class TickQueue final : public MidiOut {
    public:
        explicit TickQueue(TickRenderer& owner) noexcept : owner_(owner) {}
        void shortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept override;
        void timedMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t early,
                          std::int32_t tickLength) noexcept override;

        // Room for far more than the lines send in one tick; what would not
        // fit is passed on at once.
        static constexpr int kCapacity = 1024;
        std::array<Message, kCapacity> messages{};
        int count = 0;
        int next = 0;    // the first one not yet passed on
        int tickAt = 0;  // the frame of the running tick's own time

    private:
        TickRenderer& owner_;
    };

    // Runs the next tick (the first two at the start) ahead; false when the
    // target ended.
    bool tickAhead() noexcept;
    void sendUpTo(int frame) noexcept;
    void send(const Message& m) noexcept;
    void endTarget() noexcept;

    FluidSynthOut& synth_;
    ClockTarget* target_ = nullptr;
    bool ahead_ = false;
    SentMessageLog* log_ = nullptr;
    TickQueue queue_;
    int framesToTick_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t ticks_ = 0;
    std::int64_t endFrame_ = -1;
};

} // namespace jy
