// MusicXML export: the notation written for each kind of line, validity
// against the MusicXML 4.0 schema, and the sound of the file as MuseScore 3
// plays it compared note for note with our own MIDI export.
#include "accomp/chord_code.h"
#include "app/command_line.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"
#include "musicxml/musicxml_export.h"
#include "musicxml/mxl_archive.h"
#include "play/player.h"
#include "play/play_support.h"
#include "support/song_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <iostream>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace jy {
namespace {

using test::typeInto;

// Key codes.
constexpr int kC = 3, kD = 4, kF = 6, kG = 7, kBFlat = 0x22, kEFlat = 0x25, kFSharp = 0x16, kE = 5;

// A song of the given meter and key with line 1 typed measure by measure.
void buildMelody(Song& song, int jiePai, int key, const std::vector<std::string>& measures, int line = 1)
{
    if (song.GequInfo.EndCOL == 1) {
        song.GequInfo.JiePai = static_cast<std::int16_t>(jiePai);
        song.GequInfo.Diao = static_cast<std::int16_t>(key);
    }
    // Measure m of the list is typed as measure m of the given line, so a line's first string
    // always lands in measure 0.
    for (std::size_t m = 0; m < measures.size(); ++m)
        typeInto(song, line, static_cast<int>(m), measures[m]);
}

// A triplet of quarter notes (degree 6) written over beats 3 and 4 of a measure.
void tripletQuartersOnBeat3(Song& song, int measure)
{
    int c = test::firstBeat(song, 1, test::measureStart(song, measure));
    c = song.line(1).nextYin(song.line(1).nextYin(c));
    // One write of degree 6 (kDegree1 + 5) with kTripletFlag stands for the whole triplet.
    // MelodyNotation expects it to come out as three triplet quarters "3A4:4[ 3A4:4 3A4:4]" over
    // beats 3 and 4.
    ASSERT_EQ(song.line(1).writeYin(c, static_cast<std::uint8_t>((kDegree1 + 5) | kTripletFlag), test::attrOf(0)), std::nullopt);
}

// The notes of one part as compact text: pitch ("C4", "F#4", "Bb3") or "R",
// ":" and the type's denominator (1 whole ... 32), a "." per dot, then "~" tie
// start, "(" ")" slur start and stop, "!" an accidental shown; a leading "3"
// for a 3:2 time modification and "[" "]" for the tuplet bracket. Measures
// are separated by "|".
std::string notesOf(const QByteArray& xml, const QString& partId)
{
    QXmlStreamReader r(xml);
    std::string out;
    // Each part start element sets or clears this by comparing its id with partId, and each part
    // end clears it. Only the matching part's elements reach the note handling.
    bool inPart = false;
    // Counts the measures of the matching part so that "| " goes before every measure but the
    // first. For example, the second measure start finds measure == 1 and writes the separator.
    int measure = 0;
    // These hold the pieces of the current note across its child elements. The pitch is put
    // together when octave arrives, after step and alter. A rest has no octave, so its pitch stays
    // "R".
    std::string pitch, type, flags, step, alter, octave;
    bool triplet = false, inNote = false;
    while (!r.atEnd()) {
        r.readNext();
        const QString name = r.name().toString();
        if (r.isStartElement()) {
            if (name == QLatin1String("part"))
                inPart = r.attributes().value(QLatin1String("id")) == partId;
            if (!inPart)
                continue;
            // The first measure start only increments the counter. Because this is an else-if
            // chain, a measure element never falls into the note branches.
            if (name == QLatin1String("measure") && measure++ > 0)
                out += "| ";
            else if (name == QLatin1String("note")) {
                // Per-note state is reset at each note start. step is not reset because octave
                // always overwrites the pitch built from it. alter must be cleared because
                // unaltered notes carry no alter element.
                inNote = true;
                pitch = "R";
                type.clear();
                flags.clear();
                alter.clear();
                triplet = false;
            } else if (inNote && name == QLatin1String("step"))
                step = r.readElementText().toStdString();
            else if (inNote && name == QLatin1String("alter")) {
                // An alter of 2 becomes "##" and -1 becomes "b", giving "C##4" or "Bb3". An alter
                // of 0 gives an empty string.
                const int a = r.readElementText().toInt();
                alter = a > 0 ? std::string(a, '#') : std::string(-a, 'b');
            } else if (inNote && name == QLatin1String("octave"))
                pitch = step + alter + r.readElementText().toStdString();
            else if (inNote && name == QLatin1String("type")) {
                // Maps the MusicXML type names to denominators. at() throws for any name not
                // listed, which fails the test instead of printing a wrong value.
                static const std::map<QString, std::string> den = {{"whole", "1"}, {"half", "2"}, {"quarter", "4"},
                                                                   {"eighth", "8"}, {"16th", "16"}, {"32nd", "32"}, {"64th", "64"}};
                type = den.at(r.readElementText());
            } else if (inNote && name == QLatin1String("dot"))
                type += ".";
            else if (inNote && name == QLatin1String("tie") && r.attributes().value(QLatin1String("type")) == QLatin1String("start"))
                flags += "~";
            else if (inNote && name == QLatin1String("slur"))
                flags += r.attributes().value(QLatin1String("type")) == QLatin1String("start") ? "(" : ")";
            else if (inNote && name == QLatin1String("accidental"))
                flags += "!";
            else if (inNote && name == QLatin1String("time-modification"))
                triplet = true;
            else if (inNote && name == QLatin1String("tuplet"))
                flags += r.attributes().value(QLatin1String("type")) == QLatin1String("start") ? "[" : "]";
        } else if (r.isEndElement() && inPart && name == QLatin1String("note")) {
            // On note end the text is written as the optional "3", then pitch, ":", type and
            // flags. A first triplet eighth on C, for example, gives "3C4:8[".
            inNote = false;
            out += (triplet ? "3" : "") + pitch + ":" + type + flags + " ";
        } else if (r.isEndElement() && name == QLatin1String("part")) {
            // Any part end clears inPart, matching or not, so notes after it are never counted.
            inPart = false;
        }
    }
    // A malformed document fails here. The partial text is still returned.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    // Removes the trailing space left after the last note.
    if (!out.empty())
        out.pop_back();
    return out;
}

// What a melody line is written as: key, meter, measures typed -> notes of the first part.
struct NotationCase {
    const char* what;
    int jiePai;
    int key;
    std::vector<std::string> measures;
    // The expected notes of part P1 as notesOf writes them.
    const char* expected;
};

TEST(MusicXmlExport, MelodyNotation)
{
    const NotationCase cases[] = {
        {"values and dots", 0, kC, {"1 2_ 3_ 4 . 5_"}, "C4:4 D4:8 E4:8 F4:4. G4:8"},
        {"whole, dotted half, double dot", 0, kC, {"1 - - -", "1 - - 2", "1 . . 2__ 3 4"},
         "C4:1 | C4:2. D4:4 | C4:4.. D4:16 E4:4 F4:4"},
        {"a dash then a dot: tied values", 0, kC, {"1 - . 2_ 3"}, "C4:2~ C4:8 D4:8 E4:4"},
        {"rests", 0, kC, {"0 1 0_ 1_ 0"}, "R:4 C4:4 R:8 C4:8 R:4"},
        {"key D spells sharps", 0, kD, {"1 3 7 1'"}, "D4:4 F#4:4 C#5:4 D5:4"},
        {"a sharp holds to the bar line", 0, kF, {"4 7 # 4 4", "4 1 1 1"}, "Bb4:4 E5:4 B4:4! B4:4 | Bb4:4 F4:4 F4:4 F4:4"},
        {"three octaves down and up, key G", 0, kG, {"1,,, 5, 1''' b 7"}, "G0:4 D3:4 G6:4 F4:4!"},
        {"flat key, signs", 1, kEFlat, {"3 # 5 b 2", "n 3 3 3"}, "G4:4 B4:4! Fb4:4! | G4:4! G4:4 G4:4"},
        {"two sharps: a double sharp", 2, kC, {"# # 1 1"}, "C##4:4! C##4:4"},
        {"key F sharp", 0, kFSharp, {"1 4 7 1'"}, "F#3:4 B3:4 E#4:4 F#4:4"},
        {"ties and slurs", 0, kC, {"1 2~ 2 3~", "3 4~ 5 -"}, "C4:4 D4:4~ D4:4 E4:4~ | E4:4 F4:4( G4:2)"},
        {"a slur over three notes", 0, kC, {"1~ 2~ 3 4"}, "C4:4( D4:4 E4:4) F4:4"},
        {"triplet eighths", 0, kC, {"31_ 32_ 33_ 4 5 6"}, "3C4:8[ 3D4:8 3E4:8] F4:4 G4:4 A4:4"},
        {"3/4 and 2/4 measures", 1, kC, {"1 - 2"}, "C4:2 D4:4"},
    };
    for (const NotationCase& c : cases) {
        SCOPED_TRACE(c.what);
        Song song;
        buildMelody(song, c.jiePai, c.key, c.measures);
        EXPECT_EQ(notesOf(exportMusicXml(song), QStringLiteral("P1")), c.expected);
    }
    // Triplet quarters cannot be typed as text. They need writeYin after the measure is typed, so
    // they are checked outside the table.
    SCOPED_TRACE("triplet quarters");
    Song song;
    buildMelody(song, 0, kC, {"1 2 3 4"});
    tripletQuartersOnBeat3(song, 0);
    EXPECT_EQ(notesOf(exportMusicXml(song), QStringLiteral("P1")), "C4:4 D4:4 3A4:4[ 3A4:4 3A4:4]");
}

// The tree of an exported file, for the structural checks.
struct Doc {
    QByteArray xml;
    std::string text() const { return xml.toStdString(); }
    // Whether the file holds s, white space between elements left out of both.
    bool has(const char* s) const
    {
        // Whitespace between tags is dropped from both the file and s. The indentation inside the
        // expected strings therefore does not have to match the exporter's.
        static const QRegularExpression between(QStringLiteral(">\\s+<"));
        return QString::fromUtf8(xml).replace(between, QStringLiteral("><")).contains(QString::fromUtf8(s).replace(between, QStringLiteral("><")));
    }
    // Counts raw occurrences with no whitespace folding, so s must match byte for byte.
    int count(const char* s) const { return static_cast<int>(xml.count(s)); }
};

TEST(MusicXmlExport, HeaderPartsAndInstruments)
{
    Song song;
    song.GequInfo.MingCheng = QStringLiteral("茉莉花");
    // SuDu is expected both as the metronome's per-minute value and as the sound tempo.
    song.GequInfo.SuDu = 84;
    test::setKind(song, 2, "歌词");
    test::setKind(song, 3, "旋律");
    test::setKind(song, 4, "打击乐器");
    test::setKind(song, 6, "旋律");  // a melody line with notes of its own, not under line 3
    test::setKind(song, 7, "主旋律");  // not played on any line but 1: no part
    song.line(3).name = QStringLiteral("低音");
    // Instrument 33 and channel 5 are expected to appear as midi-program 34 and midi-channel 6 in
    // the file.
    song.line(3).yueqi_bianhao = 33;
    song.line(3).Chanel = 5;
    buildMelody(song, 0, kBFlat, {"1 2 3 4"});
    buildMelody(song, 0, kBFlat, {"1, - 5, -"}, 3);
    buildMelody(song, 0, kBFlat, {"5 - - -"}, 6);
    song.NoteGrid.setCell(0, test::firstBeat(song, 0, 0), 72, 2);
    song.NoteGrid.setAttr(4, test::firstBeat(song, 4, 0), 5);
    const Doc d{exportMusicXml(song)};

    EXPECT_TRUE(d.has("<work-title>茉莉花</work-title>"));
    // Key kBFlat is expected to give two flats.
    EXPECT_TRUE(d.has("<fifths>-2</fifths>"));
    EXPECT_TRUE(d.has("<beats>4</beats>"));
    EXPECT_TRUE(d.has("<per-minute>84</per-minute>"));
    EXPECT_TRUE(d.has("<sound tempo=\"84\"/>"));
    // Melodies 1, 3, 6, then the accompaniment, then percussion; the lyrics line is no part.
    EXPECT_EQ(d.count("<score-part "), 5);
    EXPECT_TRUE(d.has("<part-name>低音</part-name>"));
    EXPECT_TRUE(d.has("<midi-channel>6</midi-channel>\n    <midi-program>34</midi-program>"));
    EXPECT_TRUE(d.has("<part-name>和声部 伴奏</part-name>"));
    EXPECT_TRUE(d.has("<sign>percussion</sign>"));
    EXPECT_TRUE(d.has("<midi-channel>10</midi-channel>"));
    EXPECT_TRUE(d.has("<unpitched>"));
    EXPECT_TRUE(d.has("<midi-unpitched>"));
    EXPECT_EQ(notesOf(d.xml, QStringLiteral("P2")), "Bb2:2 F3:2");
    EXPECT_EQ(notesOf(d.xml, QStringLiteral("P3")), "F4:1");
    // Where the parts come from and the cells MusicXML has no place for.
    EXPECT_TRUE(d.has("<miscellaneous-field name=\"jianyun-part-lines\">P1:1 P2:3 P3:6 P4:0 P5:4</miscellaneous-field>"));
    EXPECT_TRUE(d.has("<miscellaneous-field name=\"jianyun-chord-line\">72/2 1/0 1/0 1/0</miscellaneous-field>"));
    EXPECT_TRUE(d.has("<miscellaneous-field name=\"jianyun-percussion-line-4\">5 0 0 0</miscellaneous-field>"));
    // The bass part lies low: a bass clef.
    EXPECT_EQ(d.count("<sign>F</sign>"), 2);  // the bass line and the accompaniment
}

TEST(MusicXmlExport, LyricsVersesAndChords)
{
    Song song;
    test::setKind(song, 2, "歌词");
    test::setKind(song, 3, "歌词");
    buildMelody(song, 0, kC, {"1 2 0 3", "5 - - -"});
    const int n1 = test::firstBeat(song, 1, 0);
    // One full-width space per column up to EndCOL, so the lyric string can be indexed by the same
    // columns as the notes.
    const QString blank(song.GequInfo.EndCOL + 1, QChar(0x3000));
    song.line(2).geci = blank;
    song.line(3).geci = blank;
    // Verse 1 on the first two notes and on the whole note, verse 2 on the first note only.
    song.line(2).geci[n1] = QChar(u'一');
    song.line(2).geci[song.line(1).nextYin(n1)] = QChar(u'闪');
    song.line(2).geci[test::firstBeat(song, 1, test::measureStart(song, 1))] = QChar(u'晶');
    song.line(3).geci[n1] = QChar(u'满');
    // Chords: C on beat 1, #Fm7 on beat 3 of measure 1 (where a rest starts), bB on beat 2 of
    // measure 2 (inside the whole note).
    const int bar0 = test::measureStart(song, 0), bar1 = test::measureStart(song, 1);
    auto beatCol = [&](int bar, int beat) {
        int c = test::firstBeat(song, 0, bar);
        for (int i = 0; i < beat; ++i)
            c = song.line(0).nextChar(c);
        return c;
    };
    // Code 96 is expected to export as a C major harmony with no offset, since it sits on a note
    // start.
    song.NoteGrid.setNote(0, beatCol(bar0, 0), 96);
    // The sum is the chord code that the expectations below read back as root F with alter 1 and
    // kind m7. It sits where the rest starts, so it also needs no offset.
    song.NoteGrid.setNote(0, beatCol(bar0, 2), 16 + 4 + 2 + (6 << 5));
    // Code 72 is expected to export with root B and alter -1. It falls inside the whole note,
    // which gives the only offset.
    song.NoteGrid.setNote(0, beatCol(bar1, 1), 72);
    const Doc d{exportMusicXml(song)};

    EXPECT_EQ(d.count("<lyric number=\"1\">"), 3);
    EXPECT_EQ(d.count("<lyric number=\"2\">"), 1);
    EXPECT_TRUE(d.has("<text>一</text>"));
    EXPECT_TRUE(d.has("<text>闪</text>"));
    EXPECT_TRUE(d.has("<text>晶</text>"));
    EXPECT_TRUE(d.has("<text>满</text>"));
    // The lyrics stand on the notes they belong to.
    const std::string t = d.text();
    // Each syllable must come after its note's step and before the next note's step.
    EXPECT_LT(t.find("<step>C</step>"), t.find("<text>一</text>"));
    EXPECT_LT(t.find("<text>一</text>"), t.find("<step>D</step>"));
    EXPECT_LT(t.find("<step>D</step>"), t.find("<text>闪</text>"));

    EXPECT_EQ(d.count("<harmony>"), 3);
    EXPECT_TRUE(d.has("<root-step>C</root-step>\n     </root>\n     <kind text=\"\">major</kind>"));
    EXPECT_TRUE(d.has("<root-step>F</root-step>\n      <root-alter>1</root-alter>\n     </root>\n     "
                      "<kind text=\"m7\">minor-seventh</kind>"));
    EXPECT_TRUE(d.has("<root-step>B</root-step>\n      <root-alter>-1</root-alter>"));
    // bB starts one beat into the whole note.
    EXPECT_TRUE(d.has("<offset>96</offset>"));
    EXPECT_EQ(d.count("<offset>"), 1);
}

TEST(MusicXmlExport, FileIsWrittenWholeOrNotAtAll)
{
    Song song;
    buildMelody(song, 0, kC, {"1 2 3 4"});
    QTemporaryDir dir;
    const QString path = dir.filePath("a.musicxml");
    ASSERT_EQ(exportMusicXmlFile(song, path), std::nullopt);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file must hold exactly the bytes of the in-memory export.
    EXPECT_EQ(f.readAll(), exportMusicXml(song));

    // The directories do not exist, so the write must fail.
    const QString missing = dir.filePath("no/such/dir/b.musicxml");
    const Refusal r = exportMusicXmlFile(song, missing);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->text.contains(QStringLiteral("b.musicxml")));
    // A failed export must leave no partial file behind.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// ---- Files checked by outside programs ----

QString findProgram(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// xmllint against the MusicXML 4.0 schema, offline. Empty when valid, else its
// complaint. Without the schema (JY_MUSICXML_SCHEMA_DIR) nothing is checked,
// and that is said once.
std::string schemaProblem(const QString& file)
{
    // JY_MUSICXML_SCHEMA_DIR is a compile-time macro naming the directory of musicxml.xsd and
    // catalog.xml.
    const QString schemaDir = QStringLiteral(JY_MUSICXML_SCHEMA_DIR);
    if (!QFileInfo::exists(schemaDir + QStringLiteral("/musicxml.xsd"))) {
        // Static, so the missing-schema message is printed once per test process while every call
        // still returns empty.
        static bool told = false;
        if (!told)
            std::cerr << "MusicXML schema not found in " << schemaDir.toStdString()
                      << ": the exports are not validated (set JY_MUSICXML_SCHEMA_DIR)\n";
        told = true;
        return {};
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The catalog lets xmllint resolve the schema's imports from local files. --nonet below
    // forbids fetching them over the network.
    env.insert(QStringLiteral("XML_CATALOG_FILES"), schemaDir + QStringLiteral("/catalog.xml"));
    p.setProcessEnvironment(env);
    p.start(findProgram("xmllint"), {"--noout", "--nonet", "--schema", schemaDir + "/musicxml.xsd", file});
    if (!p.waitForFinished(120000))
        return "xmllint did not finish";
    // xmllint exits with 0 for a valid file. Otherwise its stderr becomes the complaint that the
    // caller compares with "".
    if (p.exitCode() == 0)
        return {};
    return p.readAllStandardError().toStdString();
}

// Notes of a MIDI file per channel, on the 96-tick grid, read by Python's mido; the
// notes of ours (first) that mscore3's file (second) lacks and the other way round.
std::string compareMidi(const QString& ours, const QString& theirs, int* ourCount)
{
    // The script puts the notes of both files on a 96-per-quarter grid, grouped by channel. A new
    // on or off of the same channel and key ends the sounding note, and zero-length notes are
    // dropped. Each of our notes takes the first unused match of mscore3's within one tick of
    // onset and length. Every leftover is printed as missing or extra, after a first line holding
    // our note count.
    static const char* script = R"(
import sys, mido
def notes(path):
    m = mido.MidiFile(path)
    res = {}
    for tr in m.tracks:
        t = 0; sounding = {}
        def close(k, t):
            if k in sounding:
                on = sounding.pop(k)
                if t > on: res.setdefault(k[0], []).append((k[1], on * 96 / m.ticks_per_beat, (t - on) * 96 / m.ticks_per_beat))
        for msg in tr:
            t += msg.time
            if msg.type in ('note_on', 'note_off'):
                k = (msg.channel, msg.note)
                close(k, t)
                if msg.type == 'note_on' and msg.velocity > 0: sounding[k] = t
        for k in list(sounding): close(k, t)
    return res
a, b = notes(sys.argv[1]), notes(sys.argv[2])
print(sum(len(v) for v in a.values()))
# Within one grid tick: our file counts in 1/256 of a quarter, its notes
# hang on to the end of the track, which follows the last step.
for ch in sorted(set(a) | set(b)):
    left = sorted(b.get(ch, []))
    for n in sorted(a.get(ch, [])):
        hit = next((i for i, m in enumerate(left) if m[0] == n[0] and abs(m[1] - n[1]) <= 1 and abs(m[2] - n[2]) <= 1), None)
        if hit is None: print('missing', ch, n)
        else: left.pop(hit)
    for m in left: print('extra', ch, m)
)";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {"-c", script, ours, theirs});
    // A timeout or a failing script is reported as the difference itself, so the caller's
    // EXPECT_EQ with "" fails. ourCount is then left untouched.
    if (!py.waitForFinished(120000) || py.exitCode() != 0)
        return "python3 with mido failed: " + py.readAllStandardError().toStdString();
    QString out = QString::fromUtf8(py.readAllStandardOutput());
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    *ourCount = lines.isEmpty() ? 0 : lines.takeFirst().toInt();
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Exports the song both ways, checks the MusicXML file against the schema and
// MuseScore's MIDI of it against ours.
void checkAgainstMuseScore(Song& song, const QString& name)
{
    SCOPED_TRACE(name.toStdString());
    QTemporaryDir dir;
    // Setting JY_KEEP_TEST_FILES keeps the temporary files after the test.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("JY_KEEP_TEST_FILES"));  // set it to look at the files
    const QString xml = dir.filePath(name + ".musicxml");
    const QString ours = dir.filePath(name + ".mid");
    const QString theirs = dir.filePath(name + ".mscore.mid");
    ASSERT_EQ(exportMusicXmlFile(song, xml), std::nullopt);
    ASSERT_EQ(Player(song, nullptr).exportMidi(ours), std::nullopt);
    EXPECT_EQ(schemaProblem(xml), "");
    QProcess ms;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen Qt platform lets mscore3 run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ms.setProcessEnvironment(env);
    ms.start(findProgram("mscore3"), {"-o", theirs, xml});
    ASSERT_TRUE(ms.waitForFinished(300000));
    // Success is judged by the MIDI file's presence, not by mscore3's exit code. Its stderr is
    // shown when the file is absent.
    ASSERT_TRUE(QFileInfo::exists(theirs)) << ms.readAllStandardError().toStdString();
    int count = 0;
    EXPECT_EQ(compareMidi(ours, theirs, &count), "");
    // Guards against a comparison that passes only because our file had no notes.
    EXPECT_GT(count, 0);
}

// Skips when mscore3 is absent. A missing xmllint is an error instead of a skip.
class WithPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (findProgram("mscore3").isEmpty())
            GTEST_SKIP() << "mscore3 is not installed (Debian musescore3): MuseScore comparison skipped";
        ASSERT_FALSE(findProgram("xmllint").isEmpty()) << "xmllint is needed (Debian libxml2-utils)";
    }
};

// Songs at the edges still give valid files: no measure yet, a meter the grid
// does not have (from a damaged file), a key beyond seven sharps.
TEST(MusicXmlExport, OddSongsStayValid)
{
    // This test needs only xmllint, so it fails rather than skips without it.
    ASSERT_FALSE(findProgram("xmllint").isEmpty()) << "xmllint is needed (Debian libxml2-utils)";
    QTemporaryDir dir;
    Song empty;
    Song oddMeter;
    buildMelody(oddMeter, 0, kC, {"1 2 3 4"});
    // The meter is set after typing, so the measures were laid out in 4/4 but exported under meter
    // code 7.
    oddMeter.GequInfo.JiePai = 7;
    Song sharpB;
    buildMelody(sharpB, 0, 0x12, {"1 3 5 7"});
    int i = 0;
    for (Song* s : {&empty, &oddMeter, &sharpB}) {
        // The files are named odd0, odd1 and odd2 in the order empty, oddMeter, sharpB.
        const QString path = dir.filePath(QStringLiteral("odd%1.musicxml").arg(i++));
        ASSERT_EQ(exportMusicXmlFile(*s, path), std::nullopt);
        EXPECT_EQ(schemaProblem(path), "") << path.toStdString();
    }
    // Sharp B is written as C: its degrees sound as played.
    EXPECT_EQ(notesOf(exportMusicXml(sharpB), QStringLiteral("P1")), "C4:4 E4:4 G4:4 B4:4");
}

// Small songs for each notation feature, as MuseScore plays them.
struct SoundCase {
    const char* name;
    std::function<void(Song&)> build;
};

// Runs patterns 2 to 30, one per measure (m = pattern − 2), so there are 29 measures. Each measure
// gets one of eight chord codes in turn. With jiePai 0 the measures have four notes, otherwise
// three.
void chordsWithEveryPattern(Song& song, int jiePai)
{
    song.GequInfo.JiePai = static_cast<std::int16_t>(jiePai);
    // Sets instrument 24 for the accompaniment line.
    song.line(0).yueqi_bianhao = 24;
    const int chords[] = {96, 36, 226, 134, 192, 112, 72, 164};
    for (int pattern = 2; pattern <= 30; ++pattern) {
        const int m = pattern - 2;
        typeInto(song, 1, m, jiePai == 0 ? "1 3 5 1'" : "1 3 5");
        const int bar = test::measureStart(song, m);
        song.NoteGrid.setCell(0, test::firstBeat(song, 0, bar), static_cast<std::uint8_t>(chords[m % 8]),
                              static_cast<std::uint8_t>(pattern));
        // A second chord in the measure restarts the pattern.
        if (m % 3 == 0) {
            // Two nextChar steps from the first beat reach beat 3.
            const int second = song.line(0).nextChar(song.line(0).nextChar(test::firstBeat(song, 0, bar)));
            song.NoteGrid.setNote(0, second, static_cast<std::uint8_t>(chords[(m + 3) % 8]));
        }
    }
}

void everyPercussionPattern(Song& song, int jiePai)
{
    song.GequInfo.JiePai = static_cast<std::int16_t>(jiePai);
    test::setKind(song, 3, "打击乐器");
    for (int pattern = 2; pattern <= 50; ++pattern) {
        const int m = pattern - 2;
        typeInto(song, 1, m, jiePai == 0 ? "5 - - -" : "5 - -");
        song.NoteGrid.setAttr(3, test::firstBeat(song, 3, test::measureStart(song, m)), static_cast<std::uint8_t>(pattern));
    }
}

TEST_F(WithPeers, SmallSongsSoundTheSameInMuseScore)
{
    const SoundCase cases[] = {
        {"durations", [](Song& s) {
             buildMelody(s, 0, kC, {"1 - - -", "1 - 2 -", "1 . 2_ 3 4",
                                    "1_ 2_ 3__ 4__ 5__ 6__ 7___ 1'___ 2'___ 3'___ 4'___ 5'___ 6'___ 7'___ 0",
                                    "1 . . 2__ 3 4", "5_ . 6__ 1 - 0", "1 - . 2_ 3"});
         }},
        {"ties_and_slurs", [](Song& s) { buildMelody(s, 0, kD, {"1 2 3 5~", "5 - 6 5~", "5 4~ 3 2", "1~ 1~ 1 -", "3~ 4~ 5 0"}); }},
        {"triplets", [](Song& s) {
             buildMelody(s, 0, kF, {"31_ 32_ 33_ 4 5 6", "1 2 3 4", "31__ 32__ 33__ 4_ 5 6 7", "1 31_ 32_ 33_ 2 -"});
             tripletQuartersOnBeat3(s, 1);
         }},
        {"accidentals_3_4", [](Song& s) { buildMelody(s, 1, kBFlat, {"# 4 4 5", "b 7 7 n 7", "# # 1 2 1", "4 # 4~ 4"}); }},
        {"octaves", [](Song& s) {
             buildMelody(s, 0, kG, {"1,,, 1,, 1, 1", "1' 1'' 1''' 5,,,", "7''' 4, 4'' 2,,"});
         }},
        {"octaves_sharp_key", [](Song& s) { buildMelody(s, 0, kFSharp, {"7,,, 7''' 4, 4''", "1,,, 1''' 0 0"}); }},
        {"two_four_with_lyrics", [](Song& s) {
             test::setKind(s, 2, "歌词");
             buildMelody(s, 2, kE, {"1_ 2_ 3", "5 -", "3~ 3", "0 1"});
             s.line(2).geci = QString(s.GequInfo.EndCOL + 1, QChar(0x3000));
             s.line(2).geci[test::firstBeat(s, 1, 0)] = QChar(u'春');
         }},
        {"two_melodies", [](Song& s) {
             test::setKind(s, 2, "旋律");
             s.line(2).yueqi_bianhao = 33;
             buildMelody(s, 0, kD, {"3 2 1 2", "3 3 3 -"});
             buildMelody(s, 0, kD, {"1, - 5,, -", "1, - - -"}, 2);
         }},
        {"chords_every_pattern_4_4", [](Song& s) { chordsWithEveryPattern(s, 0); }},
        {"chords_every_pattern_3_4", [](Song& s) { chordsWithEveryPattern(s, 1); }},
        {"percussion_every_pattern_4_4", [](Song& s) { everyPercussionPattern(s, 0); }},
        {"percussion_every_pattern_3_4", [](Song& s) { everyPercussionPattern(s, 1); }},
        {"full_song", [](Song& s) { test::fullSong(s, 8); }},
    };
    // Each case gets a fresh Song, so no state carries over between cases.
    for (const SoundCase& c : cases) {
        Song song;
        c.build(song);
        checkAgainstMuseScore(song, QString::fromLatin1(c.name));
    }
}

TEST_F(WithPeers, ExamplesSoundTheSameInMuseScore)
{
    const QDir examples(QStringLiteral(JY_EXAMPLES_DIR));
    const QStringList files = examples.entryList({QStringLiteral("*.MUS")}, QDir::Files, QDir::Name);
    // Exactly three .MUS examples are expected. Any other number fails before comparing.
    ASSERT_EQ(files.size(), 3);
    for (const QString& f : files) {
        Song song;
        // OpenGequ returns nullopt on success, like the export functions.
        ASSERT_EQ(OpenGequ(song, examples.filePath(f)), std::nullopt);
        checkAgainstMuseScore(song, QFileInfo(f).completeBaseName());
    }
}

// The command line writes MusicXML by the output's extension, .musicxml or
// .xml, and compressed as .mxl.
TEST(MusicXmlExport, CommandLine)
{
    QTemporaryDir dir;
    const QString in = QStringLiteral(JY_EXAMPLES_DIR) + QStringLiteral("/xiaoxingxing.MUS");
    // Each suffix exercises one output path of runCommandLine, which chooses the format by
    // extension.
    for (const char* suffix : {"musicxml", "xml", "mxl"}) {
        const QString out = dir.filePath(QStringLiteral("out.") + QString::fromLatin1(suffix));
        QString o, e;
        // Captures the command line's normal and error output. The error text is shown if the exit
        // code is not 0.
        QTextStream os(&o), es(&e);
        EXPECT_EQ(runCommandLine({"jianyun", "-o", out, in}, os, es), 0) << e.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        // An .mxl file is an archive. readMxlScore extracts the score document so the same checks
        // apply to all three formats.
        if (QFileInfo(out).suffix() == QLatin1String("mxl")) {
            QString error;
            const auto score = readMxlScore(bytes, &error);
            ASSERT_TRUE(score.has_value()) << error.toStdString();
            bytes = *score;
        }
        EXPECT_TRUE(bytes.contains("<score-partwise version=\"4.0\">"));
        EXPECT_TRUE(bytes.contains("<work-title>小星星</work-title>"));
    }
}

} // namespace
} // namespace jy
