#pragma once

#include "model/message.h"

#include <array>
#include <cstdint>
#include <vector>

namespace jy {

class Song;

// What one walk of the melody lines found, measure by measure. Measures are
// numbered across all walked lines: a later line's measures go on after the
// last measure of the line before, and point at the same bar-line columns.
struct MelodyWalk {
    // YinTongJi[m][p]: ticks during which pitch class p (written pitch, C = 0)
    // sounds in measure m. Entry 12 is never filled.
    std::vector<std::array<double, 13>> YinTongJi{1};
    // XiaoJieCol[m]: the column of the bar line that opens measure m; entry 0 is 0.
    std::vector<std::int16_t> XiaoJieCol{0};

    // Measure numbers counted so far: 0 .. measureCount() - 1.
    int measureCount() const { return static_cast<int>(XiaoJieCol.size()); }
    // Ticks of pitch class p summed over every measure.
    double totalOf(int p) const;
};

// Walks every line of kind "旋律" or "主旋律", in line order, adding the time of
// each sounding pitch class to its measure and noting each bar line's column.
// Accidental signs count until the bar line; a note tied to an equal note
// keeps the pitch (accidental included) across it.
void TongJiXuanLiu(const Song& song, MelodyWalk& walk);

// The mode of the walked melody: major when degree 5 sounds longer than
// degree 6. When they sound equally long the mode is undecided, counted as
// minor, and `message` carries the note for the user.
struct ModeDecision {
    bool major = false;
    std::optional<Message> message;
};
ModeDecision IsDaDiao(const MelodyWalk& walk);

} // namespace jy
