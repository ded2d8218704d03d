#pragma once

// Chord codes and keys.
//
// A chord code is one byte on the chord line (line 0):
//   bits 7-5  root letter 1..7 = A B C D E F G (0: no root)
//   bit 4     16  sharp root
//   bit 3      8  flat root
//   bit 2      4  minor third
//   bit 1      2  minor seventh added
//   bit 0      1  no meaning; carried over by transposition
// So C = 96, Cm7 = 102, #C = 112, bB = 72. On the chord line a note byte of 1
// means "the chord goes on", 12 is a bar line, 0 an empty column and anything
// greater than 30 is a chord code.
//
// A key code (SongHeader::Diao) holds the letter 1..7 in its low four bits and
// the sign in code / 16: 0 none, 1 sharp, 2 flat. 3 is C, 0x16 #F, 0x22 bB.

#include <QString>
#include <cstdint>

namespace jy {

class Song;

namespace chord {
inline constexpr std::uint8_t kSharp = 16;
inline constexpr std::uint8_t kFlat = 8;
inline constexpr std::uint8_t kMinor = 4;
inline constexpr std::uint8_t kSeventh = 2;
inline constexpr std::uint8_t kContinue = 1;    // chord-line byte: the chord goes on
inline constexpr std::uint8_t kSmallestCode = 32;

constexpr int letter(std::uint8_t code) { return code >> 5; }
// A chord-line note byte that names a chord.
constexpr bool isChordCode(std::uint8_t noteByte) { return noteByte > 30; }
} // namespace chord

// The chord's name: accidental, letter, "m", "7" (96 "C", 112 "#C", 72 "bB",
// 212 "#Fm", 102 "Cm7"); the byte 1 gives ".".
QString getHexianName(std::uint8_t code);

// MIDI note of a chord tone: tone 1 root, 2 third, 3 fifth, 4 seventh (any
// other tone number gives the root). Roots lie between G3 (55) and F4 (65).
// Returns 1 (no note) for the seventh of a chord without the seventh bit and
// for every tone of a code without a root letter.
std::int16_t getHexianYinGao(std::uint8_t code, int tone);

// Pitch class of the key's tonic, not reduced: -1 (flat C) .. 12 (sharp B).
// Letters other than 1..7 count as C.
int getDiaoGao(int keyCode);

// The key's name: "#" or "b" and the letter (3 "C", 0x16 "#F", 0x22 "bB").
QString getDiaoName(int keyCode);

// The chord code moved up by `interval` semitones (0..11). The new root is
// spelled with a sharp when useSharps is true and with a flat otherwise;
// natural roots never carry an accidental. The minor, seventh and bit-0 bits
// are kept.
std::uint8_t YiDiaoHexian(std::uint8_t code, int interval, bool useSharps);

// Moves every chord code of the song's chord line, columns 0..EndCOL, from
// key oldKey into key newKey; sharps unless newKey is a flat key. Bytes of 30
// or less and the pattern numbers are left alone. Writes the grid: hold
// song.mutex while playback may run.
void YiDiaoHeshengBu(Song& song, int oldKey, int newKey);

} // namespace jy
