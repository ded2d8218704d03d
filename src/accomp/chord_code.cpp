/*
 * Converts chord-line bytes and key codes into names and MIDI pitches, and transposes the song's
 * chord line. Tables indexed by letter give each letter's pitch class and root note.
 * kRootByPitchClass turns a pitch class back into a root code spelled with a sharp or a flat.
 * YiDiaoHeshengBu finds the interval between two keys with getDiaoGao and rewrites each chord code
 * through YiDiaoHexian.
 */
#include "accomp/chord_code.h"

#include "model/note_grid.h"
#include "model/song.h"

#include <algorithm>
#include <array>

namespace jy {

namespace {

// Indexed by letter 1..7 (A..G); index 0 (no letter) counts as C.
constexpr std::array<int, 8> kLetterPitchClass{0, 9, 11, 0, 2, 4, 5, 7};
// Indexed by letter like the table above. Index 0 is never read, because getHexianYinGao returns
// before a rootless code reaches it.
constexpr std::array<int, 8> kRootNote{0, 57, 59, 60, 62, 64, 65, 55};

struct Spelling {
    std::uint8_t sharps;
    std::uint8_t flats;
};
// Root codes for each pitch class, C = 0.
constexpr std::array<Spelling, 12> kRootByPitchClass{{
    {96, 96},    // C
    {112, 136},  // #C, bD
    {128, 128},  // D
    {144, 168},  // #D, bE
    {160, 160},  // E
    {192, 192},  // F
    {208, 232},  // #F, bG
    {224, 224},  // G
    {240, 40},   // #G, bA
    {32, 32},    // A
    {48, 72},    // #A, bB
    {64, 64},    // B
}};

int accidentalOffset(std::uint8_t code)
{
    // Sharp counts +1 and flat counts −1, so a code with both bits set gives 0.
    return ((code & chord::kSharp) ? 1 : 0) - ((code & chord::kFlat) ? 1 : 0);
}

// The sign sits in the high nibble: 0x22 / 16 = 2, which is flat.
int keySign(int keyCode) { return keyCode / 16; }

QChar letterChar(int letter) { return QChar(char16_t(u'A' + letter - 1)); }

} // namespace

QString getHexianName(std::uint8_t code)
{
    if (code == chord::kContinue)
        return QStringLiteral(".");
    QString name;
    if (code & chord::kSharp)
        name += u'#';
    if (code & chord::kFlat)
        name += u'b';
    name += letterChar(chord::letter(code));
    if (code & chord::kMinor)
        name += u'm';
    if (code & chord::kSeventh)
        name += u'7';
    return name;
}

std::int16_t getHexianYinGao(std::uint8_t code, int tone)
{
    const int letter = chord::letter(code);
    if (letter == 0)
        return 1;
    // Example: bB (72) has letter 2, so the root is 59 − 1 = 58.
    const int root = kRootNote[static_cast<std::size_t>(letter)] + accidentalOffset(code);
    switch (tone) {
    case 2:
        return static_cast<std::int16_t>(root + ((code & chord::kMinor) ? 3 : 4));
    case 3:
        return static_cast<std::int16_t>(root + 7);
    case 4:
        // The seventh is a minor seventh, ten semitones above the root.
        return static_cast<std::int16_t>((code & chord::kSeventh) ? root + 10 : 1);
    default:
        return static_cast<std::int16_t>(root);
    }
}

int getDiaoGao(int keyCode)
{
    const int letter = keyCode & 0x0F;
    // The low nibble can reach 15. Letters above 7 count as C, and the result is not wrapped, so a
    // flat C gives −1.
    int pc = letter <= 7 ? kLetterPitchClass[static_cast<std::size_t>(letter)] : 0;
    if (keySign(keyCode) == 1)
        ++pc;
    else if (keySign(keyCode) == 2)
        --pc;
    return pc;
}

QString getDiaoName(int keyCode)
{
    QString name;
    if (keySign(keyCode) == 1)
        name += u'#';
    else if (keySign(keyCode) == 2)
        name += u'b';
    name += letterChar(keyCode & 0x0F);
    return name;
}

std::uint8_t YiDiaoHexian(std::uint8_t code, int interval, bool useSharps)
{
    const int letterPc = kLetterPitchClass[static_cast<std::size_t>(chord::letter(code))];
    // The second modulo keeps p in 0..11 when the sum is negative. Example: C (96) moved up 2
    // gives p = 2, which is D (128). Cm7 (102) keeps its low bits 6 and becomes 134.
    const int p = (((letterPc + accidentalOffset(code) + interval) % 12) + 12) % 12;
    const Spelling& s = kRootByPitchClass[static_cast<std::size_t>(p)];
    return static_cast<std::uint8_t>((useSharps ? s.sharps : s.flats) + (code & 7));
}

void YiDiaoHeshengBu(Song& song, int oldKey, int newKey)
{
    // getDiaoGao ranges from −1 to 12, so adding 24 keeps the sum positive. Example: from C (pc 0)
    // to bB (0x22, pc 10) the interval is 10.
    const int interval = (getDiaoGao(newKey) - getDiaoGao(oldKey) + 24) % 12;
    const bool useSharps = keySign(newKey) != 2;
    // EndCOL comes from the song file unchecked: stay inside the grid.
    const int last = std::min<int>(song.GequInfo.EndCOL, kMaxCol);
    std::uint8_t* notes = song.NoteGrid.layer(0, 0);
    // Only bytes above 30 change, so continue bytes, bar lines and empty columns stay as they are.
    for (int col = 0; col <= last; ++col) {
        if (chord::isChordCode(notes[col]))
            notes[col] = YiDiaoHexian(notes[col], interval, useSharps);
    }
}

} // namespace jy
