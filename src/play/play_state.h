#pragma once

#include <cstdint>

namespace jy {

class Song;

inline constexpr std::uint8_t kNoteOff = 128;
inline constexpr std::uint8_t kNoteOn = 144;
inline constexpr std::uint8_t kProgramChange = 192;
inline constexpr std::uint8_t kPercussionChannel = 9;

// The players' countdowns count grid ticks × 5000: a quarter note is 480000.
inline constexpr int kCountdownPerGridTick = 5000;

// The amount a 2 ms clock tick subtracts from a countdown: tempo × 16, exact
// (a quarter note lasts 30000 / tempo ticks). A tempo below 1, only from a
// damaged file, plays as 1.
int SuDuStepFor(int tempo);

// The amount an export render step subtracts: one step is 1/256 of a quarter
// note, the file's delta unit, whatever the song's tempo.
inline constexpr int kExportStep = 96 * kCountdownPerGridTick / 256;
static_assert(kExportStep * 256 == 96 * kCountdownPerGridTick);

// Velocity byte of a line volume.
std::uint8_t velocityOf(int volume);

// The note gate. Sends status + channel with key note + transpose + 12 × octave,
// to the open output or, during an export, into the file. Nothing goes out for
// note 0 or 1, for a key outside 0..127, or while MaxPlayCOL < ResumeCOL.
// The message is due SendEarly / SuDuStep of a tick before the tick's time.
// Returns the key as channel * 128 + key, or -1 when the message carries no key;
// a player keeps it to end exactly that key later (sendKeyOff).
int SendMidiMsg(Song& song, std::uint8_t status, std::uint8_t channel, int note, int volume, int octave,
                int transpose);

// Note Off for a key returned by SendMidiMsg (nothing for -1).
void sendKeyOff(Song& song, int sentKey, int volume);

// Note Off for every key still sounding on the open output.
void silenceOutput(Song& song);

// One clock tick of every played line. When no line plays any more, ends the
// playback (or the export render): IsPlaying becomes 0.
void PlayTick(Song& song);

// Ends playback: silences what sounds (not in an export), closes the output,
// IsPlaying = 0, the players forget their sounding notes.
void endPlayback(Song& song);

// Whether a line of this kind is played at all (not empty, not lyrics).
bool isPlayedLine(const Song& song, int line);

} // namespace jy
