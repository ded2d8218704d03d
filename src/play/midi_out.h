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
};

} // namespace jy
