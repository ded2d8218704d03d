#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace jy {
class EditorInput;
}

namespace jy::view {

// Pictures of the palette: tool codes 1..18 (rest, degrees, signs, marks),
// the eraser (101), the slur (102), and kPictureTriplet / kPictureNone.
inline constexpr int kPictureTriplet = 64;
inline constexpr int kPictureNone = 0;

// One tool's picture, size x size pixels, on a transparent ground.
QPixmap toolPicture(int code, int size = 24);
QIcon toolIcon(int code);
// The dot toolbar's pictures: a degree with `dots` octave dots (negative below).
QIcon dotIcon(int dots);
// The duration toolbar's pictures: a degree with `exponent` underlines.
QIcon durationIcon(int exponent);

// ShowDongTaiMouse: the pointer for the chosen tool: the arrow for none, the
// digit with its underlines and dots for a rest or degree, otherwise the
// tool's picture.
QCursor dongTaiCursor(const EditorInput& input);
// The pointer's picture (32 x 32), null for the arrow.
QPixmap DongTaiMousePicture(const EditorInput& input);

} // namespace jy::view
