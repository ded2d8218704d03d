#include "edit/lyrics_text.h"

#include "edit/measure_layout.h"
#include "model/song.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>

namespace jy {
namespace {

using test::measureStart;
using test::typeInto;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(LyricsText, FullWidthConversion)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"ni hao", "ｎｉ　ｈａｏ"},
        {"你好 ma", "你好　ｍａ"},
        {"A1!~", "Ａ１！～"},
        {"ｎ　已经全角", "ｎ　已经全角"},
        {"a\tb", "ａｂ"},
        {"x\xF0\x9F\x8E\xB5y", "ｘｙ"},  // a character of two UTF-16 units takes no column
    };
    for (const auto& c : cases)
        EXPECT_EQ(toFullWidth(text(c.in)), text(c.out)) << c.in;
    EXPECT_EQ(toFullWidth(text("ni hao")).size(), 6);
}

TEST(LyricsText, ConversionKeepsCaretAndSelection)
{
    const struct {
        LyricsEditState in;
        LyricsEditState out;
    } cases[] = {
        {{text("ab c"), 2, 1, 2}, {text("ａｂ　ｃ"), 2, 1, 2}},
        {{text("你a"), 2, 0, 0}, {text("你ａ"), 2, 0, 0}},
        // A dropped character before the caret moves it back by one.
        {{text("a\tbc"), 3, 2, 2}, {text("ａｂｃ"), 2, 1, 2}},
        {{text("a\tb"), 1, 1, 1}, {text("ａｂ"), 1, 1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toFullWidth(c.in), c.out) << c.in.text.toStdString();
}

// A 4/4 song of two measures of quarters with a lyrics line.
struct LyricsSong {
    Song song;
    LyricsSong()
    {
        for (int l : {2, 4})
            song.line(l).shuxing = kind::lyrics();
        typeInto(song, 1, 0, "1 2 3 5");
        typeInto(song, 1, 1, "6 5 3 2");
    }
};

TEST(LyricsText, MeasureOfQuartersHoldsTenPlaces)
{
    LyricsSong s;
    const int second = measureStart(s.song, 1);
    ASSERT_EQ(second, 9);
    for (int col : {0, 1, 4, 8}) {
        auto m = lyricsMeasureAt(s.song, col);
        ASSERT_TRUE(m) << col;
        EXPECT_EQ(m->begin, 0);
        EXPECT_EQ(m->end, 7 + 1);
        EXPECT_EQ(m->places(), 10);
    }
    auto m = lyricsMeasureAt(s.song, 12);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->begin, second);
    // The final bar line and beyond open nothing.
    const int endCol = s.song.GequInfo.EndCOL;
    EXPECT_TRUE(lyricsMeasureAt(s.song, endCol - 2));
    for (int col : {endCol - 1, endCol, -1})
        EXPECT_FALSE(lyricsMeasureAt(s.song, col)) << col;
    // Every place is a full-width space: the field opens empty, ready for typing.
    EXPECT_EQ(lyricsFieldText(s.song.line(2), *m), QString());
}

TEST(LyricsText, StoringPadsAndKeepsTheOtherMeasures)
{
    LyricsSong s;
    track& line = s.song.line(2);
    const QString before = line.geci;
    ASSERT_EQ(before.size(), s.song.GequInfo.EndCOL);

    auto first = *lyricsMeasureAt(s.song, 2);
    auto second = *lyricsMeasureAt(s.song, 12);
    storeLyrics(line, second, text("　小 星"));
    // Eleven: cut to ten. The closing bar line's place is the next measure's first.
    storeLyrics(line, first, text("　一闪一闪亮晶晶还有多"));
    EXPECT_EQ(line.geci, text("　一闪一闪亮晶晶还有小　星") + getKongGe(6));
    EXPECT_EQ(line.geci.size(), before.size());
    EXPECT_EQ(lyricsFieldText(line, first), text("　一闪一闪亮晶晶还有"));
    // Not on line 4.
    EXPECT_EQ(s.song.line(4).geci, before);

    // Emptying the field leaves the places empty.
    storeLyrics(line, first, QString());
    EXPECT_EQ(line.geci.left(10), getKongGe(10));
    EXPECT_EQ(line.geci.size(), before.size());
}

TEST(LyricsText, StoringIntoAShortTextKeepsColumns)
{
    LyricsSong s;
    track& line = s.song.line(2);
    line.geci = text("｜");  // damaged: shorter than the song
    auto second = *lyricsMeasureAt(s.song, 12);
    storeLyrics(line, second, text("ab"));
    EXPECT_EQ(line.geci.indexOf(text("ａｂ")), second.begin);
    EXPECT_EQ(line.geci.size(), second.begin + second.places());
}

TEST(LyricsText, FieldTextKeepsInnerSpaces)
{
    LyricsSong s;
    track& line = s.song.line(2);
    auto first = *lyricsMeasureAt(s.song, 2);
    storeLyrics(line, first, text("　一　闪 "));
    EXPECT_EQ(lyricsFieldText(line, first), text("　一　闪"));
}

TEST(LyricsText, StoringIntoAChangedSongIsRefused)
{
    LyricsSong s;
    const QString before = s.song.line(2).geci;
    auto first = *lyricsMeasureAt(s.song, 2);
    auto second = *lyricsMeasureAt(s.song, 12);

    EXPECT_TRUE(storeLyricsInto(s.song, 4, second, text("ab")));
    EXPECT_EQ(s.song.line(4).geci.mid(second.begin, 2), text("ａｂ"));
    EXPECT_EQ(s.song.line(2).geci, before);

    EXPECT_FALSE(storeLyricsInto(s.song, 3, first, text("ab")));   // not a lyrics line
    EXPECT_FALSE(storeLyricsInto(s.song, 21, first, text("ab")));
    LyricsMeasure shifted{first.begin, first.end - 2};             // the measure was rewritten
    EXPECT_FALSE(storeLyricsInto(s.song, 2, shifted, text("ab")));
    EXPECT_EQ(s.song.line(2).geci, before);
}

} // namespace
} // namespace jy
