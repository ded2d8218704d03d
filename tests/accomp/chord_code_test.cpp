#include "accomp/chord_code.h"

#include "model/song.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace jy {
namespace {

TEST(ChordCode, Names)
{
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {96, "C"}, {102, "Cm7"}, {112, "#C"}, {72, "bB"}, {212, "#Fm"}, {226, "G7"}, {1, "."},
        {70, "Bm7"}, {168, "bE"}, {32, "A"}, {38, "Am7"}, {136, "bD"}, {246, "#Gm7"}, {232, "bG"},
        {97, "C"},  // bit 0 has no meaning
    };
    for (const auto& c : cases)
        EXPECT_EQ(getHexianName(static_cast<std::uint8_t>(c.code)), QString::fromUtf8(c.name)) << c.code;
}

TEST(ChordCode, ChordTones)
{
    const struct {
        int code;
        std::array<int, 4> tones;  // root, third, fifth, seventh
    } cases[] = {
        {134, {62, 65, 69, 72}},  // Dm7
        {112, {61, 65, 68, 1}},   // #C: no seventh
        {96, {60, 64, 67, 1}},    // C
        {98, {60, 64, 67, 70}},   // C7
        {224, {55, 59, 62, 1}},   // G: the lowest root, below A
        {32, {57, 61, 64, 1}},    // A
        {36, {57, 60, 64, 1}},    // Am
        {192, {65, 69, 72, 1}},   // F: the highest root
        {104, {59, 63, 66, 1}},   // bC
        {70, {59, 62, 66, 69}},   // Bm7
        {1, {1, 1, 1, 1}},        // "continue": nothing sounds
        {0, {1, 1, 1, 1}},
        {31, {1, 1, 1, 1}},       // no letter
    };
    for (const auto& c : cases) {
        for (int tone = 1; tone <= 4; ++tone)
            EXPECT_EQ(getHexianYinGao(static_cast<std::uint8_t>(c.code), tone), c.tones[tone - 1])
                << "code " << c.code << " tone " << tone;
    }
    // Other tone numbers give the root.
    EXPECT_EQ(getHexianYinGao(134, 0), 62);
    EXPECT_EQ(getHexianYinGao(134, 5), 62);
    EXPECT_EQ(getHexianYinGao(134, -1), 62);
}

TEST(ChordCode, KeyPitchClassAndName)
{
    const struct {
        int key;
        int pitchClass;
        const char* name;
    } cases[] = {
        {3, 0, "C"}, {1, 9, "A"}, {2, 11, "B"}, {4, 2, "D"}, {5, 4, "E"}, {6, 5, "F"}, {7, 7, "G"},
        {0x16, 6, "#F"}, {0x27, 6, "bG"}, {0x22, 10, "bB"}, {0x13, 1, "#C"},
        {0x23, -1, "bC"},  // not reduced modulo 12
        {0x12, 12, "#B"},
        {0x33, 0, "C"},    // a sign code other than 1 and 2 means no sign
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getDiaoGao(c.key), c.pitchClass) << c.key;
        EXPECT_EQ(getDiaoName(c.key), QString::fromUtf8(c.name)) << c.key;
    }
    // Letters outside 1..7 count as C for the pitch.
    EXPECT_EQ(getDiaoGao(0), 0);
    EXPECT_EQ(getDiaoGao(8), 0);
    EXPECT_EQ(getDiaoGao(0x1F), 1);
}

TEST(ChordCode, TranspositionExamples)
{
    const struct {
        int code;
        int interval;
        bool sharps;
        int result;
    } cases[] = {
        // C to bB: interval 10, flats.
        {96, 10, false, 72}, {36, 10, false, 228}, {160, 10, false, 128},
        // C to #F: interval 6, sharps.
        {96, 6, true, 208}, {192, 6, true, 64}, {226, 6, true, 114},
        // Interval 0 respells.
        {112, 0, false, 136}, {136, 0, true, 112}, {112, 0, true, 112},
        // Natural roots carry no accidental.
        {200, 0, false, 160},  // bF is E
        {80, 0, true, 96},     // #B is C
        {104, 0, true, 64},    // bC is B
        // Minor, seventh and bit 0 are carried over.
        {103, 2, true, 135}, {39, 1, false, 79},
        // Sharp and flat together cancel.
        {120, 0, true, 96},
    };
    for (const auto& c : cases)
        EXPECT_EQ(YiDiaoHexian(static_cast<std::uint8_t>(c.code), c.interval, c.sharps), c.result)
            << c.code << " by " << c.interval;
}

// Every chord with a letter, moved by every interval: the root's pitch moves
// by the interval, the quality is kept and the spelling follows the flag.
TEST(ChordCode, TranspositionMovesTheRootOnly)
{
    for (int code = 32; code < 256; ++code) {
        const auto c = static_cast<std::uint8_t>(code);
        if ((c & chord::kSharp) && (c & chord::kFlat))
            continue;
        const int root = getHexianYinGao(c, 1);
        for (int interval = 0; interval < 12; ++interval) {
            for (bool sharps : {true, false}) {
                const std::uint8_t t = YiDiaoHexian(c, interval, sharps);
                SCOPED_TRACE(testing::Message() << "code " << code << " interval " << interval << " sharps " << sharps);
                EXPECT_EQ(((getHexianYinGao(t, 1) - root - interval) % 12 + 24) % 12, 0);
                EXPECT_EQ(t & 7, c & 7);
                EXPECT_NE(chord::letter(t), 0);
                EXPECT_EQ(t & (sharps ? chord::kFlat : chord::kSharp), 0);
                if (t & (chord::kSharp | chord::kFlat)) {
                    // Only black keys are written with an accidental.
                    const int pc = getHexianYinGao(t, 1) % 12;
                    EXPECT_TRUE(pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10) << pc;
                }
            }
        }
    }
}

class ChordLineTransposition : public testing::Test {
protected:
    // A chord line of columns 0..EndCOL: the given note and attribute bytes.
    void setLine(const std::vector<std::pair<int, int>>& cells)
    {
        for (std::size_t c = 0; c < cells.size(); ++c)
            song.NoteGrid.setCell(0, static_cast<int>(c), static_cast<std::uint8_t>(cells[c].first),
                static_cast<std::uint8_t>(cells[c].second));
        song.GequInfo.EndCOL = static_cast<std::int16_t>(cells.size() - 1);
    }
    std::vector<int> notes(int count) const
    {
        std::vector<int> v;
        for (int c = 0; c < count; ++c)
            v.push_back(song.NoteGrid.note(0, c));
        return v;
    }
    std::vector<int> attrs(int count) const
    {
        std::vector<int> v;
        for (int c = 0; c < count; ++c)
            v.push_back(song.NoteGrid.attr(0, c));
        return v;
    }
    Song song;
};

TEST_F(ChordLineTransposition, MovesChordCodesOnly)
{
    // | C/2 . Am . | E . F7 30 | ... with EndCOL on the last bar line.
    setLine({{12, 0}, {96, 2}, {0, 0}, {1, 0}, {0, 0}, {36, 0}, {0, 0}, {1, 5}, {0, 0}, {12, 0},
        {160, 0}, {0, 0}, {1, 0}, {0, 0}, {194, 10}, {0, 0}, {30, 0}, {0, 0}, {12, 0}});
    const auto attrsBefore = attrs(19);
    YiDiaoHeshengBu(song, 3, 0x22);  // C to bB
    EXPECT_EQ(notes(19), (std::vector<int>{12, 72, 0, 1, 0, 228, 0, 1, 0, 12, 128, 0, 1, 0, 170, 0, 30, 0, 12}));
    EXPECT_EQ(attrs(19), attrsBefore);
}

TEST_F(ChordLineTransposition, KeyExamples)
{
    const struct {
        int oldKey;
        int newKey;
        std::vector<int> before;
        std::vector<int> after;
    } cases[] = {
        {3, 0x22, {96, 36, 160}, {72, 228, 128}},
        {3, 0x16, {96, 192, 226}, {208, 64, 114}},
        {0x13, 0x24, {112, 96, 144}, {136, 96, 168}},  // #C to bD: interval 0, respelled as flats
        {3, 4, {96, 226, 36}, {128, 34, 68}},          // C to D
        {0x22, 3, {72, 228}, {96, 36}},                // back from bB to C
        {0x27, 0x16, {232, 40}, {208, 240}},           // bG to #F
    };
    for (const auto& c : cases) {
        std::vector<std::pair<int, int>> line{{12, 0}};
        for (int code : c.before)
            line.push_back({code, 0});
        line.push_back({12, 0});
        setLine(line);
        YiDiaoHeshengBu(song, c.oldKey, c.newKey);
        std::vector<int> expected{12};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        expected.push_back(12);
        EXPECT_EQ(notes(static_cast<int>(expected.size())), expected) << c.oldKey << " -> " << c.newKey;
    }
}

TEST_F(ChordLineTransposition, ReachesEndColumnInclusive)
{
    setLine({{12, 0}, {96, 0}, {96, 0}});  // EndCOL 2
    song.NoteGrid.setNote(0, 3, 96);       // beyond EndCOL
    YiDiaoHeshengBu(song, 3, 4);
    EXPECT_EQ(notes(4), (std::vector<int>{12, 128, 128, 96}));
}

// EndCOL comes from song files unchecked; the walk stays on the chord line.
TEST_F(ChordLineTransposition, EndColumnBeyondTheGridTouchesNoOtherLine)
{
    song.GequInfo.EndCOL = 32767;
    song.NoteGrid.setNote(0, kMaxCol, 96);
    song.NoteGrid.setNote(1, 5, 96);
    song.NoteGrid.setNote(2, 0, 96);
    YiDiaoHeshengBu(song, 3, 4);
    EXPECT_EQ(song.NoteGrid.note(0, kMaxCol), 128);
    EXPECT_EQ(song.NoteGrid.note(1, 5), 96);
    EXPECT_EQ(song.NoteGrid.note(2, 0), 96);

    song.GequInfo.EndCOL = -5;
    YiDiaoHeshengBu(song, 3, 4);
    EXPECT_EQ(song.NoteGrid.note(0, kMaxCol), 128);
}

} // namespace
} // namespace jy
