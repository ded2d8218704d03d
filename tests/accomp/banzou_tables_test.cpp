/*
 * Checks the accompaniment tables returned by banzouTables(). These are the chord voicings indexed
 * by slot and chord code, the harmony and drum rhythm patterns read as (slot or key, ticks) steps
 * per voice, and the pattern and instrument name lists. The helpers walk a voice the way a player
 * would, stopping at the first zero-length step after the first. The tests compare those walks
 * with expected steps, tick totals and empty cells. Further tests check that indices outside the
 * tables read as 0 or as an empty name, that the tables are built once, and that first use from
 * several threads sees one table.
 */
#include "accomp/banzou_tables.h"
#include "accomp/chord_code.h"

#include "support/song_builder.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace jy {
namespace {

// Short name for the shared table object that every test reads.
const BanzouTables& T() { return banzouTables(); }

// The 28 chords with a natural root.
std::vector<int> baseCodes()
{
    // Chord codes here are letter × 32 + quality, with letters 1..7 and qualities 0, 2, 4, 6. That
    // gives 28 codes from 32 to 230; letter 3 with quality 0 is 96, the C chord in the cases
    // below.
    std::vector<int> codes;
    for (int letter = 1; letter <= 7; ++letter)
        for (int quality : {0, 2, 4, 6})
            codes.push_back(letter * 32 + quality);
    return codes;
}

// ---- ChordVoicing ----

TEST(ChordVoicing, SpotChecks)
{
    // Each case reads one slot of one chord. Adding 16 to a code raises the root and adding 8
    // lowers it, so 112 is C raised and 104 is C lowered.
    const struct {
        int slot;
        int code;
        int note;
    } cases[] = {
        {5, 96, 60}, {7, 112, 49}, {7, 104, 47}, {0, 212, 1},
        {1, 96, 76}, {8, 96, 43}, {3, 98, 70}, {5, 100, 55}, {6, 100, 51},
        {6, 134, 50}, {7, 134, 50}, {8, 134, 45},  // Dm7: D3 twice
        {7, 160, 40}, {8, 160, 47}, {4, 194, 63}, {1, 226, 77}, {4, 230, 65},
        {2, 32, 73}, {3, 34, 67}, {1, 64, 78}, {6, 68, 50}, {8, 70, 54},
        {1, 112, 77}, {8, 112, 44}, {1, 104, 75},   // C raised and lowered
        {0, 112, 1}, {0, 104, 1},                   // the rest slot is not moved
        {1, 80, 79}, {7, 80, 48},                   // #B (B raised)
        {4, 200, 64}, {7, 200, 40},                 // bF (F lowered)
        {7, 168, 39}, {8, 168, 46},                 // bE
    };
    for (const auto& c : cases)
        EXPECT_EQ(T().ChordVoicing(c.slot, c.code), c.note) << "slot " << c.slot << " code " << c.code;
}

TEST(ChordVoicing, DefinedExactlyForBaseChordsAndTheirSharpAndFlat)
{
    // Every base code plus its +16 and +8 forms makes 28 × 3 = 84 codes; the size check confirms
    // that no two of them coincide.
    std::set<int> defined;
    for (int code : baseCodes()) {
        defined.insert(code);
        defined.insert(code + 16);
        defined.insert(code + 8);
    }
    ASSERT_EQ(defined.size(), 84u);
    for (int code = 0; code < kChordCodeCount; ++code) {
        const bool isDefined = defined.count(code) != 0;
        // Slot 0 reads 1 for a defined chord and 0 otherwise, so it marks which codes have a
        // voicing.
        EXPECT_EQ(T().ChordVoicing(0, code), isDefined ? 1 : 0) << code;
        for (int slot = 1; slot <= 8; ++slot) {
            if (isDefined) {
                // Slots 1..8 of a defined chord hold a note above 1. Every slot from 9 up, and
                // every slot of an undefined code, reads 0.
                EXPECT_GT(T().ChordVoicing(slot, code), 1) << "slot " << slot << " code " << code;
            } else {
                EXPECT_EQ(T().ChordVoicing(slot, code), 0) << "slot " << slot << " code " << code;
            }
        }
        for (int slot = 9; slot < kVoicingSlotCount; ++slot)
            EXPECT_EQ(T().ChordVoicing(slot, code), 0) << "slot " << slot << " code " << code;
    }
}

// The voicing of every defined chord holds the tones its code names.
TEST(ChordVoicing, SlotsHoldTheChordsOwnTones)
{
    for (int base : baseCodes()) {
        for (int code : {base, base + 16, base + 8}) {
            SCOPED_TRACE(testing::Message() << "code " << code << " " << getHexianName(static_cast<std::uint8_t>(code)).toStdString());
            const auto c = static_cast<std::uint8_t>(code);
            std::set<int> tones;
            // Tones of 1 or less are skipped. Notes are compared modulo 12, so only the pitch
            // class counts, not the octave.
            for (int tone = 1; tone <= 4; ++tone) {
                const int note = getHexianYinGao(c, tone);
                if (note > 1)
                    tones.insert(note % 12);
            }
            std::set<int> upper;
            for (int slot = 1; slot <= 8; ++slot) {
                const int note = T().ChordVoicing(slot, code);
                EXPECT_EQ(tones.count(note % 12), 1u) << "slot " << slot << " note " << note;
                if (slot <= 6)
                    upper.insert(note % 12);
            }
            // Upper part highest first, the third and any seventh in it.
            for (int slot = 1; slot < 6; ++slot)
                EXPECT_GT(T().ChordVoicing(slot, code), T().ChordVoicing(slot + 1, code)) << "slot " << slot;
            // The upper part, slots 1..6, must contain tone 2, and also tone 4 when the code has
            // the chord::kSeventh bit.
            EXPECT_EQ(upper.count(getHexianYinGao(c, 2) % 12), 1u);
            if (c & chord::kSeventh) {
                EXPECT_EQ(upper.count(getHexianYinGao(c, 4) % 12), 1u);
            }
            // Bass: root, then fifth.
            const int bassRoot = T().ChordVoicing(kVoicingBassRoot, code);
            const int bassFifth = T().ChordVoicing(kVoicingBassFifth, code);
            EXPECT_EQ(bassRoot % 12, getHexianYinGao(c, 1) % 12);
            EXPECT_EQ(bassFifth % 12, getHexianYinGao(c, 3) % 12);
            const int letter = chord::letter(c);
            // Letters 3 and 4 are C and D, whose bass fifth sits below the root; for every other
            // letter, and for their raised and lowered forms, the fifth sits above.
            const bool fifthBelow = letter == 3 || letter == 4;  // C, D
            EXPECT_EQ(bassFifth < bassRoot, fifthBelow);
            // Only the natural roots are held to notes 40..50, since raising or lowering may move
            // the root one step outside, to 39 or 51.
            if (code == base) {
                EXPECT_GE(bassRoot, 40);
                EXPECT_LE(bassRoot, 50);
            }
        }
    }
}

TEST(ChordVoicing, SharpAndFlatMoveEverySlotBySemitone)
{
    for (int base : baseCodes()) {
        for (int slot = 1; slot <= 8; ++slot) {
            // Slot 7 of code 112 reads 49 and of code 104 reads 47, so this test requires C's own
            // slot 7 to be 48.
            EXPECT_EQ(T().ChordVoicing(slot, base + 16), T().ChordVoicing(slot, base) + 1) << base << "/" << slot;
            EXPECT_EQ(T().ChordVoicing(slot, base + 8), T().ChordVoicing(slot, base) - 1) << base << "/" << slot;
        }
    }
}

// ---- Pattern helpers ----

struct PatternStep {
    // A slot in the chord voicing for harmony patterns, or a drum key for drum patterns; slot 0 is
    // the rest slot.
    int first;  // slot or key
    int ticks;
    bool operator==(const PatternStep&) const = default;
};

using Reader = std::int16_t (BanzouTables::*)(int, int, int, int) const;

// A voice's steps as a player walks them: the first step always, then up to
// the first step of length 0.
std::vector<PatternStep> voiceSteps(Reader read, int pattern, int voice)
{
    std::vector<PatternStep> steps;
    for (int s = 0; s < kJieZouStepCount; ++s) {
        // Every read passes the field selector, step, voice and pattern, in that order.
        const int first = (T().*read)(kJieZouSlot, s, voice, pattern);
        const int ticks = (T().*read)(kJieZouTicks, s, voice, pattern);
        // A zero-length step after the first ends the voice. A zero-length first step is kept,
        // since pattern 9 begins with one.
        if (s > 0 && ticks == 0)
            break;
        // Step 0 counts as absent only when its slot and ticks are both 0 and step 1 has no length
        // either. For example, pattern 9 voice 0 reads (0, 0) then (6, 384), so it keeps two steps
        // totalling 384.
        if (s == 0 && ticks == 0 && first == 0 && (T().*read)(kJieZouTicks, 1, voice, pattern) == 0)
            break;  // no steps at all
        steps.push_back({first, ticks});
    }
    return steps;
}

int tickSum(const std::vector<PatternStep>& steps)
{
    int sum = 0;
    for (const auto& s : steps)
        sum += s.ticks;
    return sum;
}

// Tick at which each step starts.
std::vector<int> startTicks(const std::vector<PatternStep>& steps)
{
    // A running sum taken before each step: lengths 48, 48, 48 give starts 0, 48, 96.
    std::vector<int> at;
    int t = 0;
    for (const auto& s : steps) {
        at.push_back(t);
        t += s.ticks;
    }
    return at;
}

// Every cell after a voice's end, every unused voice and pattern holds 0.
void expectNothingBeyondVoices(Reader read, int patternCount)
{
    for (int p = 0; p < patternCount; ++p) {
        for (int v = 0; v < kJieZouVoiceCount; ++v) {
            const auto steps = voiceSteps(read, p, v);
            ASSERT_LE(steps.size(), 50u) << p << "/" << v;
            // Cells from the end of the walk up to kJieZouStepCount must hold 0 in both fields, so
            // no data is left after the terminating step.
            for (int s = static_cast<int>(steps.size()); s < kJieZouStepCount; ++s) {
                EXPECT_EQ((T().*read)(kJieZouSlot, s, v, p), 0) << "pattern " << p << " voice " << v << " step " << s;
                EXPECT_EQ((T().*read)(kJieZouTicks, s, v, p), 0) << "pattern " << p << " voice " << v << " step " << s;
            }
        }
    }
}

// ---- HeshengJieZou ----

std::vector<PatternStep> hesheng(int pattern, int voice)
{
    return voiceSteps(&BanzouTables::HeshengJieZou, pattern, voice);
}

TEST(HeshengJieZou, VoicesStepCountsAndLengths)
{
    // Lengths are in ticks, with 384 for a 4/4 measure and 48 for each eighth. Pattern 9's voices
    // grow by 12 ticks each (396, 408, …) because of their leading step, and pattern 10 runs to
    // 432.
    const struct {
        int pattern;
        int voice;
        std::size_t steps;
        int ticks;
    } cases[] = {
        {2, 0, 8, 384}, {2, 1, 1, 192},
        {3, 0, 8, 384}, {3, 1, 8, 384}, {3, 2, 8, 384}, {3, 3, 4, 384},
        {4, 0, 8, 384}, {4, 1, 1, 192},
        {5, 0, 8, 384}, {5, 1, 8, 384}, {5, 2, 2, 384},
        {6, 0, 9, 384}, {6, 1, 9, 384}, {6, 2, 9, 384}, {6, 3, 3, 384},
        {7, 0, 8, 384}, {7, 1, 9, 384}, {7, 2, 9, 384}, {7, 3, 3, 384},
        {8, 0, 1, 384}, {8, 1, 1, 384}, {8, 2, 1, 384}, {8, 3, 1, 384},
        {9, 0, 2, 384}, {9, 1, 2, 396}, {9, 2, 2, 408}, {9, 3, 2, 420}, {9, 4, 2, 432}, {9, 5, 2, 444},
        {10, 0, 17, 432}, {10, 1, 17, 432}, {10, 2, 17, 432}, {10, 3, 8, 384},
    };
    // Collects the listed voices, so the loop below can require every other voice of every pattern
    // to be empty.
    std::set<std::pair<int, int>> listed;
    for (const auto& c : cases) {
        const auto steps = hesheng(c.pattern, c.voice);
        EXPECT_EQ(steps.size(), c.steps) << c.pattern << "/" << c.voice;
        EXPECT_EQ(tickSum(steps), c.ticks) << c.pattern << "/" << c.voice;
        listed.insert({c.pattern, c.voice});
    }
    // No other voice of any pattern has steps.
    for (int p = 0; p < kHeshengPatternCount; ++p)
        for (int v = 0; v < kJieZouVoiceCount; ++v)
            if (!listed.count({p, v})) {
                EXPECT_TRUE(hesheng(p, v).empty()) << p << "/" << v;
            }
    expectNothingBeyondVoices(&BanzouTables::HeshengJieZou, kHeshengPatternCount);
}

TEST(HeshengJieZou, Steps)
{
    using S = std::vector<PatternStep>;
    EXPECT_EQ(hesheng(2, 0), (S{{0, 48}, {3, 48}, {2, 48}, {3, 48}, {1, 48}, {3, 48}, {2, 48}, {3, 48}}));
    EXPECT_EQ(hesheng(2, 1), (S{{5, 192}}));
    EXPECT_EQ(hesheng(3, 3), (S{{6, 96}, {5, 96}, {6, 96}, {5, 96}}));
    EXPECT_EQ(hesheng(4, 0), (S{{0, 48}, {3, 48}, {2, 48}, {1, 48}, {2, 48}, {3, 48}, {1, 48}, {3, 48}}));
    EXPECT_EQ(hesheng(5, 1), (S{{0, 48}, {0, 48}, {2, 48}, {0, 48}, {0, 48}, {0, 48}, {2, 48}, {0, 48}}));
    EXPECT_EQ(hesheng(5, 2), (S{{5, 192}, {4, 192}}));
    EXPECT_EQ(hesheng(6, 0), (S{{0, 48}, {1, 24}, {1, 24}, {1, 48}, {1, 48}, {0, 48}, {1, 48}, {0, 48}, {1, 48}}));
    EXPECT_EQ(hesheng(6, 3), (S{{7, 192}, {7, 96}, {8, 96}}));
    EXPECT_EQ(hesheng(7, 1), (S{{0, 48}, {0, 12}, {2, 36}, {2, 48}, {2, 48}, {0, 48}, {2, 48}, {0, 48}, {2, 48}}));
    EXPECT_EQ(hesheng(10, 3), (S{{7, 48}, {8, 48}, {7, 48}, {8, 48}, {7, 48}, {8, 48}, {7, 48}, {8, 48}}));
    // Pattern 8: a whole-note block chord of slots 1..4.
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(hesheng(8, v), (S{{4 - v, 384}})) << v;
    // Pattern 9 starts with a step of length 0.
    EXPECT_EQ(T().HeshengJieZou(kJieZouSlot, 0, 0, 9), 0);
    EXPECT_EQ(T().HeshengJieZou(kJieZouTicks, 0, 0, 9), 0);
    EXPECT_EQ(T().HeshengJieZou(kJieZouSlot, 1, 0, 9), 6);
    EXPECT_EQ(T().HeshengJieZou(kJieZouTicks, 1, 0, 9), 384);
}

TEST(HeshengJieZou, RolledChords)
{
    // Pattern 9 rolls upwards, slot 6 to slot 1, one voice every 12 ticks.
    for (int v = 0; v < 6; ++v) {
        // Voice v's second step starts at 12·v, after a leading step of that length, so voice 5
        // plays slot 1 at tick 60.
        const auto steps = hesheng(9, v);
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[1].first, 6 - v);
        EXPECT_EQ(startTicks(steps)[1], 12 * v);
    }
    // Pattern 7 rolls the first chord downwards: slot 1 at 48, 2 at 60, 3 at 72.
    for (int v = 0; v < 3; ++v) {
        const auto steps = hesheng(7, v);
        const auto at = startTicks(steps);
        std::size_t first = 0;
        // Skips the leading slot-0 steps. For voice 1, (0, 48) and (0, 12) end at tick 60, where
        // slot 2 starts.
        while (first < steps.size() && steps[first].first == 0)
            ++first;
        ASSERT_LT(first, steps.size());
        EXPECT_EQ(steps[first].first, v + 1);
        EXPECT_EQ(at[first], 48 + 12 * v);
    }
}

TEST(HeshengJieZou, Pattern10VoicesShareOneRhythm)
{
    const auto v0 = hesheng(10, 0);
    EXPECT_EQ(tickSum(v0), 432);
    // Step 11 of voice 0 plays slot 1, and the last step is a 24-tick rest. Voices 1 and 2 repeat
    // the same rhythm with slot 1 replaced by slots 2 and 3.
    EXPECT_EQ(v0[11], (PatternStep{1, 48}));
    EXPECT_EQ(v0.back(), (PatternStep{0, 24}));
    for (int v : {1, 2}) {
        const auto steps = hesheng(10, v);
        ASSERT_EQ(steps.size(), v0.size());
        for (std::size_t s = 0; s < v0.size(); ++s) {
            EXPECT_EQ(steps[s].ticks, v0[s].ticks);
            EXPECT_EQ(steps[s].first, v0[s].first == 1 ? v + 1 : v0[s].first) << v << "/" << s;
        }
    }
}

TEST(HeshengJieZou, SlotsStayWithinTheVoicing)
{
    for (int p = 0; p < kHeshengPatternCount; ++p)
        for (int v = 0; v < kJieZouVoiceCount; ++v)
            for (const auto& s : hesheng(p, v)) {
                // Every slot a harmony pattern names must be one that ChordVoicing has, from the
                // rest slot 0 up to kVoicingBassFifth.
                EXPECT_GE(s.first, 0);
                EXPECT_LE(s.first, kVoicingBassFifth);
            }
}

TEST(HeshengJieZouNames, Names)
{
    const char* names[] = {"继续前一节奏", "停止和弦", "分解和弦", "节奏1", "分解和弦2", "分解和弦3",
        "伦巴", "伦巴1", "结束1", "结束2", "节奏2"};
    // Harmony pattern names fill indices 0..10; the rest of the list up to kPatternNameCount is
    // empty.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(T().HeshengJieZouNames(i), QString::fromUtf8(names[i])) << i;
    for (int i = 11; i < kPatternNameCount; ++i)
        EXPECT_TRUE(T().HeshengJieZouNames(i).isEmpty()) << i;
}

// ---- DaJiJieZou ----

std::vector<PatternStep> daji(int pattern, int voice)
{
    return voiceSteps(&BanzouTables::DaJiJieZou, pattern, voice);
}

TEST(DaJiJieZou, PatternLengths)
{
    // Patterns 2..37 have voice 0; patterns 3 and 16 also voice 1. The 3/4
    // patterns 14..16 last 288 ticks, all others 384.
    for (int p = 0; p < kDaJiPatternCount; ++p) {
        for (int v = 0; v < kJieZouVoiceCount; ++v) {
            const auto steps = daji(p, v);
            // Only voice 0 of patterns 2..37 and voice 1 of patterns 3 and 16 carry steps.
            const bool used = (v == 0 && p >= 2 && p <= 37) || (v == 1 && (p == 3 || p == 16));
            if (!used) {
                EXPECT_TRUE(steps.empty()) << p << "/" << v;
                continue;
            }
            // 288 = 384 × 3/4, which is six 48-tick eighths.
            EXPECT_EQ(tickSum(steps), p >= 14 && p <= 16 ? 288 : 384) << p << "/" << v;
        }
    }
    expectNothingBeyondVoices(&BanzouTables::DaJiJieZou, kDaJiPatternCount);
}

TEST(DaJiJieZou, Steps)
{
    using S = std::vector<PatternStep>;
    EXPECT_EQ(daji(2, 0), (S{{36, 48}, {69, 48}, {38, 48}, {69, 48}, {36, 48}, {69, 48}, {38, 48}, {69, 48}}));
    EXPECT_EQ(daji(3, 1), (S{{0, 48}, {0, 48}, {36, 48}, {0, 48}, {0, 48}, {0, 48}, {36, 48}, {0, 48}}));
    EXPECT_EQ(daji(4, 0), (S{{36, 48}, {38, 48}, {36, 48}, {38, 48}, {36, 48}, {38, 48}, {36, 48}, {38, 48}}));
    EXPECT_EQ(daji(14, 0), (S{{36, 96}, {38, 96}, {38, 96}}));
    EXPECT_EQ(daji(15, 0), (S{{36, 96}, {38, 96}, {69, 48}, {38, 48}}));
    EXPECT_EQ(daji(16, 1), (S{{0, 96}, {69, 96}, {69, 96}}));
    EXPECT_EQ(daji(34, 0), (S{{36, 96}, {36, 96}, {36, 96}, {38, 48}, {38, 24}, {38, 24}}));
    EXPECT_EQ(daji(35, 0), (S{{36, 96}, {36, 96}, {36, 96}, {38, 24}, {38, 24}, {38, 24}, {38, 24}}));
    EXPECT_EQ(daji(37, 0), (S{{36, 48}, {38, 24}, {38, 24}, {38, 48}, {38, 48}, {36, 48}, {38, 48}, {36, 48}, {38, 48}}));

    // Spot checks by step index in voice 0, mostly the 24- and 72-tick steps that leave the plain
    // eighth grid.
    const struct {
        int pattern;
        std::size_t step;
        int key;
        int ticks;
    } cells[] = {
        {5, 0, 36, 24}, {5, 4, 38, 24}, {5, 15, 69, 24}, {9, 3, 69, 24}, {10, 3, 36, 24},
        {12, 1, 69, 24}, {13, 10, 38, 24}, {21, 5, 36, 24}, {21, 6, 36, 48}, {24, 10, 38, 24},
        {27, 1, 36, 48}, {28, 2, 69, 48}, {29, 11, 38, 24}, {30, 7, 36, 24}, {33, 9, 38, 48},
        {36, 0, 36, 72}, {36, 9, 38, 48},
    };
    for (const auto& c : cells) {
        const auto steps = daji(c.pattern, 0);
        ASSERT_LT(c.step, steps.size()) << c.pattern;
        EXPECT_EQ(steps[c.step], (PatternStep{c.key, c.ticks})) << c.pattern << " step " << c.step;
    }
    // Step counts of the longer patterns.
    EXPECT_EQ(daji(5, 0).size(), 16u);
    EXPECT_EQ(daji(29, 0).size(), 12u);
    EXPECT_EQ(daji(36, 0).size(), 10u);
}

TEST(DaJiJieZou, VoicesSideBySide)
{
    // Pattern 3, step 2: snare on voice 0 and bass drum on voice 1, both at tick 96.
    const auto v0 = daji(3, 0);
    const auto v1 = daji(3, 1);
    EXPECT_EQ(v0[2].first, 38);
    EXPECT_EQ(v1[2].first, 36);
    // Steps 0 and 1 are 48 ticks each, so step 2 starts at tick 96 in both voices.
    EXPECT_EQ(startTicks(v0)[2], 96);
    EXPECT_EQ(startTicks(v1)[2], 96);
    // "中三2" is "中三1" with the crash cymbal for the snare.
    const auto a = daji(31, 0);
    const auto b = daji(32, 0);
    // Pattern 32 must match pattern 31 step for step, except that key 38 becomes 57 and the
    // lengths stay the same.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t s = 0; s < a.size(); ++s)
        EXPECT_EQ(b[s], (PatternStep{a[s].first == 38 ? 57 : a[s].first, a[s].ticks})) << s;
    // A 3/4 measure plays the first six eighths of "中三1".
    std::vector<int> firstSix;
    // Takes steps while they start before tick 288, the length of a 3/4 measure.
    for (std::size_t s = 0; s < a.size() && startTicks(a)[s] < 288; ++s)
        firstSix.push_back(a[s].first);
    EXPECT_EQ(firstSix, (std::vector<int>{36, 69, 38, 69, 38, 69}));
}

TEST(DaJiJieZou, KeysUsed)
{
    for (int p = 0; p < kDaJiPatternCount; ++p) {
        // Only voices 0 and 1 are checked, since the pattern-length test requires all other voices
        // to be empty. Key 57 is allowed only in pattern 32, and key 0 only in voice 1, where it
        // is a rest.
        for (int v = 0; v < 2; ++v) {
            for (const auto& s : daji(p, v)) {
                EXPECT_TRUE(s.first == 36 || s.first == 38 || s.first == 69 || (s.first == 57 && p == 32)
                    || (s.first == 0 && v == 1))
                    << p << "/" << v << " key " << s.first;
            }
        }
    }
}

TEST(DaJiJieZouNames, Names)
{
    const struct {
        int i;
        const char* name;
    } cases[] = {
        {0, "继续前一节奏"}, {1, "停止"}, {2, "快速1"}, {5, "快速4"}, {6, "快四1"}, {13, "快四8"},
        {14, "快三1"}, {16, "快三3"}, {17, "中四1"}, {26, "中四10"}, {30, "中四14"}, {31, "中三1"},
        {33, "中三3"}, {34, "探戈1"}, {36, "探戈3"}, {37, "伦巴"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T().DaJiJieZouNames(c.i), QString::fromUtf8(c.name)) << c.i;
    for (int i = 0; i < 38; ++i)
        EXPECT_FALSE(T().DaJiJieZouNames(i).isEmpty()) << i;
    for (int i = 38; i < kPatternNameCount; ++i)
        EXPECT_TRUE(T().DaJiJieZouNames(i).isEmpty()) << i;
}

// ---- YueqiNames ----

TEST(YueqiNames, Names)
{
    const struct {
        int i;
        const char* name;
    } cases[] = {
        {0, "1 钢琴(壮丽的)"}, {7, "8 古钢琴2 "}, {8, "9 钟琴"}, {14, "15 钟琴"},
        {23, "24 手风琴 (探戈舞的)"}, {36, "37 电贝司(敲击的)1"}, {40, "41 小提琴"},
        {53, "54 哆 (人声)"}, {65, "66 Alto萨克斯"}, {88, "89 合成器(PD1)(歌唱新年)"},
        {110, "111 小提琴"}, {119, "120 钹 (轮击)"}, {127, "128 射击声"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T().YueqiNames(c.i), QString::fromUtf8(c.name)) << c.i;
    EXPECT_TRUE(T().YueqiNames(128).isEmpty());
}

TEST(YueqiNames, NumberedFromOneInProgramOrder)
{
    // Each of the 128 names starts with its 1-based number and one space, followed by text that
    // does not start with a space. Index 7 reads "8 古钢琴2 " and is the only name with a trailing
    // space.
    for (int i = 0; i < 128; ++i) {
        const QString& name = T().YueqiNames(i);
        const QString prefix = QString::number(i + 1) + u' ';
        EXPECT_TRUE(name.startsWith(prefix)) << i;
        EXPECT_GT(name.size(), prefix.size()) << i;
        EXPECT_NE(name.at(prefix.size()), u' ') << i;
        // Only entry 7 ends with a space.
        EXPECT_EQ(name.endsWith(u' '), i == 7) << i;
    }
}

// ---- Indices outside the tables ----

TEST(BanzouTables, IndicesOutsideTheTablesReadAsEmpty)
{
    // Reads with slots, codes, patterns, steps, voices or field selectors outside the tables
    // return 0 or an empty name instead of failing.
    EXPECT_EQ(T().ChordVoicing(-1, 96), 0);
    EXPECT_EQ(T().ChordVoicing(kVoicingSlotCount, 96), 0);
    EXPECT_EQ(T().ChordVoicing(1, -1), 0);
    EXPECT_EQ(T().ChordVoicing(1, kChordCodeCount), 0);
    // Pattern numbers come from the attribute byte, 0..255.
    for (int pattern : {kHeshengPatternCount, 200, 255, -1})
        for (int step = 0; step < kJieZouStepCount; ++step)
            EXPECT_EQ(T().HeshengJieZou(kJieZouTicks, step, 0, pattern), 0) << pattern;
    for (int pattern : {kDaJiPatternCount, 200, 255, -1})
        for (int step = 0; step < kJieZouStepCount; ++step)
            EXPECT_EQ(T().DaJiJieZou(kJieZouTicks, step, 0, pattern), 0) << pattern;
    EXPECT_EQ(T().HeshengJieZou(kJieZouTicks, kJieZouStepCount, 0, 2), 0);
    EXPECT_EQ(T().HeshengJieZou(kJieZouTicks, 0, kJieZouVoiceCount, 2), 0);
    // Field selectors 2 and -1 both read 0.
    EXPECT_EQ(T().HeshengJieZou(2, 0, 0, 2), 0);
    EXPECT_EQ(T().DaJiJieZou(-1, 0, 0, 2), 0);
    EXPECT_TRUE(T().HeshengJieZouNames(kPatternNameCount).isEmpty());
    EXPECT_TRUE(T().DaJiJieZouNames(-1).isEmpty());
    EXPECT_TRUE(T().YueqiNames(255).isEmpty());
}

TEST(BanzouTables, BuiltOnce)
{
    // Calling init_banzou() again must not rebuild the tables: banzouTables() keeps the same
    // address and the same contents.
    init_banzou();
    const BanzouTables* first = &banzouTables();
    init_banzou();
    EXPECT_EQ(&banzouTables(), first);
    EXPECT_EQ(first->ChordVoicing(5, 96), 60);
}

// The play thread and the window may both be first to read the tables.
TEST(BanzouTables, FirstUseFromSeveralThreads)
{
    // Each thread writes only its own element of seen and notes, and join() makes those writes
    // visible before the checks.
    std::vector<const BanzouTables*> seen(4, nullptr);
    std::vector<int> notes(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            seen[i] = &banzouTables();
            // Slot 7 of code 112 is 49 and the first key of drum pattern 37 is 36, so every thread
            // should get 85.
            notes[i] = seen[i]->ChordVoicing(7, 112) + seen[i]->DaJiJieZou(kJieZouKey, 0, 0, 37);
        });
    }
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(notes[i], 49 + 36);
    }
}

} // namespace
} // namespace jy
