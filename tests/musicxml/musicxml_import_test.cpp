// Small hand-written MusicXML scores, one notation feature each, opened as
// songs: the melody as written in the grid, the header, the chord and lyrics
// lines, and the warnings. Then scores that must be refused.
#include "accomp/banzou_tables.h"
#include "edit/layout_check.h"
#include "model/song.h"
#include "model/song_file.h"
#include "musicxml/musicxml_import.h"
#include "musicxml/mxl_archive.h"
#include "support/song_builder.h"

#include <QFile>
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
    const QString p = QString::fromLatin1(pitch);
    QString body;
    if (p == QLatin1String("R")) {
        body = QStringLiteral("<rest/>");
    } else {
        const QChar step = p[0];
        int alter = 0;
        qsizetype i = 1;
        while (i < p.size() && (p[i] == u'#' || p[i] == u'b')) {
            alter += p[i] == u'#' ? 1 : -1;
            ++i;
        }
        body = QStringLiteral("<pitch><step>%1</step>%2<octave>%3</octave></pitch>")
                   .arg(step)
                   .arg(alter ? QStringLiteral("<alter>%1</alter>").arg(alter) : QString())
                   .arg(p.mid(i));
    }
    const QString extras = QString::fromLatin1(extra);
    // <chord/> and <grace/> stand before the pitch.
    QString before, after = extras;
    for (const char* lead : {"<chord/>", "<grace/>"}) {
        if (after.contains(QLatin1String(lead))) {
            after.remove(QLatin1String(lead));
            before += QLatin1String(lead);
        }
    }
    const QString duration = before.contains(QLatin1String("<grace/>")) ? QString()
                                                                         : QStringLiteral("<duration>%1</duration>").arg(dur);
    return QStringLiteral("<note>%1%2%3<voice>%4</voice>%5</note>")
        .arg(before, body, duration, QString::fromLatin1(voice), after);
}

const char* kTriplet = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>";

// A one-part score: divisions 4 per quarter, the given key and time in the
// first measure, then the measures' contents.
QByteArray score(const std::vector<QString>& measures, const QString& attributes = QStringLiteral(
                                                           "<key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>"),
                 const QString& head = QString(), const QString& partList = QString())
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">%1"
                                 "<part-list>%2</part-list><part id=\"P1\">")
                      .arg(head, partList.isEmpty() ? QStringLiteral("<score-part id=\"P1\"><part-name>笛子</part-name></score-part>") : partList);
    for (std::size_t i = 0; i < measures.size(); ++i) {
        xml += QStringLiteral("<measure number=\"%1\">").arg(i + 1);
        if (i == 0)
            xml += QStringLiteral("<attributes>%1</attributes>").arg(attributes.contains(QLatin1String("<divisions>")) ? attributes : QStringLiteral("<divisions>4</divisions>") + attributes);
        xml += measures[i] + QStringLiteral("</measure>");
    }
    xml += QStringLiteral("</part></score-partwise>");
    return xml.toUtf8();
}

struct Opened {
    MusicXmlImport result;
    std::unique_ptr<Song> song = std::make_unique<Song>();
};

Opened open(const QByteArray& xml)
{
    Opened o;
    o.result = importMusicXmlData(*o.song, xml, false, QStringLiteral("曲.musicxml"));
    return o;
}

std::string melody(const Song& song, int line = 1)
{
    return test::render(song, line, 0, song.GequInfo.EndCOL - 1);
}

std::string warnings(const MusicXmlImport& r)
{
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
    const QString threeFour = QStringLiteral("<key><fifths>0</fifths></key><time><beats>3</beats><beat-type>4</beat-type></time>");
    const QString dMajor = QStringLiteral("<key><fifths>2</fifths></key><time><beats>2</beats><beat-type>4</beat-type></time>");
    const QString fMajor = QStringLiteral("<key><fifths>-1</fifths></key><time><beats>2</beats><beat-type>4</beat-type></time>");
    const QString pickup = QStringLiteral("<key><fifths>0</fifths></key><time><beats>3</beats><beat-type>4</beat-type></time>");
    const QString twelve = QStringLiteral("<divisions>12</divisions><time><beats>4</beats><beat-type>4</beat-type></time>");
    const QString twenty = QStringLiteral("<divisions>20</divisions><time><beats>4</beats><beat-type>4</beat-type></time>");
    const QString sixEight = QStringLiteral("<key><fifths>0</fifths></key><time><beats>6</beats><beat-type>8</beat-type></time>");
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
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened o = open(score(c.measures, c.attributes.isEmpty()
                                                    ? QStringLiteral("<key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>")
                                                    : c.attributes));
        ASSERT_FALSE(o.result.refusal) << o.result.refusal->text.toStdString();
        EXPECT_EQ(findLayoutFault(*o.song), std::nullopt);
        EXPECT_EQ(melody(*o.song), c.expected);
        EXPECT_EQ(warnings(o.result), c.warning);
    }
}

} // namespace
} // namespace jy
