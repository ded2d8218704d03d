#pragma once

#include <QIcon>
#include <QRectF>

class QPainter;

namespace jy::view {

// Pictures beyond the note codes 9..18 (sharp, flat, natural, bar line, dot,
// dash, the instrument, tempo, volume and octave marks).
inline constexpr int kGlyphTriplet = 64;   // the triplet mark, a small 3
inline constexpr int kGlyphEraser = 65;    // the eraser tool
inline constexpr int kGlyphSlur = 66;      // the tie tool

// Whether drawGlyph draws something for the code.
bool hasGlyph(int code);

// Draws the picture of a code stretched into the rectangle, in the painter's
// pen colour, as vector shapes (sharp at any size and in PDF). Unknown codes draw nothing.
void drawGlyph(QPainter& painter, int code, const QRectF& rect);

// The bar of the bar-line picture (code 12) in a rectangle: drawGlyph fills it.
QRectF barLineRect(const QRectF& rect);

// The picture as an icon for buttons and pointers: black on transparent,
// square side `size` logical pixels, with a 2x image for high-DPI screens.
QIcon glyphIcon(int code, int size = 32);

} // namespace jy::view
