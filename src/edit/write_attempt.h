#pragma once

#include "model/message.h"

#include <cstdint>
#include <utility>

namespace jy {

class track;

// How one run of a write ended: refused, finished, or to be run again after
// a triplet group in its way was broken.
struct WriteAttempt {
    Refusal refusal;
    bool restart = false;
    // Where the symbol went: the measure's opening bar line, its onset from
    // the measure's start and its time (one note of a triplet group).
    int measureBegin = -1;
    int onset = 0;
    int length = 0;

    WriteAttempt placed(int A, int at, int time) &&
    {
        measureBegin = A;
        onset = at;
        length = time;
        return std::move(*this);
    }

    static WriteAttempt refused(Refusal r) { return WriteAttempt{std::move(r), false}; }
    static WriteAttempt finished(Refusal r) { return WriteAttempt{std::move(r), false}; }
    static WriteAttempt again() { return WriteAttempt{std::nullopt, true}; }
};

WriteAttempt noteAttempt(track& line, int COL, std::uint8_t Myin, std::uint8_t Mtime);
WriteAttempt tripletAttempt(track& line, int COL, std::uint8_t Myin, std::uint8_t Mtime);

Refusal refuseBarLine();
Refusal refusePosition();
Refusal refuseDot();

} // namespace jy
