#pragma once

#include "model/song.h"

#include <QString>
#include <ostream>
#include <string>

namespace jy::test {

// Attribute byte of a note: duration exponent and octave dots (negative below).
std::uint8_t attrOf(int exponent, int dots = 0);

// One line's columns from..to as text, one token a column, separated by spaces:
// "|" bar line, "·" empty, "0".."7" rest and degrees with "_" per duration
// exponent, "'" or "," per octave dot, "~" tie and a leading "3" for the
// triplet flag; "#" "b" "n" signs, "." dot, "-" dash, "I" "T" "V" "O" marks,
// "c<code>/<pattern>" elsewhere on beat lines.
std::string render(const Song& song, int line, int from, int to);

// The measure with the given index (0 = the first) of a line, bar lines included.
std::string renderMeasure(const Song& song, int line, int measure);

// Number of measures of the song.
int measureCount(const Song& song);

// Column of the opening bar line of the given measure.
int measureStart(const Song& song, int measure);

// Writes a sequence of symbols into a line from the measure's first column
// (a new measure when it does not exist yet), each in the column after the
// previous symbol's, as a user types them (a triplet token writes a group of
// three; the next triplet tokens of the same value change its later notes). Tokens as in render; a refusal fails the test.
void typeInto(Song& song, int line, int measure, const std::string& tokens);

// Parses one token of the render notation into (note byte, attribute byte).
std::pair<std::uint8_t, std::uint8_t> parseToken(const std::string& token);

} // namespace jy::test

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
