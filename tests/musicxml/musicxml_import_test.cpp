// Small hand-written MusicXML scores, one notation feature each, opened as
// songs: the melody as written in the grid, the header, the chord and lyrics
// lines, and the warnings. Then scores that must be refused.
#include "accomp/banzou_tables.h"
#include "app/command_line.h"
#include "arrange/song_operations.h"
#include "edit/editor_input.h"
#include "edit/layout_check.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"
#include "musicxml/musicxml_export.h"
#include "musicxml/musicxml_import.h"
#include "musicxml/mxl_archive.h"
#include "support/song_builder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jy {
namespace {

// A note: pitch like "C4", "F#4", "Bb3"; "R" a rest; duration in divisions;
// extra elements (tie, dot, lyric, time-modification...) as given.
QString n(const char* pitch, int dur, const char* extra = "", const char* voice = "1")
{
    // The pitch text is read as one step letter, then any run of '#' or 'b' signs, each adding +1
    // or -1 to the alter, then the rest as the octave; "Bb3" gives step B, alter -1, octave "3",
    // and "F##4" gives alter 2.
    const QString p = QString::fromLatin1(pitch);
    QString body;
    // Only the exact text "R" makes a rest; the rest element stands where the pitch element would.
    if (p == QLatin1String("R")) {
        body = QStringLiteral("<rest/>");
    } else {
        // The step is always the first character, so in "Bb4" the leading 'B' is the step and only
        // the following lowercase 'b' counts as a flat.
        const QChar step = p[0];
        int alter = 0;
        qsizetype i = 1;
        while (i < p.size() && (p[i] == u'#' || p[i] == u'b')) {
            alter += p[i] == u'#' ? 1 : -1;
            ++i;
        }
        // With alter 0 no alter element is written at all, so natural notes carry only step and
        // octave.
        body = QStringLiteral("<pitch><step>%1</step>%2<octave>%3</octave></pitch>")
                   .arg(step)
                   .arg(alter ? QStringLiteral("<alter>%1</alter>").arg(alter) : QString())
                   .arg(p.mid(i));
    }
    // Whatever extra text remains after the leading markers is placed after the voice element,
    // unchanged.
    const QString extras = QString::fromUtf8(extra);
    // <chord/> and <grace/> stand before the pitch.
    QString before, after = extras;
    // Each marker is moved from the extras into the text placed before the pitch; with extra
    // "<grace/>" the text before becomes "<grace/>" and nothing is left to follow the voice.
    for (const char* lead : {"<chord/>", "<grace/>"}) {
        if (after.contains(QLatin1String(lead))) {
            after.remove(QLatin1String(lead));
            before += QLatin1String(lead);
        }
    }
    // Grace notes get no duration element, so the dur argument is ignored for them; every other
    // note or rest gets one, negative or huge values included.
    const QString duration = before.contains(QLatin1String("<grace/>")) ? QString()
                                                                         : QStringLiteral("<duration>%1</duration>").arg(dur);
    // The element order is fixed: chord or grace marker, pitch or rest, duration, voice, then the
    // remaining extras.
    return QStringLiteral("<note>%1%2%3<voice>%4</voice>%5</note>")
        .arg(before, body, duration, QString::fromLatin1(voice), after);
}

// Three notes in the time of two; at 12 divisions a quarter, a triplet eighth is 4 divisions (6 ×
// 2 / 3) and a triplet quarter is 8.
const char* kTriplet = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>";

// A one-part score: divisions 4 per quarter, the given key and time in the
// first measure, then the measures' contents.
QByteArray score(const std::vector<QString>& measures, const QString& attributes = QStringLiteral(
                                                           "<key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>"),
                 const QString& head = QString(), const QString& partList = QString())
{
    // The head text goes before the part list; with no part list given, a single part P1 is
    // declared, and only P1 receives the measures below.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">%1"
                                 "<part-list>%2</part-list><part id=\"P1\">")
                      .arg(head, partList.isEmpty() ? QStringLiteral("<score-part id=\"P1\"><part-name>笛子</part-name></score-part>") : partList);
    // Measures are numbered from 1 in the order given; an empty list yields an empty P1 part.
    for (std::size_t i = 0; i < measures.size(); ++i) {
        xml += QStringLiteral("<measure number=\"%1\">").arg(i + 1);
        // Attributes go into the first measure only; divisions 4 is prepended unless the
        // attributes give their own, so a whole note is 16, a quarter 4 and a sixteenth 1.
        if (i == 0)
            xml += QStringLiteral("<attributes>%1</attributes>").arg(attributes.contains(QLatin1String("<divisions>")) ? attributes : QStringLiteral("<divisions>4</divisions>") + attributes);
        xml += measures[i] + QStringLiteral("</measure>");
    }
    xml += QStringLiteral("</part></score-partwise>");
    return xml.toUtf8();
}

// The song is held by pointer, so returning Opened by value moves the pointer and the Song object
// that import filled never changes address.
struct Opened {
    MusicXmlImport result;
    std::unique_ptr<Song> song = std::make_unique<Song>();
};

Opened open(const QByteArray& xml)
{
    Opened o;
    // The false flag means the bytes are plain XML, not a packed archive; the file name given here
    // is the one a refusal text would name.
    o.result = importMusicXmlData(*o.song, xml, false, QStringLiteral("曲.musicxml"));
    return o;
}

std::string melody(const Song& song, int line = 1)
{
    return test::render(song, line, 0, song.GequInfo.EndCOL - 1);
}

std::string warnings(const MusicXmlImport& r)
{
    // Warnings come one a line in the order the importer reports them; no warnings gives the empty
    // string.
    return r.warningTexts().join(QStringLiteral("\n")).toStdString();
}

struct FeatureCase {
    const char* name;
    std::vector<QString> measures;
    QString attributes;       // empty: C major, 4/4
    std::string expected;     // line 1 from column 0 to the final bar line
    std::string warning;      // the warnings, one a line; empty: none
};

TEST(MusicXmlImport, NotationFeaturesBecomeTheNearestSymbols)
{
    // The pickup attributes equal threeFour; only the short first measure differs.
    const QString threeFour = QStringLiteral("<key><fifths>0</fifths></key><time><beats>3</beats><beat-type>4</beat-type></time>");
    const QString dMajor = QStringLiteral("<key><fifths>2</fifths></key><time><beats>2</beats><beat-type>4</beat-type></time>");
    const QString fMajor = QStringLiteral("<key><fifths>-1</fifths></key><time><beats>2</beats><beat-type>4</beat-type></time>");
    const QString pickup = QStringLiteral("<key><fifths>0</fifths></key><time><beats>3</beats><beat-type>4</beat-type></time>");
    // These attributes carry their own divisions and no key, so score() adds no divisions 4 and
    // the piece stays in the default key.
    const QString twelve = QStringLiteral("<divisions>12</divisions><time><beats>4</beats><beat-type>4</beat-type></time>");
    // With 20 divisions a quarter, five quintuplet notes of 4 fill one quarter, and the
    // 60-division rest fills the other three.
    const QString twenty = QStringLiteral("<divisions>20</divisions><time><beats>4</beats><beat-type>4</beat-type></time>");
    const QString sixEight = QStringLiteral("<key><fifths>0</fifths></key><time><beats>6</beats><beat-type>8</beat-type></time>");
    // In the expected strings '·' marks an empty column between symbols; the first case uses 16,
    // 8, 4, 2 and 1 divisions for whole, half, quarter, eighth and sixteenth, with 8+4+2+1+1
    // filling the second measure.
    const std::vector<FeatureCase> cases = {
        {"whole, half, quarter, eighth, sixteenth", {n("C4", 16), n("D4", 8) + n("E4", 4) + n("F4", 2) + n("G4", 1) + n("A4", 1)}, {},
         "| 1 · - · - · - · | 2 · - · 3 · 4_ 5__ 6__ · |", ""},
        {"thirty-second notes (divisions 8 as 4 here: two per sixteenth)",
         {n("C4", 4) + n("D4", 4) + n("E4", 4) + n("F4", 2) + n("G4", 1) + QStringLiteral("<note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice></note>")}, {},
         "| 1 · 2 · 3 · 4_ 5__ 6__ · |", ""},
        {"dots and double dots", {n("C4", 6, "<dot/>") + n("D4", 2) + n("E4", 7, "<dot/><dot/>") + n("F4", 1)},
         {}, "| 1 · . 2_ · 3 · . . 4__ · |", ""},
        {"dotted half in 3/4 and a dot after a dash", {n("C4", 12, "<dot/>"), n("D4", 10) + n("E4", 2)}, threeFour,
         "| 1 · - · - · | 2 · - · . 3_ · |", ""},
        {"a tie across the bar line, not struck again",
         {n("R", 12) + n("G4", 4, "<tie type=\"start\"/>"), n("G4", 8, "<tie type=\"stop\"/>") + n("C5", 8)}, {},
         "| 0 · 0 · 0 · 5~ · | 5 · - · 1' · - · |", ""},
        {"a long note over the bar line is split and tied", {n("R", 8) + n("E4", 8), n("E4", 4) + n("R", 12)}, {},
         "| 0 · 0 · 3 · - · | 3 · 0 · 0 · 0 · |", ""},
        {"eighth and quarter triplets", {n("C4", 4, kTriplet) + n("D4", 4, kTriplet) + n("E4", 4, kTriplet) + n("F4", 12)
                                         + n("G4", 8, kTriplet) + n("A4", 8, kTriplet) + n("R", 8, kTriplet)}, twelve,
         "| 31_ 32_ 33_ · 4 · 35 36 · · 30 · |", ""},
        {"a quarter and an eighth under one triplet bracket: tied triplet eighths",
         {n("C4", 8, kTriplet) + n("D4", 4, kTriplet) + n("E4", 12) + n("F4", 24)}, twelve,
         "| 31_~ 31_ 32_ · 3 · 4 · - · |", ""},
        {"accidentals in D major: natural, sharp, and the sign in force to the bar line",
         {n("F4", 2) + n("F#4", 2) + n("C5", 2) + n("C5", 2), n("C#5", 4) + n("G#4", 4)}, dMajor,
         "| b 3_ n 3_ · b 7_ 7_ · | 7 · # 4 · |", ""},
        {"flats in F major and octaves up and down",
         {n("Bb4", 4) + n("B4", 4), n("F6", 4) + n("F2", 4)}, fMajor,
         "| 4 · # 4 · | 1'' · 1,, · |", ""},
        {"a pickup is padded with rests", {n("G4", 4), n("C5", 12)}, pickup,
         "| 0 · 0 · 5 · | 1' · - · - · |", ""},
        {"six-eight becomes three-four", {n("C4", 6, "<dot/>") + n("D4", 6, "<dot/>")}, sixEight,
         "| 1 · . 2 · · . · |", "拍号 6/8 按 3/4 记写：1 处，首见于第 1 小节"},
        {"several pitches at once: the top note", {n("C4", 8) + n("E4", 8, "<chord/>") + n("G4", 8, "<chord/>") + n("D4", 8)}, {},
         "| 5 · - · 2 · - · |", "和音（一个声部同时几个音）：只保留最高音：2 处，首见于第 1 小节"},
        {"grace notes", {n("D4", 0, "<grace/>") + n("C4", 16)}, {}, "| 1 · - · - · - · |",
         "装饰音未导入：1 处，首见于第 1 小节"},
        {"a second voice", {n("C4", 16) + QStringLiteral("<backup><duration>16</duration></backup>") + n("E3", 16, "", "2")}, {},
         "| 1 · - · - · - · |", "多声部：只导入了每个声部的第一声部：1 处，首见于第 1 小节"},
        {"a quintuplet", {QString(n("C4", 4, "<time-modification><actual-notes>5</actual-notes><normal-notes>4</normal-notes></time-modification>")).repeated(5) + n("R", 60)}, twenty,
         "| 1___~ 1____ 1___~ 1____ 1__ 1___~ 1____ 1___~ 1____ · 0 · 0 · 0 · |", "三连音以外的连音按最近的时值记写：5 处，首见于第 1 小节"},
    };
    // An empty attributes field means C major in 4/4, passed in explicitly in the same form as
    // score()'s default.
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened o = open(score(c.measures, c.attributes.isEmpty()
                                                    ? QStringLiteral("<key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>")
                                                    : c.attributes));
        // The streamed message is evaluated only when the assertion fails, that is only when a
        // refusal exists, so dereferencing it is guarded.
        ASSERT_FALSE(o.result.refusal) << o.result.refusal->text.toStdString();
        // Every imported song must also pass the layout checker, not just render as expected.
        EXPECT_EQ(findLayoutFault(*o.song), std::nullopt);
        EXPECT_EQ(melody(*o.song), c.expected);
        EXPECT_EQ(warnings(o.result), c.warning);
    }
}

TEST(MusicXmlImport, HeaderPartsLyricsAndChordsGoToTheirLines)
{
    const QString head = QStringLiteral("<work><work-title>茉莉花</work-title></work>");
    const QString partList = QStringLiteral(
        "<score-part id=\"P1\"><part-name>长笛</part-name><midi-instrument id=\"I1\"><midi-channel>1</midi-channel>"
        "<midi-program>74</midi-program></midi-instrument></score-part>"
        "<score-part id=\"P2\"><part-name>Drums</part-name><midi-instrument id=\"I2\"><midi-channel>10</midi-channel></midi-instrument></score-part>"
        "<score-part id=\"P3\"><part-name>大提琴</part-name><midi-instrument id=\"I3\"><midi-program>43</midi-program></midi-instrument></score-part>");
    const QString harmony = QStringLiteral("<harmony><root><root-step>%1</root-step>%2</root><kind>%3</kind></harmony>");
    const QString attributes = QStringLiteral("<divisions>4</divisions><key><fifths>-3</fifths></key><time><beats>2</beats><beat-type>4</beat-type></time>");
    // The score is first built with no measures, so its tail is an empty P1 part that is cut off
    // and replaced by three full parts.
    QString xml = QString::fromUtf8(score({}, attributes, head, partList));
    xml.remove(QStringLiteral("<part id=\"P1\"></part></score-partwise>"));
    // Measure 1 in 2/4 at 4 divisions holds 4 + 2 + 2 = 8, and measure 2 a single half of 8; the
    // tempo comes from the direction's sound element.
    xml += QStringLiteral("<part id=\"P1\"><measure number=\"1\"><attributes>%1</attributes>"
                          "<direction><sound tempo=\"72\"/></direction>%2%3%4%5%6</measure>"
                          "<measure number=\"2\">%7%8</measure></part>")
               .arg(attributes,
                    harmony.arg("E", "<root-alter>-1</root-alter>", "major"),
                    n("Eb4", 4, "<lyric number=\"1\"><text>好</text></lyric><lyric number=\"2\"><text>芬</text></lyric>"),
                    harmony.arg("C", "", "minor-seventh"),
                    n("G4", 2, "<lyric number=\"1\"><text>一</text></lyric>"),
                    n("Ab4", 2, "<lyric number=\"1\"><text>Jas-</text></lyric>"))
               .arg(harmony.arg("B", "<root-alter>-1</root-alter>", "dominant-ninth"), n("Bb4", 8));
    // Part P2 is declared on MIDI channel 10 and holds only an unpitched note; it must be left out
    // with a warning.
    xml += QStringLiteral("<part id=\"P2\"><measure number=\"1\"><attributes>%1</attributes>"
                          "<note><unpitched><display-step>C</display-step><display-octave>5</display-octave></unpitched><duration>8</duration><voice>1</voice></note></measure></part>")
               .arg(attributes);
    // The cello plays two halves two octaves below the flute.
    xml += QStringLiteral("<part id=\"P3\"><measure number=\"1\"><attributes>%1</attributes>%2</measure><measure number=\"2\">%3</measure></part>")
               .arg(attributes, n("Eb2", 8), n("Bb1", 8));
    xml += QStringLiteral("</score-partwise>");

    const Opened o = open(xml.toUtf8());
    ASSERT_FALSE(o.result.refusal) << o.result.refusal->text.toStdString();
    const Song& song = *o.song;
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
    EXPECT_EQ(song.GequInfo.MingCheng, QStringLiteral("茉莉花"));
    EXPECT_EQ(song.GequInfo.Diao, 0x25);   // 1=bE
    EXPECT_EQ(song.GequInfo.JiePai, 2);
    // The tempo comes from the direction's sound element in measure 1.
    EXPECT_EQ(song.GequInfo.SuDu, 72);
    // The song's file name is a fixed untitled name, not the imported file's name.
    EXPECT_EQ(song.GequFile, QStringLiteral("无标题.MUS"));
    // Flute, its two verses, then the cello; the drums stay out.
    const QStringList kinds{song.line(1).shuxing, song.line(2).shuxing, song.line(3).shuxing, song.line(4).shuxing, song.line(5).shuxing};
    // The fifth line stays empty, showing that nothing from the drum part took a line.
    EXPECT_EQ(kinds, (QStringList{kind::mainMelody(), kind::lyrics(), kind::lyrics(), kind::melody(), QString()}));
    EXPECT_EQ(song.line(1).name, QStringLiteral("长笛"));
    // The MIDI program number is stored one lower: 74 becomes 73 and 43 becomes 42.
    EXPECT_EQ(song.line(1).yueqi_bianhao, 73);
    EXPECT_EQ(song.line(4).name, QStringLiteral("大提琴"));
    EXPECT_EQ(song.line(4).yueqi_bianhao, 42);
    EXPECT_EQ(melody(song, 1), "| 1 · 3_ 4_ · | 5 · - · |");
    EXPECT_EQ(melody(song, 4), "| 1,, · - · · | 5,,, · - · |");   // the flute's eighths share the measure
    // Lyrics stand under the notes they belong to, one character a note.
    EXPECT_EQ(song.line(2).geci.left(6), QStringLiteral("｜好　一Ｊ　"));
    EXPECT_EQ(song.line(3).geci.left(3), QStringLiteral("｜芬　"));
    // Chords: bE with the pattern 节奏1, Cm7 on the second beat, bB7 for the ninth.
    const int pattern = 3;
    // Pattern 3's name is checked first, so the "/3" in the expected first chord cell is known to
    // mean that pattern.
    ASSERT_EQ(banzouTables().HeshengJieZouNames(pattern), QStringLiteral("节奏1"));
    // The ninth chord in measure 2 is kept as a seventh, which is why the chord-kind warning names
    // measure 2.
    EXPECT_EQ(melody(song, 0), "| c168/3 · c102/0 · · | c74/0 · 0 · |");
    EXPECT_EQ(warnings(o.result), "打击乐声部未导入：1 处，首见于第 1 小节\n"
                                  "和弦种类按最近的大、小、七和弦记写：1 处，首见于第 2 小节\n"
                                  "一个音符下的歌词多于一个字：只保留第一个字：1 处，首见于第 1 小节");
}

TEST(MusicXmlImport, RepeatsAndVoltasAreWrittenOutInPlayingOrder)
{
    // Three template barlines: a forward repeat, a backward repeat with an optional times
    // attribute, and a volta ending with its location, number and type.
    const QString forward = QStringLiteral("<barline location=\"left\"><repeat direction=\"forward\"/></barline>");
    const QString backward = QStringLiteral("<barline location=\"right\"><repeat direction=\"backward\"%1/></barline>");
    const QString ending = QStringLiteral("<barline location=\"%1\"><ending number=\"%2\" type=\"%3\"/></barline>");
    // The playing order is C, D, first ending E, D again, second ending F, G three times
    // (times="3"), then A, so nine measures are written out.
    const Opened o = open(score({
        n("C4", 16),
        forward + n("D4", 16),
        ending.arg("left", "1", "start") + n("E4", 16) + ending.arg("right", "1", "stop") + backward.arg(""),
        ending.arg("left", "2", "start") + n("F4", 16) + ending.arg("right", "2", "discontinue"),
        forward + n("G4", 16) + backward.arg(" times=\"3\""),
        n("A4", 16),
    }));
    ASSERT_FALSE(o.result.refusal);
    EXPECT_EQ(melody(*o.song), "| 1 · - · - · - · | 2 · - · - · - · | 3 · - · - · - · | 2 · - · - · - · | 4 · - · - · - · "
                               "| 5 · - · - · - · | 5 · - · - · - · | 5 · - · - · - · | 6 · - · - · - · |");
    EXPECT_EQ(warnings(o.result), "");
    EXPECT_EQ(findLayoutFault(*o.song), std::nullopt);
}

// A part that stops early is silent for the rest of the song.
TEST(MusicXmlImport, APartWithFewerMeasuresEndsInRests)
{
    // Neither measures nor part entries carry numbers or names; P1 has three measures and P2 only
    // one.
    const QByteArray xml = QStringLiteral(
        "<score-partwise><part-list><score-part id=\"P1\"/><score-part id=\"P2\"/></part-list>"
        "<part id=\"P1\"><measure><attributes><divisions>4</divisions></attributes>%1</measure><measure>%2</measure><measure>%3</measure></part>"
        "<part id=\"P2\"><measure><attributes><divisions>4</divisions></attributes>%4</measure></part></score-partwise>")
                               .arg(n("C4", 16), n("D4", 16), n("E4", 8) + n("F4", 4) + n("G4", 4), n("C3", 4) + n("R", 12))
                               .toUtf8();
    const Opened o = open(xml);
    ASSERT_FALSE(o.result.refusal) << o.result.refusal->text.toStdString();
    EXPECT_EQ(findLayoutFault(*o.song), std::nullopt);
    EXPECT_EQ(melody(*o.song, 2), "| 1, · 0 · 0 · 0 · | 0 · 0 · 0 · 0 · | 0 · 0 · 0 · 0 · |");
    EXPECT_EQ(warnings(o.result), "");
}

// A song with something in it, to see that a refused score leaves it alone.
void fillOpenSong(Song& song)
{
    // A title, one written note and a file path give the song an encoding and a file name that any
    // change would alter.
    song.GequInfo.MingCheng = QStringLiteral("原来的歌");
    song.line(1).writeYin(1, 5, 0);
    song.GequFile = QStringLiteral("/tmp/原来的歌.MUS");
}

TEST(MusicXmlImport, BadScoresAreRefusedAndTheOpenSongStaysAsItWas)
{
    // A million empty measures exceed the measure limit before any note is read.
    QString millionMeasures = QStringLiteral("<score-partwise><part-list><score-part id=\"P1\"/></part-list><part id=\"P1\">");
    for (int i = 0; i < 1000000; ++i)
        millionMeasures += QStringLiteral("<measure/>");
    millionMeasures += QStringLiteral("</part></score-partwise>");
    QString longSong = QStringLiteral("<score-partwise><part-list><score-part id=\"P1\"/></part-list><part id=\"P1\">"
                                      "<measure><attributes><divisions>1</divisions></attributes>");
    // Each loop pass closes a measure holding one four-beat note at divisions 1 and opens the
    // next, so the score has 1200 full measures and an empty last one.
    for (int i = 0; i < 1200; ++i)
        longSong += QStringLiteral("<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration></note></measure><measure>");
    longSong += QStringLiteral("</measure></part></score-partwise>");
    const struct {
        const char* name;
        QByteArray xml;
        const char* reason;
    } cases[] = {
        {"cut short", "<score-partwise><part-list>", "不是正确的 XML"},
        {"malformed", "<score-partwise><part-list></score-partwise>", "不是正确的 XML"},
        {"wrong root", "<html><body/></html>", "不是 MusicXML 乐谱（根元素是 <html>）"},
        {"timewise", "<score-timewise/>", "score-timewise"},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE score-partwise [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<score-partwise><work><work-title>&b;</work-title></work></score-partwise>",
         "实体声明"},
        {"an undeclared entity", "<score-partwise><work><work-title>&xx;</work-title></work></score-partwise>", "XML"},
        {"no pitched part", score({n("R", 16)}), "没有带音高的声部"},
        {"zero divisions", score({n("C4", 4)}, QStringLiteral("<divisions>0</divisions>")), "divisions 值 0 不合理"},
        {"absurd divisions", score({n("C4", 4)}, QStringLiteral("<divisions>1e300</divisions>")), "divisions"},
        {"negative duration", score({n("C4", -4)}), "时值（duration -4）不合理"},
        {"absurd duration", score({n("C4", 1000000000)}), "时值（duration 1e+09）不合理"},
        {"a duration that is no number", score({QStringLiteral("<note><rest/><duration>x</duration></note>")}), "<duration> 不是数"},
        {"a million measures", millionMeasures.toUtf8(), "小节太多"},
        {"longer than a song can be", longSong.toUtf8(), "超出了本软件最多能容纳的"},
    };
    // The reference encoding is taken once; each case then compares its own song's encoding with
    // it, so any write into the song before the refusal shows up.
    Song base;
    fillOpenSong(base);
    const QByteArray before = *encodeGequ(base, base.GequInfo.MingCheng);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song song;
        fillOpenSong(song);
        const MusicXmlImport r = importMusicXmlData(song, c.xml, false, QStringLiteral("坏.musicxml"));
        // Every case must refuse, with the application title and a text that begins with the fixed
        // prefix naming 坏.musicxml.
        ASSERT_TRUE(r.refusal);
        EXPECT_EQ(r.refusal->title, applicationTitle());
        EXPECT_TRUE(r.refusal->text.startsWith(QStringLiteral("不能打开 MusicXML 文件 坏.musicxml："))) << r.refusal->text.toStdString();
        EXPECT_TRUE(r.refusal->text.contains(QString::fromUtf8(c.reason))) << r.refusal->text.toStdString();
        EXPECT_EQ(*encodeGequ(song, song.GequInfo.MingCheng), before);
        // Refusal must also leave the song's file path as it was.
        EXPECT_EQ(song.GequFile, base.GequFile);
    }
}

TEST(MusicXmlImport, CompressedScoresAreReadThroughTheirContainer)
{
    const QByteArray xml = score({n("E4", 16)});
    // packMxl returns no value when packing fails, so the result is checked before use.
    const std::optional<QByteArray> mxl = packMxl(xml);
    ASSERT_TRUE(mxl);
    Song song;
    // The true flag tells the importer the bytes are a packed archive.
    const MusicXmlImport r = importMusicXmlData(song, *mxl, true, QStringLiteral("曲.mxl"));
    ASSERT_FALSE(r.refusal) << r.refusal->text.toStdString();
    EXPECT_EQ(melody(song), "| 3 · - · - · - · |");

    // The same through a file, found to be an archive by its first bytes.
    QTemporaryDir dir;
    // writeMxl returns nullopt on success.
    ASSERT_EQ(writeMxl(dir.filePath("曲.mxl"), xml), std::nullopt);
    Song fromFile;
    ASSERT_FALSE(importMusicXml(fromFile, dir.filePath("曲.mxl")).refusal);
    EXPECT_EQ(melody(fromFile), melody(song));

    // A score that unpacks beyond the cap, an archive without its container,
    // and no archive at all.
    QByteArray bomb = xml;
    // The padding equals the unpack cap, so with the rest of the score the unpacked size is over
    // it; runs of spaces compress well, keeping the archive under 1 MiB.
    bomb.insert(bomb.indexOf("<part-list>"), QByteArray(kMxlMaxUnpackedBytes, ' '));
    const std::optional<QByteArray> packedBomb = packMxl(bomb);
    ASSERT_TRUE(packedBomb);
    ASSERT_LT(packedBomb->size(), 1024 * 1024);
    // Both names are 22 bytes long, so the archive's offsets stay valid and only the container
    // file's name differs.
    const std::optional<QByteArray> noContainer = [&] {
        QByteArray a = *mxl;
        a.replace("META-INF/container.xml", "META-INF/something.xml");
        return std::optional<QByteArray>(a);
    }();
    // "not a zip" starts with the ZIP local header signature but has nothing of an archive after
    // it.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } bad[] = {
        {"zip bomb", *packedBomb, "解压后超过 64 MB"},
        {"no container", *noContainer, "没有文件 META-INF/container.xml"},
        {"not a zip", "PK\x03\x04 no archive at all", "不是 MusicXML 压缩包"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        Song s;
        fillOpenSong(s);
        const MusicXmlImport r = importMusicXmlData(s, c.bytes, true, QStringLiteral("坏.mxl"));
        ASSERT_TRUE(r.refusal);
        EXPECT_TRUE(r.refusal->text.contains(QStringLiteral("坏.mxl"))) << r.refusal->text.toStdString();
        EXPECT_TRUE(r.refusal->text.contains(QString::fromUtf8(c.reason))) << r.refusal->text.toStdString();
        // Only the title is checked here; a refused archive leaves it as fillOpenSong set it.
        EXPECT_EQ(s.GequInfo.MingCheng, QStringLiteral("原来的歌"));
    }
}

// Every example song exported and opened again: the same header, and the
// same cells, kinds, names, instruments, channels and lyrics in every line
// but the percussion lines, which come back only as a warning.
// Everything the song holds but LastHang (set only by saving): the header,
// every line's members and the whole grid, both layers.
void expectSameSong(const Song& back, const Song& original)
{
    // LastHang is copied from the imported song, so the header comparison ignores it and checks
    // every other field.
    SongHeader expected = original.GequInfo;
    expected.LastHang = back.GequInfo.LastHang;
    EXPECT_EQ(back.GequInfo, expected);
    // The larger EndCOL is used, so columns present in only one of the two songs still get
    // rendered and compared.
    const int end = std::max(back.GequInfo.EndCOL, original.GequInfo.EndCOL);
    for (int l = 0; l < kLineCount; ++l) {
        SCOPED_TRACE("line " + std::to_string(l));
        const track& a = original.line(l);
        const track& b = back.line(l);
        EXPECT_EQ(b.LineHao, a.LineHao);
        EXPECT_EQ(b.shuxing, a.shuxing);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.yueqi_bianhao, a.yueqi_bianhao);
        EXPECT_EQ(b.Chanel, a.Chanel);
        EXPECT_EQ(b.Volume, a.Volume);
        EXPECT_EQ(b.geci, a.geci);
        EXPECT_EQ(test::render(back, l, 0, end), test::render(original, l, 0, end));
    }
    // Besides the rendered text, the whole grid must match, both layers.
    EXPECT_TRUE(back.NoteGrid == original.NoteGrid);
    EXPECT_EQ(findLayoutFault(back), std::nullopt);
}

// The beat columns of a line's measure.
std::vector<int> beatsOf(const Song& song, int line, int measure)
{
    std::vector<int> out;
    // The walk starts one column after the measure's start and stops at the next kBarLine cell,
    // collecting every column whose cell is nonzero.
    for (int c = test::measureStart(song, measure) + 1; song.NoteGrid.note(line, c) != kBarLine; ++c)
        if (song.NoteGrid.note(line, c) != 0)
            out.push_back(c);
    return out;
}

// 3/4 with two percussion lines (one never sounds, so it has no part of its
// own), chords with patterns, and volumes of every kind.
void percussionIn34(Song& song)
{
    CreateGequ(song, QStringLiteral("三拍子鼓"), 1, 6);
    song.GequInfo.SuDu = 96;
    for (const char* m : {"1 2 3", "5 - 6_ 7_", "1' - -", "3 2 1"})
        test::typeInto(song, 1, test::measureCount(song), m);
    ASSERT_EQ(setLineKind(song, 3, kind::percussion()), std::nullopt);
    ASSERT_EQ(setLineKind(song, 5, kind::percussion()), std::nullopt);
    const int patterns[][3] = {{5, 0, 0}, {0, 12, 0}, {0, 0, 0}, {37, 0, 2}};
    for (int m = 0; m < 4; ++m)
        for (int b = 0; b < 3; ++b)
            ASSERT_EQ(setPercussionCell(song, 3, beatsOf(song, 3, m)[b], static_cast<std::uint8_t>(patterns[m][b])), std::nullopt);
    ASSERT_EQ(setChordCell(song, beatsOf(song, 0, 0)[0], 72, 2), std::nullopt);
    ASSERT_EQ(setChordCell(song, beatsOf(song, 0, 1)[2], 200, 0), std::nullopt);
    ASSERT_EQ(setChordCell(song, beatsOf(song, 0, 3)[1], 40, 7), std::nullopt);
    song.line(3).name = QStringLiteral("军鼓 二");
    song.line(3).Volume = 73;
    song.line(3).Chanel = 9;
    song.line(5).name = QString();
    song.line(5).Volume = 1;
    song.line(0).Volume = 127;
    song.line(1).Volume = 101;
    song.line(1).yueqi_bianhao = 73;
}

// Ties (across bar lines too), triplets and two lyrics verses under line 1,
// a second melody with a lyrics line of its own on lines the user chose.
void tiesTripletsLyrics(Song& song)
{
    CreateGequ(song, QStringLiteral("连音与歌词"), 0, 4);
    // "~" ties a note into the next, and "31_", "32_", "33_" write an eighth triplet; measures 1
    // and 2 end in ties across the bar line.
    for (const char* m : {"1 2 3 5~", "5 - 31_ 32_ 33_ 4~", "4 0 35_ 36_ 37,_ 5", "5_ 6__ 7__ 1' - -"})
        test::typeInto(song, 1, test::measureCount(song), m);
    ASSERT_EQ(setLineKind(song, 2, kind::lyrics()), std::nullopt);
    ASSERT_EQ(setLineKind(song, 3, kind::lyrics()), std::nullopt);
    ASSERT_EQ(setLineKind(song, 6, kind::melody()), std::nullopt);
    ASSERT_EQ(setLineKind(song, 7, kind::lyrics()), std::nullopt);
    const char* low[] = {"1, - - -", "5, - - 1~", "1 - - -", "0 1 - -"};
    for (int m = 0; m < 4; ++m)
        test::typeInto(song, 6, m, low[m]);
    const QString verse1 = QStringLiteral("我们的田野美丽的河水");
    const QString verse2 = QStringLiteral("风吹稻花香两岸");
    int k = 0;
    for (int c = 0; c < song.GequInfo.EndCOL; ++c) {
        const int code = song.NoteGrid.note(1, c) & kCodeMask;
        // Cells whose masked code lies outside the seven degrees from kDegree1 get no character.
        if (code < kDegree1 || code > kDegree1 + 6)
            continue;
        if (k < verse1.size())
            song.line(2).geci[c] = verse1[k];
        if (k < verse2.size())
            song.line(3).geci[c] = verse2[k];
        ++k;
    }
    song.line(6).name = QStringLiteral("大提琴");
    song.line(6).yueqi_bianhao = 42;
    song.line(6).Chanel = 11;
    song.line(7).geci[beatsOf(song, 6, 0)[0]] = QChar(u'啊');
    song.line(3).name = QStringLiteral("第二段");
}

// The examples and small songs with percussion, ties, triplets and lyrics come
// back exactly as they were, with no warning.
TEST(MusicXmlImport, SongsSurviveExportAndImport)
{
    std::vector<std::pair<std::string, std::unique_ptr<Song>>> songs;
    const QDir examples(QStringLiteral(JY_EXAMPLES_DIR));
    const QStringList files = examples.entryList({QStringLiteral("*.MUS")}, QDir::Files, QDir::Name);
    // Exactly three example .MUS files are expected, in name order.
    ASSERT_EQ(files.size(), 3);
    for (const QString& f : files) {
        auto song = std::make_unique<Song>();
        ASSERT_EQ(OpenGequ(*song, examples.filePath(f)), std::nullopt);
        songs.emplace_back(f.toStdString(), std::move(song));
    }
    // Built songs as a saved file holds them (no lyrics text on other lines).
    for (const auto& [name, build] : {std::pair{"percussion in 3/4", &percussionIn34},
                                      std::pair{"ties, triplets and lyrics", &tiesTripletsLyrics}}) {
        Song built;
        build(built);
        auto song = std::make_unique<Song>();
        // The built song goes through encodeGequ and decodeGequ, so the comparison uses what a
        // saved file keeps rather than the song in memory.
        ASSERT_EQ(decodeGequ(*song, *encodeGequ(built, built.GequInfo.MingCheng)), std::nullopt);
        songs.emplace_back(name, std::move(song));
    }
    bool percussionSeen = false;
    for (const auto& [name, original] : songs) {
        SCOPED_TRACE(name);
        ASSERT_EQ(findLayoutFault(*original), std::nullopt);
        for (int l = 2; l < kLineCount; ++l)
            percussionSeen = percussionSeen || original->line(l).shuxing == kind::percussion();
        Song back;
        const MusicXmlImport r = importMusicXmlData(back, exportMusicXml(*original), false, QStringLiteral("曲.musicxml"));
        ASSERT_FALSE(r.refusal) << r.refusal->text.toStdString();
        // A round trip of the program's own export must raise no warning.
        EXPECT_EQ(warnings(r), "");
        expectSameSong(back, *original);
    }
    EXPECT_TRUE(percussionSeen);
}

// Line 1's symbols without the empty columns between them.
std::string notesOf(const Song& song)
{
    // Stripping "· " makes notesOf compare symbols only, so "| 1 · - · |" becomes "| 1 - |"
    // whatever the spacing.
    return QString::fromStdString(melody(song)).remove(QStringLiteral("· ")).toStdString();
}

// A record our own export keeps that was damaged on the way is not used: the
// score opens as any MusicXML score would, with a warning, and the song it
// gives passes the layout checker. A score from another program with the same
// fields keeps its percussion out as before.
TEST(MusicXmlImport, DamagedRecordsFallBackToThePlainScore)
{
    Song original;
    percussionIn34(original);
    const QString xml = QString::fromUtf8(exportMusicXml(original));
    // The regex captures the field's opening tag and the '<' after its text; only the text between
    // them is replaced. The EXPECT makes sure the field exists, so no case passes without a
    // change.
    auto withField = [&](const char* name, const char* value) {
        const QRegularExpression field(QStringLiteral("(<miscellaneous-field name=\"%1\">)[^<]*(<)").arg(QString::fromLatin1(name)));
        EXPECT_TRUE(xml.contains(field)) << name;
        // xml is const and replace works in place, so each case works on its own copy.
        return QString(xml).replace(field, QStringLiteral("\\1%1\\2").arg(QString::fromUtf8(value))).toUtf8();
    };
    const QString damaged = QStringLiteral("本软件导出时附加的记录有误");
    const QString noDrums = QStringLiteral("打击乐声部未导入");
    const struct {
        const char* name;
        QByteArray xml;
        QString warning;        // a warning there must be
        bool percussionBack;    // line 3 comes back as the percussion line
    } cases[] = {
        {"a pattern that is no number", withField("jianyun-percussion-line-3", "5 x 0 | 0 12 0 | 0 0 0 | 37 0 2"), noDrums, false},
        {"a measure short of a beat", withField("jianyun-percussion-line-3", "5 0 | 0 12 0 | 0 0 0 | 37 0 2"), noDrums, false},
        {"a measure too many", withField("jianyun-percussion-line-3", "5 0 0 | 0 12 0 | 0 0 0 | 37 0 2 | 0 0 0"), noDrums, false},
        {"a pattern beyond the table", withField("jianyun-percussion-line-3", "5 0 0 | 0 51 0 | 0 0 0 | 37 0 2"), noDrums, false},
        {"a negative pattern", withField("jianyun-percussion-line-3", "5 0 0 | 0 -1 0 | 0 0 0 | 37 0 2"), noDrums, false},
        {"a number too big for any type", withField("jianyun-percussion-line-3", "99999999999999999999 0 0 | 0 0 0 | 0 0 0 | 0 0 0"), noDrums, false},
        {"an empty percussion record", withField("jianyun-percussion-line-3", ""), noDrums, false},
        {"the percussion line's own record lost", withField("jianyun-line-3", "x"), noDrums, false},
        {"the percussion line's record of another kind", withField("jianyun-line-3", "73 9 0 旋律 军鼓"), noDrums, false},
        {"a chord code that is no chord", withField("jianyun-chord-line", "13/2 1/0 1/0 | 1/0 1/0 200/0 | 1/0 1/0 1/0 | 1/0 40/7 1/0"), damaged, true},
        {"a chord pattern beyond the table", withField("jianyun-chord-line", "72/31 1/0 1/0 | 1/0 1/0 200/0 | 1/0 1/0 1/0 | 1/0 40/7 1/0"), damaged, true},
        {"a chord cell without a pattern", withField("jianyun-chord-line", "72 1/0 1/0 | 1/0 1/0 200/0 | 1/0 1/0 1/0 | 1/0 40/7 1/0"), damaged, true},
        {"a volume beyond MIDI", withField("jianyun-line-1", "300 0 73 主旋律 主旋律"), damaged, true},
        {"a channel beyond MIDI", withField("jianyun-line-0", "127 16 0 和声 和声部"), damaged, true},
        {"an unknown line kind", withField("jianyun-line-5", "1 5 0 鼓 "), damaged, true},
        {"a part on a line twice", withField("jianyun-part-lines", "P1:1 P2:1 P3:3"), damaged, false},
        {"a part on a line that is none", withField("jianyun-part-lines", "P1:1 P2:0 P3:99"), damaged, false},
        {"another program", QString(xml).replace(QStringLiteral("<software>简韵工坊</software>"), QStringLiteral("<software>别的软件</software>")).toUtf8(), noDrums, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song back;
        const MusicXmlImport r = importMusicXmlData(back, c.xml, false, QStringLiteral("曲.musicxml"));
        ASSERT_FALSE(r.refusal) << r.refusal->text.toStdString();
        EXPECT_TRUE(QString::fromStdString(warnings(r)).contains(c.warning)) << warnings(r);
        EXPECT_EQ(findLayoutFault(back), std::nullopt);
        EXPECT_EQ(notesOf(back), notesOf(original));
        EXPECT_EQ(back.line(3).shuxing == kind::percussion(), c.percussionBack) << warnings(r);
        // <volume>, a percent to two places, brings a volume back without the record too.
        EXPECT_EQ(back.line(1).Volume, original.line(1).Volume);
    }
}

// The command line prints the warnings and exits 3; a clean score exits 0;
// a refused one exits 1 and leaves an existing output file as it was.
TEST(MusicXmlImport, CommandLineReportsChangesWithExitStatusThree)
{
    QTemporaryDir dir;
    // write returns the full path of the file it wrote, for use as a command-line argument.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString clean = write("clean.musicxml", score({n("C4", 16)}));
    // A grace note before the whole note makes the import warn, which must give exit status 3.
    const QString changed = write("changed.xml", score({n("D4", 0, "<grace/>") + n("C4", 16)}));
    const QString packed = dir.filePath("packed.mxl");
    ASSERT_EQ(writeMxl(packed, score({n("E4", 16)})), std::nullopt);
    // This score is cut short, so it is not well-formed XML and must be refused.
    const QString bad = write("bad.musicxml", "<score-partwise><part-list>");
    const QString out = dir.filePath("out.MUS");
    const struct {
        QString in;
        int status;
        const char* err;
    } cases[] = {
        {clean, 0, ""},
        {packed, 0, ""},
        {changed, 3, "警告：装饰音未导入：1 处，首见于第 1 小节\n"},
        {bad, 1, "不能打开 MusicXML 文件 bad.musicxml：不是正确的 XML"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        // Each case starts from an out.MUS holding just "old", so a refused run can be shown to
        // leave it untouched.
        QFile::remove(out);
        write("out.MUS", "old");
        QString outText, errText;
        QTextStream o(&outText), e(&errText);
        // The arguments are the program name, -o with the output path, then the input score.
        EXPECT_EQ(runCommandLine({QStringLiteral("jianyun"), QStringLiteral("-o"), out, c.in}, o, e), c.status);
        // QTextStream buffers its writes, so it is flushed before errText is read.
        e.flush();
        // An empty expected text means nothing at all may be written to the error stream.
        if (*c.err == 0)
            EXPECT_EQ(errText, QString());
        else
            EXPECT_TRUE(errText.startsWith(QString::fromUtf8(c.err))) << errText.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // On refusal the old bytes stay; otherwise the output must open as a song and pass the
        // layout checker.
        if (c.status == 1) {
            EXPECT_EQ(f.readAll(), QByteArray("old"));
        } else {
            Song song;
            // The read handle is closed before OpenGequ opens the same file again.
            f.close();
            ASSERT_EQ(OpenGequ(song, out), std::nullopt);
            EXPECT_EQ(findLayoutFault(song), std::nullopt);
        }
    }
}

// -o OUT.mxl writes the exported score packed; it opens again.
TEST(MusicXmlImport, CommandLineWritesCompressedScores)
{
    QTemporaryDir dir;
    const QString song = QDir(QStringLiteral(JY_EXAMPLES_DIR)).filePath(QStringLiteral("xiaoxingxing.MUS"));
    const QString mxl = dir.filePath(QStringLiteral("小星星.mxl"));
    QString outText, errText;
    QTextStream o(&outText), e(&errText);
    // The .mxl suffix on the output path is what makes the command line pack the export.
    ASSERT_EQ(runCommandLine({QStringLiteral("jianyun"), QStringLiteral("-o"), mxl, song}, o, e), 0) << errText.toStdString();
    QFile f(mxl);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Every ZIP local file header begins with the bytes "PK\x03\x04".
    ASSERT_TRUE(bytes.startsWith("PK\x03\x04"));
    // The local file header's fixed part is 30 bytes long, so the first entry's name starts at
    // offset 30.
    EXPECT_EQ(bytes.mid(30, 8), QByteArray("mimetype"));   // the first entry, stored
    Song original, back;
    ASSERT_EQ(OpenGequ(original, song), std::nullopt);
    // importMusicXml is given only the path and must detect the archive from the file's content.
    const MusicXmlImport r = importMusicXml(back, mxl);
    ASSERT_FALSE(r.refusal) << r.refusal->text.toStdString();
    EXPECT_EQ(melody(back), melody(original));
    EXPECT_EQ(back.line(2).geci, original.line(2).geci);
}

} // namespace
} // namespace jy
