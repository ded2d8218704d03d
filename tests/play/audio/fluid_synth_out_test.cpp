/*
 * Tests the SoundFont search and FluidSynthOut, which wraps a FluidSynth synthesiser. The search
 * tries the JIANYUN_SOUNDFONT environment variable first, then the candidate paths in order, and
 * skips files that are missing or not SoundFonts. The other tests read channel state back through
 * fluidSynth() and the raw FluidSynth API. They check that valid channel messages arrive, that
 * malformed or system messages and muted output change nothing, and that notes last until released
 * or until silence().
 */
#include "play/audio/fluid_synth_out.h"
#include "script_target.h"

#include <QFile>
#include <QTemporaryDir>

#include <fluidsynth.h>
#include <gtest/gtest.h>

namespace jy {
namespace {

using test::timGm;

class SoundFontSearch : public ::testing::Test {
protected:
    void SetUp() override { qunsetenv("JIANYUN_SOUNDFONT"); }
    void TearDown() override { qunsetenv("JIANYUN_SOUNDFONT"); }
    // Holds the missing and fake SoundFont paths for the cases below. It is removed when each test
    // ends.
    QTemporaryDir dir;
};

TEST_F(SoundFontSearch, EnvironmentFirstThenCandidatesInOrder)
{
    const QString tim = timGm();
    const QString missing = dir.filePath("missing.sf2");
    const QString notSoundFont = dir.filePath("text.sf2");
    {
        QFile f(notSoundFont);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF but not really a SoundFont");
    }
    struct Case {
        const char* name;
        QString env;
        std::vector<QString> candidates;
        QString expected;
    };
    // An empty expected path means no usable SoundFont was found. The last case also checks that
    // an empty candidate list is allowed.
    const Case cases[] = {
        {"environment wins", tim, {missing}, tim},
        {"environment missing", missing, {missing, tim}, tim},
        {"environment not a SoundFont", notSoundFont, {notSoundFont, tim}, tim},
        {"nothing anywhere", missing, {missing, notSoundFont}, {}},
        {"no environment, no candidates", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty env string stands for the variable being unset, not set to an empty value.
        if (c.env.isEmpty())
            qunsetenv("JIANYUN_SOUNDFONT");
        else
            qputenv("JIANYUN_SOUNDFONT", c.env.toLocal8Bit());
        EXPECT_EQ(findSoundFont(c.candidates), c.expected);
        // The constructor must reach the same choice as findSoundFont for the same candidates and
        // environment.
        const FluidSynthOut synth(c.candidates);
        EXPECT_EQ(synth.soundFontPath(), c.expected);
        EXPECT_EQ(synth.hasSoundFont(), !c.expected.isEmpty());
    }
}

TEST(FluidSynthOut, ChannelMessagesReachTheSynthesiser)
{
    qunsetenv("JIANYUN_SOUNDFONT");
    FluidSynthOut out({timGm()});
    fluid_synth_t* synth = out.fluidSynth();
    // These helpers read state straight from FluidSynth, so the checks see what the synthesiser
    // holds rather than anything FluidSynthOut keeps itself.
    auto program = [&](int channel) {
        int font = 0, bank = 0, preset = 0;
        fluid_synth_get_program(synth, channel, &font, &bank, &preset);
        return preset;
    };
    auto cc = [&](int channel, int control) {
        int value = -1;
        fluid_synth_get_cc(synth, channel, control, &value);
        return value;
    };
    auto bend = [&](int channel) {
        int value = -1;
        fluid_synth_get_pitch_bend(synth, channel, &value);
        return value;
    };

    out.shortMessage(0xC2, 40, 0);
    EXPECT_EQ(program(2), 40);
    EXPECT_EQ(program(0), 0);
    out.shortMessage(0xB1, 7, 55);
    EXPECT_EQ(cc(1, 7), 55);
    out.shortMessage(0xE3, 0x01, 0x50);
    // Pitch bend joins two 7-bit data bytes, least significant first: 0x50 << 7 | 0x01 = 10241.
    EXPECT_EQ(bend(3), (0x50 << 7) | 0x01);

    // Malformed or system messages change nothing.
    out.shortMessage(0xC2, 200, 0);
    out.shortMessage(0xB1, 7, 130);
    out.shortMessage(0x42, 7, 1);
    out.shortMessage(0xF0, 1, 2);
    EXPECT_EQ(program(2), 40);
    EXPECT_EQ(cc(1, 7), 55);

    // Muted, nothing goes through.
    out.setMuted(true);
    out.shortMessage(0xC2, 41, 0);
    EXPECT_EQ(program(2), 40);
    out.setMuted(false);
    out.shortMessage(0xC2, 41, 0);
    EXPECT_EQ(program(2), 41);
}

TEST(FluidSynthOut, NotesSoundUntilReleasedOrSilenced)
{
    qunsetenv("JIANYUN_SOUNDFONT");
    FluidSynthOut out({timGm()});
    std::vector<float> l(4800), r(4800);
    out.shortMessage(0xC0, 19, 0); // organ: sustains while held
    out.shortMessage(0x90, 60, 100);
    out.render(l.data(), r.data(), 4800);
    EXPECT_GT(out.activeVoiceCount(), 0);
    out.silence();
    // A short render after silence() gives the synthesiser a chance to free the cut voices before
    // they are counted.
    out.render(l.data(), r.data(), 64);
    EXPECT_EQ(out.activeVoiceCount(), 0);

    // Note On with velocity 0 is a Note Off.
    out.shortMessage(0x90, 62, 100);
    out.render(l.data(), r.data(), 4800);
    ASSERT_GT(out.activeVoiceCount(), 0);
    out.shortMessage(0x90, 62, 0);
    // The release tail fades over several blocks, so rendering continues for up to 40 blocks of
    // 4800 frames, stopping as soon as no voice is left.
    for (int i = 0; i < 40 && out.activeVoiceCount() > 0; ++i)
        out.render(l.data(), r.data(), 4800);
    EXPECT_EQ(out.activeVoiceCount(), 0);
}

} // namespace
} // namespace jy
