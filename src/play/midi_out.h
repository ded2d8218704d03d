#pragma once

#include <cstdint>
#include <vector>

namespace jy {

// A MIDI output that takes MIDI 1.0 short messages. Called on the play
// thread: an implementation must not block, allocate or call Qt.
class MidiOut {
public:
    virtual ~MidiOut() = default;
    virtual void shortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept = 0;
    // A message of a clock tick that is due early / tickLength of a tick
    // before the tick's own time (0 <= early). An output that does not place
    // messages inside a tick sends it at once.
    virtual void timedMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t early,
                              std::int32_t tickLength) noexcept
    {
        (void)early;
        (void)tickLength;
        shortMessage(status, data1, data2);
    }
};

// Keeps every message it is given, for tests.
class RecordingMidiOut : public MidiOut {
public:
    struct Event {
        std::uint8_t status;
        std::uint8_t data1;
        std::uint8_t data2;
        bool operator==(const Event&) const = default;
    };

    void shortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept override
    {
        events.push_back(Event{status, data1, data2});
    }

    std::vector<Event> events;
};

// What the play clock runs every 2 ms tick.
class ClockTarget {
public:
    virtual ~ClockTarget() = default;
    // One clock tick. Returns false once playback has ended.
    virtual bool clockTick() noexcept = 0;
    // Whether the target can run its ticks one tick ahead (clockTickAhead).
    virtual bool ticksAhead() const noexcept { return false; }
    // One clock tick run one tick before its time by a render loop: what the
    // tick sends goes to ahead (timedMessage, with its time inside the tick)
    // instead of the target's output. Returns false once playback has ended.
    virtual bool clockTickAhead(MidiOut& ahead) noexcept
    {
        (void)ahead;
        return clockTick();
    }
};

} // namespace jy
