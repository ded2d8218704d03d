// Lyrics stay under their notes when a measure is laid out anew, and a
// measure that opens with an augmentation dot (as files hold them) takes writes.

#include "edit/layout_check.h"
#include "edit/measure_layout.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

namespace jy {
namespace {

using test::parseToken;
using test::renderMeasure;
using test::measureStart;

constexpr int kLyricsLine = 2;

void openXiaoxingxing(Song& song)
{
    ASSERT_FALSE(OpenGequ(song, QStringLiteral(JY_EXAMPLES_DIR "/xiaoxingxing.MUS")));
    ASSERT_EQ(song.line(kLyricsLine).shuxing, kind::lyrics());
}

// The syllables of a measure as they stand under line 1: each note or rest
// with the character under it ("_" for none), and characters under any other
// column in brackets.
std::string underNotes(const Song& song, int measure)
{
    const int A = measureStart(song, measure);
    const int E = song.line(0).getXiaoJieEnd(A + 1);
    const QString& geci = song.line(kLyricsLine).geci;
    std::string out;
    for (int c = A + 1; c <= E; ++c) {
        const QChar ch = c < geci.size() ? geci[c] : QChar(0x3000);
        const bool blank = ch == QChar(0x3000);
        if (isRestOrNote(song.NoteGrid.note(1, c)))
            out += blank ? std::string("_") : QString(ch).toStdString();
        else if (!blank)
            out += "[" + QString(ch).toStdString() + "]";
    }
    return out;
}

struct LyricsCase {
    const char* what;
    int measure;
    // Writes as "column offset from the measure's bar line:token", one after the other.
    std::vector<std::pair<int, const char*>> writes;
    const char* melody;    // the measure on line 1 afterwards
    const char* syllables;
};

TEST(LyricsLayout, SyllablesStayUnderTheirNotes)
{
    const LyricsCase cases[] = {
        {"a dot after the first note", 0, {{2, "."}}, "| 1 · . 1_ · 5 · 5 · |", "一闪一闪"},
        {"a note split in two", 0, {{3, "2_"}}, "| 1 · 2_ 1_ · 5 · 5 · |", "一闪_一闪"},
        {"split, then a quarter again: the measure shrinks back", 0, {{3, "2_"}, {3, "1"}},
         "| 1 · 1 · 5 · 5 · |", "一闪一闪"},
        {"a dash over a note with its syllable", 1, {{3, "-"}}, "| 6 · - · 5 · - · |", "亮[晶]晶"},
        {"an eighth on the dashed beat", 1, {{7, "4_"}}, "| 6 · 6 · 5 · 4_ 0_ · |", "亮晶晶__"},
        {"a dotted note written in the middle", 2, {{3, "3"}, {4, "."}}, "| 4 · 3 · . 3_ · 3 · |", "满天都是"},
    };
    for (const LyricsCase& c : cases) {
        SCOPED_TRACE(c.what);
        Song song;
        openXiaoxingxing(song);
        const int A = measureStart(song, c.measure);
        const QString before = song.line(kLyricsLine).geci.left(A + 1);
        const QString nextMeasure = song.line(kLyricsLine).geci.mid(measureStart(song, c.measure + 1));
        for (const auto& [offset, token] : c.writes) {
            const auto [n, a] = parseToken(token);
            ASSERT_FALSE(song.line(1).writeYin(A + offset, n, a));
        }
        EXPECT_EQ(renderMeasure(song, 1, c.measure), c.melody);
        EXPECT_EQ(underNotes(song, c.measure), c.syllables);
        // Nothing moves before the measure; what follows it moves whole.
        EXPECT_EQ(song.line(kLyricsLine).geci.left(A + 1), before);
        EXPECT_EQ(song.line(kLyricsLine).geci.mid(measureStart(song, c.measure + 1)), nextMeasure);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
    }
}

TEST(LyricsLayout, AShrinkingMeasureKeepsItsSyllablesInOrderAndInside)
{
    Song song;
    song.line(kLyricsLine).shuxing = kind::lyrics();
    song.line(kLyricsLine).geci = QString(QChar(0xFF5C));
    test::typeInto(song, 1, 0, "1_ 2_ 3_ 4_ 5_ 6_ 7_ 1'_");
    test::typeInto(song, 1, 1, "5 5 5 5");
    // A character in every place of the first measure, the next measure's under its notes.
    QString& geci = song.line(kLyricsLine).geci;
    const QString first = QString::fromUtf8("甲乙丙丁戊己庚辛壬癸子丑");
    ASSERT_EQ(measureStart(song, 1), 13);
    geci = geci.left(1) + first + geci.mid(13);
    const QString next = geci.mid(13);

    const auto [n, a] = parseToken("1");
    ASSERT_FALSE(song.line(1).writeYin(1, n, a));   // two eighths become one quarter
    ASSERT_FALSE(song.line(1).writeYin(3, n, a));
    ASSERT_EQ(renderMeasure(song, 1, 0), "| 1 · 1 · 5_ 6_ · 7_ 1_' · |");
    const int closing = measureStart(song, 1);
    EXPECT_EQ(geci.mid(closing), next);
    // Ten columns remain for twelve characters: the first ten, in order.
    EXPECT_EQ(geci.mid(1, closing - 1), first.left(closing - 1));
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
}

TEST(DotOpeningAMeasure, TakesWritesLikeAnyOtherMeasure)
{
    // | 1 2 3 4 | . 5_ 5 5 5 |: the dot lasts half of the 4 before it.
    Song song;
    test::typeInto(song, 1, 0, "1 2 3 4");
    test::typeInto(song, 1, 1, "0_ 5_ 5 5 5");
    const int A = measureStart(song, 1);
    ASSERT_EQ(song.NoteGrid.note(1, A + 1), kRest);
    song.NoteGrid.setCell(1, A + 1, kDot, 0);
    ASSERT_EQ(findLayoutFault(song), std::nullopt);
    ASSERT_EQ(renderMeasure(song, 1, 1), "| . 5_ · 5 · 5 · 5 · |");

    const struct {
        int offset;
        const char* token;
        const char* expected;
    } writes[] = {
        {4, "3", "| . 5_ · 3 · 5 · 5 · |"},
        {6, "2_", "| . 5_ · 3 · 2_ 5_ · 5 · |"},
        {2, "6", "| . 6 · · 3_ · 2_ 5_ · 5 · |"},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.token);
        const auto [n, a] = parseToken(w.token);
        EXPECT_FALSE(song.line(1).writeYin(A + w.offset, n, a));
        EXPECT_EQ(renderMeasure(song, 1, 1), w.expected);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
    }
}

} // namespace
} // namespace jy
