#pragma once

#include <QString>
#include <optional>

namespace jy {

class Song;

// Checks the measure layout of the whole song: bar lines in the same columns
// of every line, every line's measure summing to the measure's length, one
// empty beat gap after each beat, what sounds together in one column, no
// sign or mark directly before a bar line, EndCOL and empty columns beyond it.
// Returns a description of the first fault found, or nothing.
std::optional<QString> findLayoutFault(const Song& song);

} // namespace jy
