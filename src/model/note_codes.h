#pragma once

#include <cstdint>

namespace jy {

// Note byte codes (low five bits of a melody line's note byte).
enum NoteCode : std::uint8_t {
    kEmpty = 0,
    kRest = 1,
    kDegree1 = 2,
    kDegree7 = 8,
    kSharp = 9,
    kFlat = 10,
    kNatural = 11,
    kBarLine = 12,
    kDot = 13,
    kDash = 14,
    kMarkInstrument = 15,
    kMarkTempo = 16,
    kMarkVolume = 17,
    kMarkOctave = 18,
};

inline constexpr std::uint8_t kTieFlag = 32;
inline constexpr std::uint8_t kTripletFlag = 64;
inline constexpr std::uint8_t kFlagsMask = 0x9F;   // note byte without tie and triplet flags
inline constexpr std::uint8_t kCodeMask = 0x1F;    // the symbol code

// Attribute byte of a melody note.
inline constexpr std::uint8_t kDurationMask = 0x0F;
inline constexpr std::uint8_t kOctaveMask = 0x70;
inline constexpr std::uint8_t kOctaveBelow = 0x80;

inline constexpr int kTicksPerBeat = 96;

constexpr bool isRestOrNote(std::uint8_t noteByte)
{
    const int code = noteByte & kCodeMask;
    return code >= kRest && code <= kDegree7;
}
constexpr bool isSign(int code) { return code >= kSharp && code <= kNatural; }
constexpr bool isMark(int code) { return code >= kMarkInstrument && code <= kMarkOctave; }

// Integer division rounded to the nearest integer, halves to even.
constexpr int divRoundHalfEven(int num, int den)
{
    int q = num / den;
    int r = num % den;
    if (r < 0) { r += den; --q; }
    if (2 * r > den || (2 * r == den && (q & 1)))
        ++q;
    return q;
}

// 96 ticks halved n times, each halving rounded half to even.
constexpr int baseLength(int exponent)
{
    int t = kTicksPerBeat;
    for (int i = 0; i < exponent && t > 0; ++i)
        t = divRoundHalfEven(t, 2);
    return t;
}

// The shortest value that lasts a tick.
inline constexpr int kShortestExponent = 7;
static_assert(baseLength(kShortestExponent) == 1 && baseLength(kShortestExponent - 1) == 2);

// Two thirds of a time, rounded half to even: the time of a triplet note.
constexpr int tripletTime(int t) { return divRoundHalfEven(2 * t, 3); }

// Beats and ticks of a measure for a meter code (0 = 4/4, 1 = 3/4, 2 = 2/4); 0 for anything else.
constexpr int beatsPerMeasure(int jiePai)
{
    switch (jiePai) {
    case 0: return 4;
    case 1: return 3;
    case 2: return 2;
    default: return 0;
    }
}
constexpr int measureTicks(int jiePai) { return beatsPerMeasure(jiePai) * kTicksPerBeat; }
// Columns a new measure takes: a beat cell and a gap per beat, then the bar line.
constexpr int measureSkeletonWidth(int jiePai)
{
    const int beats = beatsPerMeasure(jiePai);
    return beats == 0 ? 0 : 2 * beats + 1;
}

} // namespace jy
