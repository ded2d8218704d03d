#pragma once

#include "play/midi_out.h"

#include <cstdint>
#include <vector>

namespace jy::test {

// A clock target that sends fixed messages at fixed ticks and ends at a
// given tick (its clockTick for that tick returns false).
class ScriptTarget : public ClockTarget {
public:
    struct At {
        long tick;
        std::uint8_t status, data1, data2;
    };

    ScriptTarget(MidiOut& out, std::vector<At> script, long endTick)
        : out_(out), script_(std::move(script)), endTick_(endTick)
    {
    }

    bool clockTick() noexcept override
    {
        const long now = ticks++;
        for (const At& a : script_)
            if (a.tick == now)
                out_.shortMessage(a.status, a.data1, a.data2);
        return endTick_ < 0 || now < endTick_;
    }

    long ticks = 0;

private:
    MidiOut& out_;
    std::vector<At> script_;
    long endTick_;
};

inline const char* timGm() { return "/usr/share/sounds/sf2/TimGM6mb.sf2"; }

} // namespace jy::test
