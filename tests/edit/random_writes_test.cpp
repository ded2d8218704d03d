// Many seeded random edits, as a user could make them with every tool; after
// each one the measure layout must still hold, and a refused write must leave
// the song as it was.
#include "edit/layout_check.h"
#include "edit/measure_layout.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>
#include <random>

namespace jy {
namespace {

struct Edit {
    int line;
    int col;
    int tool;       // note byte code, or 102 for the slur
    int exponent;
    int dots;
    bool triplet;
};

std::string describe(const Edit& e)
{
    return "line " + std::to_string(e.line) + " col " + std::to_string(e.col) + " tool " + std::to_string(e.tool)
        + " exp " + std::to_string(e.exponent) + " dots " + std::to_string(e.dots) + (e.triplet ? " triplet" : "");
}

constexpr int kSlur = 102;
constexpr int kMelodyLines[] = {1, 2, 3, 5};
constexpr int kTools[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, kSlur};

Edit randomEdit(std::mt19937& rng, const Song& song)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Edit e{};
    e.line = kMelodyLines[pick(0, 3)];
    // Mostly inside the song, sometimes just past its end.
    e.col = pick(0, 30) == 0 ? song.GequInfo.EndCOL + pick(0, 3) : pick(0, song.GequInfo.EndCOL - 1);
    // Favour notes and rests, which reshape measures most.
    e.tool = pick(0, 2) == 0 ? kTools[pick(0, std::size(kTools) - 1)] : pick(1, 8);
    e.exponent = pick(0, 3);
    e.dots = e.tool >= 2 && e.tool <= 8 ? pick(-3, 3) : (e.tool == 13 || e.tool == 14 ? pick(-1, 1) : 0);
    e.triplet = e.tool >= 1 && e.tool <= 8 && pick(0, 4) == 0;
    return e;
}

// Applies an edit as the score window's click would.
Refusal apply(Song& song, const Edit& e)
{
    track& line = song.line(e.line);
    if (e.tool == kSlur) {
        if (e.col < song.GequInfo.EndCOL) {
            const std::uint8_t n = song.NoteGrid.note(e.line, e.col);
            if ((n & kCodeMask) >= kDegree1 && (n & kCodeMask) <= kDegree7)
                song.NoteGrid.setNote(e.line, e.col, static_cast<std::uint8_t>(n | kTieFlag));
        }
        return std::nullopt;
    }
    const std::uint8_t myin = static_cast<std::uint8_t>(e.tool + (e.triplet ? kTripletFlag : 0));
    return line.writeYin(e.col, myin, test::attrOf(e.exponent, e.dots));
}

void prepareSong(Song& song, int jiePai)
{
    song.GequInfo.JiePai = static_cast<std::int16_t>(jiePai);
    for (int l : {2, 3, 5})
        song.line(l).shuxing = kind::melody();
    song.line(4).shuxing = kind::lyrics();
    song.line(7).shuxing = kind::percussion();
    for (int m = 0; m < 4; ++m)
        ASSERT_FALSE(song.line(1).writeYin(song.GequInfo.EndCOL, 0, 0));
}

// Fills each measure of the melody lines with what only a damaged file holds:
// values down to one tick, odd dot times and triplet notes outside any group,
// adding up to the measure so that the song is still laid out right.
void fillWithOddValues(Song& song, std::mt19937& rng)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int length = measureTicks(song.GequInfo.JiePai);
    for (int line : kMelodyLines) {
        track& t = song.line(line);
        for (int open = 0; open + 1 < song.GequInfo.EndCOL; open = t.getXiaoJieEnd(open + 1) + 1) {
            const int last = t.getXiaoJieEnd(open + 1);
            std::vector<Cell> cells;
            for (;;) {
                cells.assign(1, Cell{kBarLine, 0});
                int sum = 0;
                while (sum < length) {
                    Cell c{static_cast<std::uint8_t>(pick(kRest, kDegree7)), static_cast<std::uint8_t>(pick(0, 7))};
                    if (pick(0, 5) == 0)
                        c.note |= kTripletFlag;
                    else if (pick(0, 5) == 0 && cells.size() > 1)
                        c = Cell{kDot, 0};
                    cells.push_back(c);
                    sum = 0;
                    for (int time : cellTimes(t, cells))
                        sum += time;
                }
                if (sum == length)
                    break;
            }
            ASSERT_FALSE(layoutMeasure(song, open, last, line, cells));
        }
    }
}

void runRandomEdits(int jiePai, unsigned seed, int edits, bool oddValues = false)
{
    Song song;
    prepareSong(song, jiePai);
    std::mt19937 rng(seed);
    if (oddValues) {
        fillWithOddValues(song, rng);
        ASSERT_EQ(findLayoutFault(song), std::nullopt) << "seed " << seed << ": a damaged song was laid out wrong";
    }
    const int width = measureSkeletonWidth(jiePai);
    for (int i = 0; i < edits; ++i) {
        const Edit e = randomEdit(rng, song);
        const NoteGridData before = song.NoteGrid;
        const int endBefore = song.GequInfo.EndCOL;
        const Refusal refusal = apply(song, e);
        const bool refused = refusal.has_value();
        const std::string where = "seed " + std::to_string(seed) + " edit " + std::to_string(i) + ": " + describe(e);
        // The layout's own consistency refusal means the writer broke a measure.
        ASSERT_FALSE(refused && refusal->text == QString::fromUtf8(kMisalignedMeasureText)) << where;
        const auto fault = findLayoutFault(song);
        ASSERT_EQ(fault, std::nullopt) << where;
        if (refused) {
            // A refused write changes nothing, apart from a measure it added at the end.
            if (song.GequInfo.EndCOL == endBefore) {
                ASSERT_TRUE(song.NoteGrid == before) << where << ": a refused write changed the song";
            } else {
                ASSERT_EQ(song.GequInfo.EndCOL, endBefore + width) << where;
            }
        }
        ASSERT_EQ(song.line(4).geci.size(), song.GequInfo.EndCOL) << where << ": lyrics out of step";
        // Keep songs short so that every edit is checked quickly.
        if (song.GequInfo.EndCOL > 600)
            return;
    }
}

class RandomWrites : public ::testing::TestWithParam<int> {};

TEST_P(RandomWrites, KeepTheMeasureLayout)
{
    const int jiePai = GetParam();
    for (unsigned seed = 1; seed <= 12; ++seed)
        runRandomEdits(jiePai, seed * 7919u + static_cast<unsigned>(jiePai), 600);
}

TEST_P(RandomWrites, KeepTheLayoutOfSongsWithOddValues)
{
    const int jiePai = GetParam();
    for (unsigned seed = 1; seed <= 12; ++seed)
        runRandomEdits(jiePai, seed * 104729u + static_cast<unsigned>(jiePai), 300, true);
}

INSTANTIATE_TEST_SUITE_P(Meters, RandomWrites, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(info.param == 0 ? "FourFour" : info.param == 1 ? "ThreeFour" : "TwoFour"); });

} // namespace
} // namespace jy
