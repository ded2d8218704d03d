#pragma once

// The state of the chord dialog: four option groups composing a chord code,
// the accompaniment pattern, "continue", and the audition of the chord tones.
// It lives as long as the dialog, so the options keep their state from one
// use to the next.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace jy {

class MidiOut;

class ChordChoice {
public:
    enum class Accidental { Flat, Sharp, None };
    enum class Quality { Unset, Major, Minor };

    // Option groups. At first: "A", "无", neither major nor minor, "不是".
    int letterIndex() const { return letter_; }    // 0..6 = A..G
    Accidental accidental() const { return accidental_; }
    Quality quality() const { return quality_; }
    bool seventh() const { return seventh_; }

    // Option clicks; each composes the chord anew and returns its name.
    QString selectLetter(int index);
    QString selectAccidental(Accidental a);
    QString selectQuality(Quality q);
    QString selectSeventh(bool on);

    // Takes the column's chord code and pattern. A chord code (> 30) also sets
    // the option groups, so that a click changes that chord; any other byte
    // ("continue", empty) leaves them as the last use left them.
    void display(std::uint8_t code, std::uint8_t pattern);

    // Composes hexian from the option groups and returns its name. While
    // neither "大和弦" nor "小和弦" is selected the chord is minor.
    QString buildHexian();

    // "继续前一和弦": hexian 1; the pattern stays.
    void continuePrevious();
    // A pattern list item, counted from 0 = pattern 0. Ignores indices
    // outside the named patterns.
    void choosePattern(int pattern);

    QString chordText() const;    // the name of hexian ("." for continue)
    QString patternText() const;  // the name of pattern JieZou

    // The names of the accompaniment patterns, in pattern order.
    static QStringList patternNames();

    // The audition switch (sent by play/chord_audition.cpp). Turning it on sends Note On (channel 0, velocity
    // 100) for root, third, fifth and seventh of hexian, leaving out tones
    // the chord lacks; turning it off ends exactly those keys. out may be
    // null (no sound, the switch still toggles).
    void toggleAudition(MidiOut* out);
    // Ends a sounding audition (the dialog closes).
    void stopAudition();
    bool auditionOn() const { return auditionOut_ != nullptr || auditionOnSilent_; }

    // Chord tones of a code as MIDI keys: root, third, fifth, seventh, those
    // the chord has.
    static std::vector<std::uint8_t> chordKeys(std::uint8_t code);

    std::uint8_t hexian = 0;
    std::uint8_t JieZou = 0;
    bool IsDa = false;
    bool Is7 = false;
    bool HaveSheng = false;
    bool haveJiang = false;

private:
    int letter_ = 0;
    Accidental accidental_ = Accidental::None;
    Quality quality_ = Quality::Unset;
    bool seventh_ = false;

    MidiOut* auditionOut_ = nullptr;
    bool auditionOnSilent_ = false;
    std::vector<std::uint8_t> sounding_;
};

} // namespace jy
