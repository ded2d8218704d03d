#pragma once

#include <QFont>
#include <QString>
#include <optional>

namespace jy::view {

// Families the score is drawn in, best first. Their half-width digits are
// half an em wide, so a full-width character at half size fills one column.
inline constexpr const char* kScoreFamilies[] = {"AR PL UMing CN", "WenQuanYi Zen Hei Mono"};

// The score font's sizes in logical pixels: 18, 12 and 9 points at 96 dpi.
inline constexpr int kScorePixelSize = 24;
inline constexpr int kLabelPixelSize = 16;
inline constexpr int kLyricsPixelSize = 12;

// The score font at the given pixel size, the best family installed.
QFont scoreFontAt(int pixelSize);

// What is wrong with a face for the score: a family other than the expected
// ones, or a half-width digit that is not half an em. Nothing when it fits.
std::optional<QString> scoreFontProblem(const QFont& font);

// Checks the score font once; a problem is written to standard error the
// first time and the best face found is used anyway. Returns the problem.
std::optional<QString> checkScoreFont();

} // namespace jy::view
