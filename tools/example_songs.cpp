#include "example_songs.h"

#include "arrange/auto_bass.h"
#include "arrange/auto_chords.h"
#include "arrange/auto_percussion.h"
#include "model/note_codes.h"
#include "model/song.h"

#include <QStringList>

namespace jy {

namespace {

// One written symbol: "5" a degree (0 a rest), "-" a dash, "." a dot, "#",
// "b", "n" signs; "_" halves it (repeatable), "'" and "," an octave up or down.
struct Symbol {
    std::uint8_t note = 0;
    std::uint8_t attr = 0;
};

std::optional<Symbol> parse(const QString& token)
{
    if (token.isEmpty())
        return std::nullopt;
    Symbol s;
    const QChar c = token[0];
    if (c == u'-')
        s.note = kDash;
    else if (c == u'.')
        s.note = kDot;
    else if (c == u'#')
        s.note = kSharp;
    else if (c == u'b')
        s.note = kFlat;
    else if (c == u'n')
        s.note = kNatural;
    else if (c >= u'0' && c <= u'7')
        s.note = static_cast<std::uint8_t>(kRest + (c.unicode() - u'0'));
    else
        return std::nullopt;
    int halvings = 0;
    int octave = 0;
    for (qsizetype i = 1; i < token.size(); ++i) {
        if (token[i] == u'_')
            ++halvings;
        else if (token[i] == u'\'')
            ++octave;
        else if (token[i] == u',')
            --octave;
        else
            return std::nullopt;
    }
    // Halvings sit in the low bits, the octave count is multiplied by 16, and a downward shift
    // adds kOctaveBelow: "6,_" gives 1 + 16 + kOctaveBelow and "1'" gives 16. Suffixes may come in
    // any order.
    s.attr = static_cast<std::uint8_t>(halvings + 16 * (octave < 0 ? -octave : octave) + (octave < 0 ? kOctaveBelow : 0));
    return s;
}

// Column of bar line number `measure`, counted from zero, in row 1 of the grid, or -1 when there
// are fewer bar lines.
int measureStart(const Song& song, int measure)
{
    int found = -1;
    for (int c = 0; c < song.GequInfo.EndCOL; ++c) {
        if (song.NoteGrid.note(1, c) == kBarLine && ++found == measure)
            return c;
    }
    return -1;
}

} // namespace

Refusal writeMelody(Song& song, const QStringList& measures)
{
    for (int m = 0; m < measures.size(); ++m) {
        const int start = measureStart(song, m);
        // Writing starts just after the measure's bar line, looked up afresh once the previous
        // measure is written; without that bar line, or when it sits in the last column, writing
        // goes to EndCOL.
        int col = start >= 0 && start < song.GequInfo.EndCOL - 1 ? start + 1 : song.GequInfo.EndCOL;
        for (const QString& token : measures[m].split(u' ', Qt::SkipEmptyParts)) {
            const std::optional<Symbol> s = parse(token);
            if (!s)
                return Message{QStringLiteral("example"), QStringLiteral("bad symbol ") + token};
            // The editor's error keeps its title and gains the 1-based measure and the token.
            if (Refusal r = song.line(1).writeYin(col, s->note, s->attr))
                return Message{r->title, QStringLiteral("measure %1, %2: %3").arg(m + 1).arg(token, r->text)};
            // The next position follows the first cell at or after col that holds the written
            // code, not simply col + 1, so the code is found wherever the write put it.
            int c = std::min(col, song.GequInfo.EndCOL - 1);
            while (c < song.GequInfo.EndCOL && song.NoteGrid.note(1, c) != s->note)
                ++c;
            col = c + 1;
        }
    }
    return std::nullopt;
}

namespace {

// One lyric character under each struck note of line 1, from the start.
void writeLyrics(Song& song, int line, const QString& text)
{
    track& t = song.line(line);
    // Pads the lyric text to one character per column so any column can be assigned by index.
    while (t.geci.size() < song.GequInfo.EndCOL)
        t.geci += QChar(0x3000);
    qsizetype next = 0;
    for (int c = 1; c < song.GequInfo.EndCOL && next < text.size(); ++c) {
        // Only cells coded as degrees 1 to 7 take a character; cells with other codes take none,
        // and characters left over after the last struck note are dropped.
        const int code = song.NoteGrid.note(1, c) & kCodeMask;
        if (code >= kDegree1 && code <= kDegree7)
            t.geci[c] = text[next++];
    }
}

struct Recipe {
    const char* file;
    const char* title;
    int jiePai;
    int tempo;
    int program;  // of the melody
    const char* measures;  // separated by "|"
    const char* lyrics;    // one character per struck note; empty for none
};

const Recipe kRecipes[] = {
    {"xiaoxingxing.MUS", "小星星", 0, 100, 0,
     "1 1 5 5|6 6 5 -|4 4 3 3|2 2 1 -|5 5 4 4|3 3 2 -|5 5 4 4|3 3 2 -|1 1 5 5|6 6 5 -|4 4 3 3|2 2 1 -",
     "一闪一闪亮晶晶满天都是小星星挂在天上放光明好像许多小眼睛一闪一闪亮晶晶满天都是小星星"},
    {"molihua.MUS", "茉莉花", 2, 72, 73,
     "3 3_ 5_|6_ 1'_ 1'_ 6_|5 5_ 6_|5 -|3 3_ 5_|6_ 1'_ 1'_ 6_|5 5_ 6_|5 -|5 5|5 3_ 5_|6 6|5 -|"
     "3 2_ 3_|5 3_ 2_|1 1_ 2_|1 -|3_ 2_ 1_ 3_|2 -|3 5_ 6_|1' 6_ 5_|3 2_ 3_|5 -|2 3_ 5_|3_ 2_ 1_ 6,_|5, -",
     ""},
    {"huanlesong.MUS", "欢乐颂", 0, 120, 48,
     "3 3 4 5|5 4 3 2|1 1 2 3|3 . 2_ 2 -|3 3 4 5|5 4 3 2|1 1 2 3|2 . 1_ 1 -|"
     "2 2 3 1|2 3_ 4_ 3 1|2 3_ 4_ 3 2|1 2 5, -|3 3 4 5|5 4 3 2|1 1 2 3|2 . 1_ 1 -",
     ""},
};

} // namespace

std::vector<ExampleSong> exampleSongs()
{
    std::vector<ExampleSong> out;
    for (const Recipe& r : kRecipes)
        out.push_back({QString::fromUtf8(r.file), QString::fromUtf8(r.title)});
    return out;
}

Refusal buildExample(Song& song, int i)
{
    const Recipe& r = kRecipes[i];
    song.initGequ();
    song.GequInfo.MingCheng = QString::fromUtf8(r.title);
    song.GequInfo.JiePai = static_cast<std::int16_t>(r.jiePai);
    song.GequInfo.SuDu = static_cast<std::int16_t>(r.tempo);
    song.line(1).yueqi_bianhao = static_cast<std::int16_t>(r.program);
    const bool lyrics = *r.lyrics != 0;
    if (lyrics) {
        song.line(2).shuxing = kind::lyrics();
        song.line(2).name = QStringLiteral("歌词");
    }
    if (Refusal e = writeMelody(song, QString::fromUtf8(r.measures).split(u'|')))
        return e;
    // Chords (with the first accompaniment pattern), bass line and drums, as
    // the arrange menu makes them.
    auto_peizhi_hexian(song);
    if (Refusal e = auto_peizhi_dishengbu(song))
        return e;
    if (Refusal e = auto_peizhi_daji(song))
        return e;
    if (lyrics)
        writeLyrics(song, 2, QString::fromUtf8(r.lyrics));
    return std::nullopt;
}

} // namespace jy
