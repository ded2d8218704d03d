#pragma once

#include <QFont>

namespace jy::view {

// The faces of the printed score, each the score font at its own size.
enum class PrintFont { Title, Info, Digit, Chord, Pattern, BarNumber, Lyric, LineName, PageNumber, Triplet };

// Pixel sizes (96 to the inch): digits 20, lyrics 14 (above two thirds of the digits).
int printFontPixelSize(PrintFont font);
const QFont& printFont(PrintFont font);

} // namespace jy::view
