/*
 * Tests ChordChoice, the chord picker whose option groups (letter, accidental, quality, seventh)
 * each return the resulting chord text and update the public code hexian and its flags.
 * display(code, pattern) loads a chord-line beat into the options, so the next click edits that
 * chord. continuePrevious and choosePattern change the beat without touching the options.
 * toggleAudition sends note-ons to a RecordingMidiOut; switching it off, or stopAudition, sends
 * note-offs for exactly the keys that sound.
 */
#include "accomp/chord_choice.h"

#include "play/midi_out.h"

#include <gtest/gtest.h>

#include <vector>

namespace jy {
namespace {

using A = ChordChoice::Accidental;
using Q = ChordChoice::Quality;
using Ev = RecordingMidiOut::Event;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(ChordChoice, FirstUseBuildsMinorUntilMajorIsChosen)
{
    ChordChoice c;
    c.display(1, 0);  // a chord-line beat that continues the chord
    EXPECT_EQ(c.selectLetter(2), text("Cm"));
    // A first letter with no quality chosen yet gives minor: C is 96 and minor adds 4, so 100;
    // choosing major takes the 4 off again.
    EXPECT_EQ(c.hexian, 100);
    EXPECT_FALSE(c.IsDa);
    EXPECT_EQ(c.selectQuality(Q::Major), text("C"));
    EXPECT_EQ(c.hexian, 96);
    EXPECT_TRUE(c.IsDa);
}

TEST(ChordChoice, OptionGroupsCompose)
{
    ChordChoice c;
    c.selectLetter(5);
    c.selectAccidental(A::Sharp);
    c.selectQuality(Q::Minor);
    EXPECT_EQ(c.selectSeventh(true), text("#Fm7"));
    // #Fm7 is F (6 × 32 = 192) plus sharp 16, minor 4 and seventh 2, giving 214.
    EXPECT_EQ(c.hexian, 214);
    EXPECT_TRUE(c.HaveSheng && c.Is7 && !c.IsDa && !c.haveJiang);

    // Flat replaces sharp, "不是" takes the seventh off.
    c.selectAccidental(A::Flat);
    EXPECT_EQ(c.selectSeventh(false), text("bFm"));
    EXPECT_EQ(c.hexian, 32 * 6 + 8 + 4);
    EXPECT_TRUE(c.haveJiang && !c.HaveSheng);
    EXPECT_EQ(c.selectAccidental(A::None), text("Fm"));
}

TEST(ChordChoice, DisplayOfAChordSetsTheOptionsSoAClickChangesThatChord)
{
    ChordChoice c;
    c.selectLetter(2);
    c.selectQuality(Q::Major);  // options show C major from the last use
    c.display(226, 3);          // G7
    EXPECT_EQ(c.hexian, 226);
    EXPECT_EQ(c.chordText(), text("G7"));
    // letterIndex counts from A at 0, so G, the seventh letter, is 6; selectLetter takes the same
    // index, as 2 gave C above.
    EXPECT_EQ(c.letterIndex(), 6);
    EXPECT_EQ(c.selectQuality(Q::Minor), text("Gm7"));
    EXPECT_EQ(c.hexian, 230);

    c.display(72 + 4, 0);  // bBm
    EXPECT_EQ(c.accidental(), A::Flat);
    EXPECT_EQ(c.quality(), Q::Minor);
    EXPECT_EQ(c.selectSeventh(true), text("bBm7"));
}

TEST(ChordChoice, ContinueAndUntouchedOptionsKeepState)
{
    ChordChoice c;
    c.selectLetter(3);
    c.selectQuality(Q::Major);
    // A beat that continues: the options stay at D major, hexian is the column's.
    c.display(1, 5);
    // Code 1 is the continue mark, shown as ".", and display leaves the option groups as they
    // were.
    EXPECT_EQ(c.hexian, 1);
    EXPECT_EQ(c.JieZou, 5);
    EXPECT_EQ(c.letterIndex(), 3);
    EXPECT_EQ(c.chordText(), text("."));

    c.display(96, 4);
    // continuePrevious sets hexian back to 1 but keeps the pattern 4 that display set.
    c.continuePrevious();
    EXPECT_EQ(c.hexian, 1);
    EXPECT_EQ(c.JieZou, 4);
}

TEST(ChordChoice, PatternList)
{
    const QStringList names = ChordChoice::patternNames();
    ASSERT_EQ(names.size(), 11);
    ChordChoice c;
    c.display(96, 0);
    EXPECT_EQ(c.patternText(), names[0]);
    c.choosePattern(10);
    EXPECT_EQ(c.JieZou, 10);
    EXPECT_EQ(c.patternText(), names[10]);
    // Indexes outside 0..10 are ignored and leave JieZou as it was.
    for (int bad : {-1, 11, 200}) {
        c.choosePattern(bad);
        EXPECT_EQ(c.JieZou, 10) << bad;
    }
}

TEST(ChordChoice, AuditionSoundsTheChordTonesAndEndsThem)
{
    RecordingMidiOut out;
    ChordChoice c;
    c.display(96, 0);
    c.toggleAudition(&out);
    EXPECT_TRUE(c.auditionOn());
    // Status 144 is note-on and 128 note-off; C major sounds 60, 64 and 67 at velocity 100.
    EXPECT_EQ(out.events, (std::vector<Ev>{{144, 60, 100}, {144, 64, 100}, {144, 67, 100}}));

    // Changing the chord while it sounds: switching off ends the keys that sound.
    c.selectLetter(6);
    c.toggleAudition(&out);
    EXPECT_FALSE(c.auditionOn());
    EXPECT_EQ(out.events, (std::vector<Ev>{{144, 60, 100}, {144, 64, 100}, {144, 67, 100},
                              {128, 60, 0}, {128, 64, 0}, {128, 67, 0}}));
}

TEST(ChordChoice, AuditionOfSeventhAndContinue)
{
    RecordingMidiOut out;
    ChordChoice c;
    c.display(134, 0);  // Dm7
    c.toggleAudition(&out);
    EXPECT_EQ(out.events, (std::vector<Ev>{{144, 62, 100}, {144, 65, 100}, {144, 69, 100}, {144, 72, 100}}));
    c.stopAudition();
    EXPECT_EQ(out.events.size(), 8u);
    // A second stop sends nothing, since no key is held any more.
    c.stopAudition();  // nothing sounds any more
    EXPECT_EQ(out.events.size(), 8u);

    out.events.clear();
    c.continuePrevious();
    c.toggleAudition(&out);
    // A continue beat has no tones, so the audition turns on and off without sending any event.
    EXPECT_TRUE(out.events.empty());
    EXPECT_TRUE(c.auditionOn());
    c.toggleAudition(&out);
    EXPECT_TRUE(out.events.empty());
    EXPECT_FALSE(c.auditionOn());
}

} // namespace
} // namespace jy
