#pragma once

// The constant accompaniment tables: chord voicings, accompaniment patterns,
// percussion patterns and instrument names. They are built once, on first use
// or by init_banzou(), and are read-only afterwards, so any thread may read
// them at any time without a lock.
//
//   const BanzouTables& t = banzouTables();
//   int note = t.ChordVoicing(slot, chordCode);                  // 0: nothing
//   int slot = t.HeshengJieZou(kJieZouSlot, step, voice, pattern);
//   int len  = t.HeshengJieZou(kJieZouTicks, step, voice, pattern);
//   int key  = t.DaJiJieZou(kJieZouKey, step, voice, pattern);
//
// Every accessor takes its indices in the order (field, step, voice, pattern)
// or (slot, code) and answers 0, or an empty name, for a cell that holds
// nothing, including any index outside the table, so a pattern number or a
// chord code read from a song file can be passed as it is.

#include <QString>
#include <array>
#include <cstdint>

namespace jy {

// ChordVoicing(slot, code): slots 0..20, chord codes 0..256.
inline constexpr int kVoicingSlotCount = 21;
inline constexpr int kChordCodeCount = 257;
// Voicing slots in use.
inline constexpr int kVoicingRest = 0;       // 1 for every defined chord: sounds nothing
inline constexpr int kVoicingUpperFirst = 1; // 1..6: upper chord tones, highest first
inline constexpr int kVoicingUpperLast = 6;
inline constexpr int kVoicingBassRoot = 7;
inline constexpr int kVoicingBassFifth = 8;

// HeshengJieZou / DaJiJieZou(field, step, voice, pattern).
inline constexpr int kJieZouStepCount = 51;      // steps 0..50; a voice holds at most 50
inline constexpr int kJieZouVoiceCount = 21;     // voices 0..20
inline constexpr int kHeshengPatternCount = 31;  // accompaniment patterns 0..30 (named: 0..10)
inline constexpr int kDaJiPatternCount = 51;     // percussion patterns 0..50 (named: 0..37)
// Fields of a pattern step.
enum JieZouField : int {
    kJieZouSlot = 0,   // accompaniment: the voicing slot 0..8 to sound
    kJieZouKey = 0,    // percussion: the GM percussion key on channel 9, 0 silent
    kJieZouTicks = 1,  // the step's length in ticks; 0 after a voice's last step
};
// Pattern numbers with a fixed meaning in both tables.
inline constexpr int kPatternContinue = 0;  // the pattern in force goes on
inline constexpr int kPatternStop = 1;      // no steps: silence

// Name tables: pattern names 0..100, instrument names 0..128.
inline constexpr int kPatternNameCount = 101;
inline constexpr int kYueqiNameCount = 129;

class BanzouTables {
public:
    BanzouTables(const BanzouTables&) = delete;
    BanzouTables& operator=(const BanzouTables&) = delete;

    // MIDI note of a voicing slot for a chord code, written an octave above
    // the sounding pitch; 1 in slot 0 for every defined chord, 0 where nothing
    // is defined. Defined: the 28 natural-root chords (C, C7, Cm, Cm7 .. B,
    // B7, Bm, Bm7) and each one's sharp (code + 16) and flat (code + 8).
    std::uint8_t ChordVoicing(int slot, int code) const
    {
        if (!inRange(slot, kVoicingSlotCount) || !inRange(code, kChordCodeCount))
            return 0;
        return voicing_[static_cast<std::size_t>(code)][static_cast<std::size_t>(slot)];
    }

    // Accompaniment patterns, played by the chord player.
    std::int16_t HeshengJieZou(int field, int step, int voice, int pattern) const
    {
        return cell(hesheng_, kHeshengPatternCount, field, step, voice, pattern);
    }
    // Names of the accompaniment patterns: 0..10, then empty.
    const QString& HeshengJieZouNames(int pattern) const { return name(heshengNames_, pattern); }

    // Percussion patterns, played on channel 9 by the percussion player.
    std::int16_t DaJiJieZou(int field, int step, int voice, int pattern) const
    {
        return cell(daji_, kDaJiPatternCount, field, step, voice, pattern);
    }
    // Names of the percussion patterns: 0..37, then empty.
    const QString& DaJiJieZouNames(int pattern) const { return name(dajiNames_, pattern); }

    // Instrument names by General MIDI program 0..127 ("1 钢琴(壮丽的)" ..
    // "128 射击声"); entry 128 is empty.
    const QString& YueqiNames(int program) const { return name(yueqiNames_, program); }

private:
    friend const BanzouTables& banzouTables();
    BanzouTables();

    void initHeshengJieZou();
    void initYueqiNames();
    void initDaJiJieZou();
    void initChordVoicing();

    struct Step {
        std::int16_t field[2];
    };
    using Voice = std::array<Step, kJieZouStepCount>;
    using Pattern = std::array<Voice, kJieZouVoiceCount>;

    static constexpr bool inRange(int i, int count) { return i >= 0 && i < count; }

    template <std::size_t N>
    static std::int16_t cell(const std::array<Pattern, N>& table, int patterns, int field, int step, int voice,
        int pattern)
    {
        if (!inRange(field, 2) || !inRange(step, kJieZouStepCount) || !inRange(voice, kJieZouVoiceCount)
            || !inRange(pattern, patterns))
            return 0;
        return table[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(voice)]
                    [static_cast<std::size_t>(step)]
                        .field[field];
    }

    template <std::size_t N>
    static const QString& name(const std::array<QString, N>& names, int i)
    {
        return inRange(i, static_cast<int>(N)) ? names[static_cast<std::size_t>(i)] : emptyName();
    }
    static const QString& emptyName();

    std::array<std::array<std::uint8_t, kVoicingSlotCount>, kChordCodeCount> voicing_{};
    std::array<Pattern, kHeshengPatternCount> hesheng_{};
    std::array<Pattern, kDaJiPatternCount> daji_{};
    std::array<QString, kPatternNameCount> heshengNames_;
    std::array<QString, kPatternNameCount> dajiNames_;
    std::array<QString, kYueqiNameCount> yueqiNames_;
};

// The tables, built on the first call (thread-safe).
const BanzouTables& banzouTables();

// Builds the tables now, so that the first playback does not pay for it.
// Calling it again changes nothing.
void init_banzou();

} // namespace jy
