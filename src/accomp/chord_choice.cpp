/*
 * Holds the chord dialog's option state and converts it to and from the chord byte `hexian`. Each
 * select call stores one option, then rebuilds the code through buildHexian, which also refreshes
 * the four public flags and returns the chord's name. display works the other way: it copies a
 * column's code and pattern in and, for a chord code, decodes its bits back into the options and
 * flags. Pattern names come from banzouTables, and chordKeys turns a code into MIDI keys through
 * getHexianYinGao.
 */
#include "accomp/chord_choice.h"

#include "accomp/banzou_tables.h"
#include "accomp/chord_code.h"

#include <QStringList>

namespace jy {

QString ChordChoice::selectLetter(int index)
{
    // An index outside 0..6 keeps the previous letter, but the chord is still rebuilt and its name
    // returned.
    if (index >= 0 && index < 7)
        letter_ = index;
    return buildHexian();
}

QString ChordChoice::selectAccidental(Accidental a)
{
    accidental_ = a;
    return buildHexian();
}

QString ChordChoice::selectQuality(Quality q)
{
    quality_ = q;
    return buildHexian();
}

QString ChordChoice::selectSeventh(bool on)
{
    seventh_ = on;
    return buildHexian();
}

void ChordChoice::display(std::uint8_t code, std::uint8_t pattern)
{
    hexian = code;
    JieZou = pattern;
    if (!chord::isChordCode(code))
        return;
    // The letter field holds 1..7, and the index holds 0..6. For example, 96 (C) has letter 3,
    // which gives index 2.
    letter_ = chord::letter(code) - 1;
    // When both the sharp and the flat bit are set, sharp wins.
    accidental_ = (code & chord::kSharp) ? Accidental::Sharp
                  : (code & chord::kFlat) ? Accidental::Flat
                                          : Accidental::None;
    quality_ = (code & chord::kMinor) ? Quality::Minor : Quality::Major;
    seventh_ = (code & chord::kSeventh) != 0;
    IsDa = quality_ == Quality::Major;
    Is7 = seventh_;
    HaveSheng = accidental_ == Accidental::Sharp;
    haveJiang = accidental_ == Accidental::Flat;
}

QString ChordChoice::buildHexian()
{
    // The letter index goes into bits 7-5: index 2 (C) gives 96. Quality::Unset is not Major, so
    // it adds the minor bit. Cm7 is 96 + 4 + 2 = 102. Bit 0 is never set here.
    int code = 32 * (letter_ + 1);
    IsDa = quality_ == Quality::Major;
    if (!IsDa)
        code += chord::kMinor;
    Is7 = seventh_;
    if (Is7)
        code += chord::kSeventh;
    HaveSheng = accidental_ == Accidental::Sharp;
    haveJiang = accidental_ == Accidental::Flat;
    if (HaveSheng)
        code += chord::kSharp;
    if (haveJiang)
        code += chord::kFlat;
    hexian = static_cast<std::uint8_t>(code);
    return chordText();
}

void ChordChoice::continuePrevious()
{
    hexian = chord::kContinue;
}

void ChordChoice::choosePattern(int pattern)
{
    // Keeps JieZou on a pattern that exists and has a name.
    if (pattern < 0 || pattern >= kPatternNameCount || banzouTables().HeshengJieZouNames(pattern).isEmpty())
        return;
    JieZou = static_cast<std::uint8_t>(pattern);
}

QString ChordChoice::chordText() const
{
    return getHexianName(hexian);
}

QString ChordChoice::patternText() const
{
    return banzouTables().HeshengJieZouNames(JieZou);
}

QStringList ChordChoice::patternNames()
{
    QStringList names;
    for (int i = 0; i < kPatternNameCount; ++i) {
        const QString& name = banzouTables().HeshengJieZouNames(i);
        // The list stops at the first unnamed entry.
        if (name.isEmpty())
            break;
        names << name;
    }
    return names;
}

std::vector<std::uint8_t> ChordChoice::chordKeys(std::uint8_t code)
{
    std::vector<std::uint8_t> keys;
    for (int tone = 1; tone <= 4; ++tone) {
        const int key = getHexianYinGao(code, tone);
        // getHexianYinGao gives 1 for a tone the chord lacks, and this test drops it. For C (96)
        // the keys are 60, 64 and 67, and the seventh is left out.
        if (key > 1 && key < 128)
            keys.push_back(static_cast<std::uint8_t>(key));
    }
    return keys;
}

} // namespace jy
