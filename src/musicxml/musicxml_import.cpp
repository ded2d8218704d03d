/*
 * Turns a MusicXML score, either plain or zipped as .mxl, into a Song. Reader streams the partwise
 * XML into XScore, XPart, XMeasure and XNote records measured in ticks, and it rejects bad input
 * by throwing ParseError. playingOrder unrolls repeats and endings. Importer then builds each
 * melody part's event timeline on the song's clock and writes the song one measure at a time
 * through CellWriter and commitMeasure, adding chords, lyrics and any records left by this
 * program's own exporter. Every lossy change goes into a Report of grouped warnings and into
 * alteredSpans, and the finished song reaches the caller's Song through encodeGequ and decodeGequ.
 */
#include "musicxml/musicxml_import.h"

#include "accomp/banzou_tables.h"
#include "accomp/chord_code.h"
#include "edit/editor_input.h"
#include "edit/lyrics_text.h"
#include "edit/measure_layout.h"
#include "edit/measure_rewrite.h"
#include "edit/note_writer.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"
#include "arrange/song_operations.h"
#include "model/song_properties.h"
#include "musicxml/mxl_archive.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <optional>

namespace jy {

namespace {

// Bounds that keep a hostile file from eating time or memory; a real score
// stays far below every one of them.
constexpr int kMaxSourceMeasures = 20000;
// The note count is kept in Reader::notes_, which readPart never resets, so this bound applies to
// the whole file rather than to each part.
constexpr qint64 kMaxNotes = 2000000;
// readAttributes enforces this bound on <divisions>, and readHarmony scales it by 64 to bound
// harmony offsets before they are converted to ticks.
constexpr double kMaxDivisions = 1e7;
// checkedDuration rejects any note, backup or forward longer than this, and quantize clamps its
// input to this plus kMaxMeasureTicks.
constexpr double kMaxNoteTicks = 64.0 * 4 * kTicksPerBeat;  // 64 whole notes
// Limits the time cursor inside one measure; readMeasure's advance fails the whole read once the
// cursor goes past it.
constexpr double kMaxMeasureTicks = 1000.0 * kTicksPerBeat;

// ---------------------------------------------------------------- the score as read

struct XLyric {
    // Stays 1 when the lyric's number attribute is missing, not a number, or outside 1..100.
    int verse = 1;
    QString text;
};

// One <note> as read. readMeasure fills `on` after the note is parsed, and a chord note takes the
// onset of the previous non-chord note.
struct XNote {
    double on = 0;      // ticks from the measure's start
    double dur = 0;     // ticks
    QString voice;
    bool rest = false;
    bool chord = false;
    bool grace = false;
    bool cue = false;
    bool unpitched = false;
    // Includes the part's <transpose> shift and is clamped to 0..127. It stays -1 for rests and
    // unpitched notes.
    int midi = -1;       // sounding pitch
    int step = -1;       // written letter, C = 0 .. B = 6; -1 when not to be trusted
    // The alteration rounded to whole semitones; any fractional remainder sets `microtone`
    // instead.
    int alter = 0;
    bool microtone = false;
    bool tieStart = false;
    // A 3:2 pair is treated as a triplet. Any other unequal pair is written with the nearest plain
    // value and a warning.
    int actual = 1, normal = 1;   // time modification
    std::vector<XLyric> lyrics;
};

// `on` becomes ticks from the measure's start once readMeasure adds the cursor. A rootStep of -1
// means no usable root, and chordCode treats that harmony as no chord.
struct XHarmony {
    double on = 0;
    int rootStep = -1;
    double rootAlter = 0;
    QString kind;
    bool bass = false;
    // Pitch class 0..11 of the <bass> note, which is only meaningful when `bass` is true.
    int bassPc = -1;
};

struct XMeasure {
    QString number;
    // The furthest cursor position reached, so voices rewound with <backup> do not shorten the
    // measure.
    double length = 0;        // ticks reached
    double nominal = 0;       // by the time signature in force
    std::vector<XNote> notes;
    std::vector<XHarmony> harmonies;
    std::vector<std::pair<double, double>> tempos;  // (position, quarter notes per minute)
    // Only the first usable <fifths> in the measure is kept.
    std::optional<int> fifths;
    std::optional<std::pair<int, int>> time;   // beats, beat type (0, 0: not a plain number)
    bool repeatForward = false;
    bool repeatBackward = false;
    // The total number of plays for a backward repeat, clamped to 1..10; with the default of 2 the
    // section is played twice.
    int times = 2;
    QList<int> endings;       // the passes this measure is played in; empty: every pass
    bool jump = false;        // D.C., D.S., coda, fine, segno
    bool swing = false;       // swung eighths from here on
};

struct XPart {
    QString id;
    QString name;
    // -1 means the file gave no usable value; a value is only replaced while it is still -1.
    int program = -1;         // 0..127
    int channel = -1;         // 0..15
    int volume = -1;          // 0..127
    bool percussionChannel = false;
    std::vector<XMeasure> measures;
    // These two flags decide in build whether the part becomes a melody line or counts as
    // percussion.
    bool hasPitched = false;
    bool hasUnpitched = false;
};

struct XScore {
    QString title;
    QString software;
    bool swing = false;       // the page heading asks for swing
    std::vector<XPart> parts;
    // Only names starting with "jianyun-" and up to 40 characters long are kept, and there are at
    // most 2 * kLineCount of them.
    std::map<QString, QString> records;   // our own export's jianyun-… fields
};

// ---------------------------------------------------------------- warnings

class Report {
public:
    // Groups warnings by their exact text. The first occurrence records the measure where it was
    // seen, later ones only add to its count, and the list keeps the order in which each warning
    // first appeared.
    void add(const QString& what, const QString& measure, int n = 1)
    {
        auto it = std::find_if(list_.begin(), list_.end(), [&](const ImportWarning& w) { return w.what == what; });
        if (it == list_.end())
            list_.push_back(ImportWarning{what, n, measure});
        else
            it->count += n;
    }
    // Left public so that build can copy the finished list into the result.
    std::vector<ImportWarning> list_;
};

// Thrown by Reader::fail and caught in importMusicXmlData, which turns the text into a refusal
// message.
struct ParseError {
    QString text;
};

// Maps one capital letter C..B to 0..6. Any other string, including an empty, lowercase or longer
// one, gives -1 because indexOf finds nothing or the size test fails.
int stepIndex(QStringView s)
{
    static const QString steps = QStringLiteral("CDEFGAB");
    return s.size() == 1 ? static_cast<int>(steps.indexOf(s[0])) : -1;
}

// Semitones above C for each natural letter, indexed by step.
constexpr int kStepPc[7] = {0, 2, 4, 5, 7, 9, 11};

// Trims surrounding whitespace first. Callers test the result with isfinite themselves.
double number(QStringView text, bool* ok)
{
    return text.trimmed().toDouble(ok);
}

// A whole number within lo..hi (clamped); 0 with ok false for no number.
int wholeNumber(QStringView text, int lo, int hi, bool* ok)
{
    // For example, "3.6" with bounds 0..10 gives 4, and "200" with bounds 0..129 gives 129.
    const double v = number(text, ok);
    if (!*ok || !std::isfinite(v)) {
        *ok = false;
        return 0;
    }
    return static_cast<int>(std::lround(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi))));
}

// ---------------------------------------------------------------- the reader

class Reader {
public:
    // QByteArray::fromRawData does not copy, so the caller's bytes must stay alive for as long as
    // the Reader is reading. data_ is declared before xml_ so that it exists when xml_ is built
    // from it.
    explicit Reader(QByteArrayView bytes) : data_(QByteArray::fromRawData(bytes.data(), bytes.size())), xml_(data_) {}

    // Walks the children of the root element. part-list entries create the parts in order, a
    // <part> whose id was never listed gets a new nameless part, and of duplicate score-part ids
    // only the first is kept. Any other element is skipped.
    XScore read()
    {
        XScore score;
        if (!nextStart())
            fail(QStringLiteral("文件里没有 XML 元素"));
        // The root name is checked only after the first start element, so a leading declaration or
        // DTD is passed over by nextStart.
        const QStringView root = xml_.name();
        if (root == QLatin1String("score-timewise"))
            fail(QStringLiteral("只能打开 score-partwise 格式的 MusicXML，本文件是 score-timewise"));
        if (root != QLatin1String("score-partwise"))
            fail(QStringLiteral("不是 MusicXML 乐谱（根元素是 <%1>）").arg(root.toString()));
        std::map<QString, std::size_t> partIndex;
        QString movementTitle;
        while (nextChildStart()) {
            const QStringView n = xml_.name();
            if (n == QLatin1String("identification")) {
                while (nextChildStart()) {
                    if (xml_.name() == QLatin1String("miscellaneous")) {
                        readRecords(score);
                        continue;
                    }
                    if (xml_.name() != QLatin1String("encoding")) {
                        skip();
                        continue;
                    }
                    while (nextChildStart()) {
                        if (xml_.name() == QLatin1String("software"))
                            score.software = text().trimmed().left(100);
                        else
                            skip();
                    }
                }
            } else if (n == QLatin1String("work")) {
                while (nextChildStart()) {
                    if (xml_.name() == QLatin1String("work-title"))
                        score.title = text();
                    else
                        skip();
                }
            } else if (n == QLatin1String("movement-title")) {
                // Used only when the work title turns out to be blank.
                movementTitle = text();
            } else if (n == QLatin1String("credit")) {
                while (nextChildStart()) {
                    if (xml_.name() == QLatin1String("credit-words"))
                        score.swing = asksForSwing(text()) || score.swing;
                    else
                        skip();
                }
            } else if (n == QLatin1String("part-list")) {
                while (nextChildStart()) {
                    if (xml_.name() == QLatin1String("score-part")) {
                        XPart p;
                        p.id = xml_.attributes().value(QLatin1String("id")).toString();
                        readScorePart(p);
                        // A score-part whose id was already listed is dropped, together with its
                        // name and MIDI settings.
                        if (!partIndex.count(p.id)) {
                            partIndex[p.id] = score.parts.size();
                            score.parts.push_back(std::move(p));
                        }
                    } else {
                        skip();
                    }
                }
            } else if (n == QLatin1String("part")) {
                const QString id = xml_.attributes().value(QLatin1String("id")).toString();
                auto it = partIndex.find(id);
                if (it == partIndex.end()) {
                    partIndex[id] = score.parts.size();
                    XPart p;
                    p.id = id;
                    score.parts.push_back(std::move(p));
                    it = partIndex.find(id);
                }
                // Several <part> elements with the same id all append measures to the one XPart,
                // and each call starts again with fresh divisions, meter and transposition.
                readPart(score.parts[it->second]);
            } else {
                skip();
            }
        }
        // Catches a parser error that arrives at the very end, after the root element has closed.
        check();
        if (score.title.trimmed().isEmpty())
            score.title = movementTitle;
        // simplified() trims the title and turns every run of whitespace, including newlines, into
        // a single space.
        score.title = score.title.simplified();
        return score;
    }

private:
    // Every parse failure leaves read() by throwing, so none of the callers has to check a return
    // value.
    [[noreturn]] void fail(const QString& what) { throw ParseError{what}; }

    // Turns QXmlStreamReader's own errors, such as malformed markup or a premature end, into a
    // ParseError that gives the line and column.
    void check()
    {
        if (xml_.hasError()) {
            fail(QStringLiteral("不是正确的 XML（第 %1 行第 %2 列：%3）")
                     .arg(xml_.lineNumber()).arg(xml_.columnNumber()).arg(xml_.errorString()));
        }
    }

    // Reads on to the next start element anywhere; false at the end.
    bool nextStart()
    {
        while (!xml_.atEnd()) {
            xml_.readNext();
            guard();
            if (xml_.isStartElement())
                return true;
        }
        check();
        return false;
    }

    // The next child element of the current element; false at its end.
    bool nextChildStart()
    {
        while (!xml_.atEnd()) {
            xml_.readNext();
            guard();
            if (xml_.isStartElement())
                return true;
            if (xml_.isEndElement())
                return false;
        }
        check();
        // Reached only when the input runs out while an element is still open.
        fail(QStringLiteral("文件在中途结束了"));
    }

    // Runs after every token. It refuses any DTD that declares entities and any unresolved entity
    // reference, and it raises parser errors straight away instead of at the end.
    void guard()
    {
        if (xml_.isDTD() && !xml_.entityDeclarations().isEmpty())
            fail(QStringLiteral("文件含有实体声明（DOCTYPE 中的 ENTITY），为安全起见不予处理"));
        if (xml_.isEntityReference())
            fail(QStringLiteral("文件含有未知的实体引用 &%1;").arg(xml_.name().toString()));
        check();
    }

    // Expects the current token to be a start element. The depth starts at 1 for it and the loop
    // consumes everything up to its matching end element.
    void skip()
    {
        int depth = 1;
        while (depth > 0 && !xml_.atEnd()) {
            xml_.readNext();
            guard();
            if (xml_.isStartElement())
                ++depth;
            else if (xml_.isEndElement())
                --depth;
        }
        check();
    }

    // Collects the current element's own character data. Nested elements are skipped whole, so
    // their text is left out, and the loop stops at the element's own end tag.
    QString text()
    {
        QString t;
        while (!xml_.atEnd()) {
            xml_.readNext();
            guard();
            if (xml_.isCharacters())
                t += xml_.text();
            else if (xml_.isStartElement())
                skip();
            else if (xml_.isEndElement())
                break;
        }
        check();
        return t;
    }

    // Like text(), but fails the whole import, naming the measure and the element, when the text
    // is not a finite number.
    double numberText(const char* what)
    {
        bool ok = false;
        const double v = number(text(), &ok);
        if (!ok || !std::isfinite(v))
            fail(QStringLiteral("第 %1 小节的 <%2> 不是数").arg(measureNo_, QString::fromLatin1(what)));
        return v;
    }

    // Reads the identification's <miscellaneous> block. Fields that are not ours, whose name is
    // too long, or that come after the cap is reached are skipped, and a repeated name overwrites
    // the earlier value.
    void readRecords(XScore& score)
    {
        while (nextChildStart()) {
            const QString name = xml_.attributes().value(QLatin1String("name")).toString();
            if (xml_.name() != QLatin1String("miscellaneous-field") || !name.startsWith(QLatin1String("jianyun-"))
                || name.size() > 40 || score.records.size() >= 2 * kLineCount) {
                skip();
                continue;
            }
            score.records[name] = text();
        }
    }

    // For program, volume and channel, the first valid value wins; later <midi-instrument> entries
    // only fill what is still -1.
    void readScorePart(XPart& p)
    {
        while (nextChildStart()) {
            const QStringView n = xml_.name();
            if (n == QLatin1String("part-name")) {
                p.name = text().simplified();
            } else if (n == QLatin1String("midi-instrument")) {
                while (nextChildStart()) {
                    const QStringView m = xml_.name();
                    bool ok = false;
                    if (m == QLatin1String("midi-program")) {
                        // MusicXML programs run from 1 to 128 and are stored as 0..127. Clamping
                        // to 0..129 lets the range test reject values outside 1..128.
                        const int v = wholeNumber(text(), 0, 129, &ok);
                        if (ok && v >= 1 && v <= 128 && p.program < 0)
                            p.program = v - 1;
                    } else if (m == QLatin1String("volume")) {
                        const double v = number(text(), &ok);
                        if (ok && std::isfinite(v) && v >= 0 && v <= 100 && p.volume < 0)
                            p.volume = static_cast<int>(std::lround(v * 127 / 100));
                    } else if (m == QLatin1String("midi-channel")) {
                        // Channel 10, counted from 1, marks the part as percussion even when an
                        // earlier channel was already stored.
                        const int v = wholeNumber(text(), 0, 17, &ok);
                        if (ok && v == 10)
                            p.percussionChannel = true;
                        if (ok && v >= 1 && v <= 16 && p.channel < 0)
                            p.channel = v - 1;
                    } else {
                        skip();
                    }
                }
            } else {
                skip();
            }
        }
    }

    // Divisions, meter, transposition and any open ending carry from measure to measure only
    // within one part, so they are reset at the start of each part.
    void readPart(XPart& p)
    {
        divisions_ = 1;
        nominal_ = 4 * kTicksPerBeat;
        transpose_ = 0;
        inEnding_.clear();
        while (nextChildStart()) {
            if (xml_.name() != QLatin1String("measure")) {
                skip();
                continue;
            }
            if (p.measures.size() >= static_cast<std::size_t>(kMaxSourceMeasures))
                fail(QStringLiteral("乐谱的小节太多（超过 %1 小节），本软件容纳不下").arg(kMaxSourceMeasures));
            XMeasure m;
            m.number = xml_.attributes().value(QLatin1String("number")).toString().left(20);
            // The number attribute is cut to 20 characters. When it is empty, the measure's
            // position in the part (1, 2, ...) is used, both for storage and in error messages.
            measureNo_ = m.number.isEmpty() ? QString::number(p.measures.size() + 1) : m.number;
            m.number = measureNo_;
            readMeasure(p, m);
            p.measures.push_back(std::move(m));
        }
    }

    // `pos` is the measure's time cursor. Notes move it forward by their duration, <backup> moves
    // it back and <forward> moves it ahead, while m.length keeps the furthest point reached.
    void readMeasure(XPart& p, XMeasure& m)
    {
        double pos = 0;
        double lastOn = 0;
        m.endings = inEnding_;
        // A cursor below zero is clamped to the measure's start instead of failing.
        auto advance = [&](double ticks) {
            pos += ticks;
            if (pos < 0)
                pos = 0;
            if (pos > kMaxMeasureTicks)
                fail(QStringLiteral("第 %1 小节长得不合理").arg(measureNo_));
            m.length = std::max(m.length, pos);
        };
        while (nextChildStart()) {
            const QStringView n = xml_.name();
            if (n == QLatin1String("attributes")) {
                readAttributes(m);
            } else if (n == QLatin1String("note")) {
                XNote note;
                readNote(note);
                if (++notes_ > kMaxNotes)
                    fail(QStringLiteral("乐谱的音符太多（超过 %1 个）").arg(kMaxNotes));
                // A chord note sounds with the previous note and does not move the cursor.
                if (note.chord) {
                    note.on = lastOn;
                } else {
                    note.on = pos;
                    lastOn = pos;
                    advance(note.dur);
                }
                if (note.unpitched)
                    p.hasUnpitched = true;
                else if (!note.rest)
                    p.hasPitched = true;
                m.notes.push_back(std::move(note));
            } else if (n == QLatin1String("backup")) {
                advance(-readDurationOf());
            } else if (n == QLatin1String("forward")) {
                advance(readDurationOf());
            } else if (n == QLatin1String("harmony")) {
                XHarmony h;
                readHarmony(h);
                // The harmony's <offset> is added to the cursor, and a negative result is clamped
                // to the measure's start.
                h.on = std::max(0.0, pos + h.on);
                m.harmonies.push_back(h);
            } else if (n == QLatin1String("direction")) {
                readDirection(m, pos);
            } else if (n == QLatin1String("sound")) {
                readSound(m, pos);
            } else if (n == QLatin1String("barline")) {
                readBarline(m);
            } else {
                skip();
            }
        }
        // Stored after the whole measure is read, so a time signature anywhere inside it applies
        // to this measure and to the ones that follow.
        m.nominal = nominal_;
    }

    // divisions_ is the number of divisions per quarter note. With divisions 2, a duration of 3
    // gives 1.5 * kTicksPerBeat.
    double toTicks(double divisionsCount)
    {
        return divisionsCount * kTicksPerBeat / divisions_;
    }

    // Used for <backup> and <forward>; without a <duration> child the cursor does not move.
    double readDurationOf()
    {
        double d = 0;
        while (nextChildStart()) {
            if (xml_.name() == QLatin1String("duration"))
                d = checkedDuration(numberText("duration"));
            else
                skip();
        }
        return d;
    }

    // A negative duration, or one longer than kMaxNoteTicks, rejects the whole file, so later
    // arithmetic never sees such values.
    double checkedDuration(double divs)
    {
        const double t = toTicks(divs);
        if (divs < 0 || t > kMaxNoteTicks)
            fail(QStringLiteral("第 %1 小节的时值（duration %2）不合理").arg(measureNo_).arg(divs));
        return t;
    }

    void readAttributes(XMeasure& m)
    {
        while (nextChildStart()) {
            const QStringView n = xml_.name();
            if (n == QLatin1String("divisions")) {
                const double d = numberText("divisions");
                // Zero and negative values are refused because toTicks divides by divisions_;
                // numberText has already refused values that are not finite numbers.
                if (!(d > 0) || d > kMaxDivisions)
                    fail(QStringLiteral("第 %1 小节的 divisions 值 %2 不合理").arg(measureNo_).arg(d));
                divisions_ = d;
            } else if (n == QLatin1String("key")) {
                while (nextChildStart()) {
                    if (xml_.name() == QLatin1String("fifths")) {
                        bool ok = false;
                        const double f = number(text(), &ok);
                        // Only the first in-range <fifths> of the measure counts, and a fractional
                        // value is truncated by the cast.
                        if (ok && f >= -7 && f <= 7 && !m.fifths)
                            m.fifths = static_cast<int>(f);
                    } else {
                        skip();
                    }
                }
            } else if (n == QLatin1String("time")) {
                int beats = 0, type = 0;
                bool plain = true;
                while (nextChildStart()) {
                    const QStringView t = xml_.name();
                    if (t == QLatin1String("beats") || t == QLatin1String("beat-type")) {
                        bool ok = false;
                        const QString s = text();
                        int v = 0;
                        // Composite counts are added up, so beats "3+2" with beat-type "8" becomes
                        // 5/8. A term that is not a positive whole number up to 64 marks the
                        // signature as not plain.
                        for (const QString& part : s.split(u'+')) {
                            const int x = part.trimmed().toInt(&ok);
                            if (!ok || x <= 0 || x > 64) {
                                plain = false;
                                break;
                            }
                            v += x;
                        }
                        if (t == QLatin1String("beats"))
                            beats = beats == 0 ? v : beats;
                        else
                            type = type == 0 ? v : type;
                    } else if (t == QLatin1String("senza-misura")) {
                        plain = false;
                        skip();
                    } else {
                        skip();
                    }
                }
                // The nominal length changes only for a plain signature; 3/4, for example, gives 4
                // * T * 3 / 4 = 3 beats of ticks. Otherwise the old nominal stays and (0, 0)
                // records that a signature was there.
                if (plain && beats > 0 && type > 0) {
                    nominal_ = 4.0 * kTicksPerBeat * beats / type;
                    m.time = std::pair{beats, type};
                } else if (!m.time) {
                    m.time = std::pair{0, 0};
                }
            } else if (n == QLatin1String("transpose")) {
                int chromatic = 0, octave = 0;
                while (nextChildStart()) {
                    bool ok = false;
                    if (xml_.name() == QLatin1String("chromatic"))
                        chromatic = wholeNumber(text(), -48, 48, &ok);
                    else if (xml_.name() == QLatin1String("octave-change"))
                        octave = wholeNumber(text(), -4, 4, &ok);
                    else
                        skip();
                }
                // The octave change counts as 12 semitones, so chromatic -2 with octave-change -1
                // gives -14.
                transpose_ = std::clamp(chromatic + 12 * octave, -48, 48);
            } else {
                skip();
            }
        }
    }

    // Pitch parts are collected into locals and combined after the loop, so the order of the child
    // elements does not matter.
    void readNote(XNote& note)
    {
        int step = -1;
        double alter = 0;
        // The octave defaults to 4 when the <pitch> has no usable <octave>.
        int octave = 4;
        bool pitched = false;
        double dur = 0;
        while (nextChildStart()) {
            const QStringView n = xml_.name();
            if (n == QLatin1String("grace")) {
                note.grace = true;
                skip();
            } else if (n == QLatin1String("cue")) {
                note.cue = true;
                skip();
            } else if (n == QLatin1String("chord")) {
                note.chord = true;
                skip();
            } else if (n == QLatin1String("pitch")) {
                pitched = true;
                while (nextChildStart()) {
                    const QStringView c = xml_.name();
                    bool ok = false;
                    if (c == QLatin1String("step")) {
                        step = stepIndex(text().trimmed());
                    } else if (c == QLatin1String("alter")) {
                        const double a = number(text(), &ok);
                        if (ok && std::isfinite(a) && std::abs(a) <= 3)
                            alter = a;
                    } else if (c == QLatin1String("octave")) {
                        const double o = number(text(), &ok);
                        if (ok && o >= 0 && o <= 9)
                            octave = static_cast<int>(o);
                    } else {
                        skip();
                    }
                }
            } else if (n == QLatin1String("unpitched")) {
                note.unpitched = true;
                skip();
            } else if (n == QLatin1String("rest")) {
                note.rest = true;
                skip();
            } else if (n == QLatin1String("duration")) {
                dur = checkedDuration(numberText("duration"));
            } else if (n == QLatin1String("voice")) {
                // Cut to 8 characters. A note without a <voice> gets an empty string, so all such
                // notes count as one voice.
                note.voice = text().trimmed().left(8);
            } else if (n == QLatin1String("tie")) {
                // A tie start can come from either <tie> or <notations>/<tied>, and either one
                // sets the same flag.
                if (xml_.attributes().value(QLatin1String("type")) == QLatin1String("start"))
                    note.tieStart = true;
                skip();
            } else if (n == QLatin1String("time-modification")) {
                while (nextChildStart()) {
                    bool ok = false;
                    if (xml_.name() == QLatin1String("actual-notes"))
                        note.actual = std::max(1, wholeNumber(text(), 1, 1000, &ok));
                    else if (xml_.name() == QLatin1String("normal-notes"))
                        note.normal = std::max(1, wholeNumber(text(), 1, 1000, &ok));
                    else
                        skip();
                }
            } else if (n == QLatin1String("lyric")) {
                XLyric l;
                bool ok = false;
                const int v = xml_.attributes().value(QLatin1String("number")).toInt(&ok);
                l.verse = ok && v >= 1 && v <= 100 ? v : 1;
                while (nextChildStart()) {
                    if (xml_.name() == QLatin1String("text"))
                        l.text += text().left(100);
                    else
                        skip();
                }
                l.text = l.text.trimmed();
                // Empty lyrics are dropped, and a note keeps at most 20.
                if (!l.text.isEmpty() && note.lyrics.size() < 20)
                    note.lyrics.push_back(l);
            } else if (n == QLatin1String("notations")) {
                while (nextChildStart()) {
                    if (xml_.name() == QLatin1String("tied")
                        && xml_.attributes().value(QLatin1String("type")) == QLatin1String("start"))
                        note.tieStart = true;
                    skip();
                }
            } else {
                skip();
            }
        }
        // Grace notes take no time; timeline drops them with a warning.
        note.dur = note.grace ? 0 : dur;
        if (pitched && step >= 0) {
            // lround rounds halves away from zero. D (step 1) with alter 0.5 in octave 4 and no
            // transposition gives a = 1, microtone set and midi = 5 * 12 + 2 + 1 = 63.
            const int a = static_cast<int>(std::lround(alter));
            note.microtone = std::abs(alter - a) > 1e-9;
            note.alter = a;
            note.midi = std::clamp((octave + 1) * 12 + kStepPc[step] + a + transpose_, 0, 127);
            // Under transposition the written letter no longer matches the sounding pitch, so
            // spell must work from the pitch class instead.
            note.step = transpose_ == 0 ? step : -1;
        } else if (!note.unpitched) {
            // A <pitch> without a valid step, or a note with neither pitch nor unpitched, becomes
            // a rest.
            note.rest = true;
        }
    }

    // <root> and <bass> are parsed the same way. A root without a valid step leaves rootStep at
    // -1, which chordCode treats as no chord.
    void readHarmony(XHarmony& h)
    {
        while (nextChildStart()) {
            const QStringView n = xml_.name();
            if (n == QLatin1String("root") || n == QLatin1String("bass")) {
                const bool root = n == QLatin1String("root");
                int step = -1;
                double alter = 0;
                while (nextChildStart()) {
                    const QStringView c = xml_.name();
                    bool ok = false;
                    if (c == QLatin1String("root-step") || c == QLatin1String("bass-step")) {
                        step = stepIndex(text().trimmed());
                    } else if (c == QLatin1String("root-alter") || c == QLatin1String("bass-alter")) {
                        const double a = number(text(), &ok);
                        if (ok && std::isfinite(a) && std::abs(a) <= 3)
                            alter = a;
                    } else {
                        skip();
                    }
                }
                if (root) {
                    h.rootStep = step;
                    h.rootAlter = alter;
                } else if (step >= 0) {
                    h.bass = true;
                    // The double modulo keeps negative sums in range: Cb gives (0 - 1) % 12 = -1,
                    // then (-1 + 12) % 12 = 11.
                    h.bassPc = ((kStepPc[step] + static_cast<int>(std::lround(alter))) % 12 + 12) % 12;
                }
            } else if (n == QLatin1String("kind")) {
                h.kind = text().trimmed().left(40);
            } else if (n == QLatin1String("offset")) {
                bool ok = false;
                const double o = number(text(), &ok);
                // The offset is converted with the divisions in force at this point of the part.
                if (ok && std::isfinite(o) && std::abs(o) < kMaxDivisions * 64)
                    h.on = toTicks(o);
            } else {
                skip();
            }
        }
    }

    // Case-insensitive. Any text that contains "swing" but not "no swing" counts as a request for
    // swing.
    static bool asksForSwing(const QString& words)
    {
        return words.contains(QLatin1String("swing"), Qt::CaseInsensitive)
            && !words.contains(QLatin1String("no swing"), Qt::CaseInsensitive);
    }

    // The attributes are copied before descending, because reading children moves the reader off
    // the <sound> start tag. A jump is recorded when the attribute is present, whatever its value.
    void readSound(XMeasure& m, double pos)
    {
        const QXmlStreamAttributes a = xml_.attributes();
        bool ok = false;
        const double tempo = a.value(QLatin1String("tempo")).toDouble(&ok);
        if (ok && std::isfinite(tempo) && tempo > 0 && tempo < 10000)
            m.tempos.push_back({pos, tempo});
        for (const char* jump : {"dacapo", "dalsegno", "tocoda", "fine"}) {
            if (a.hasAttribute(QLatin1String(jump)))
                m.jump = true;
        }
        while (nextChildStart()) {
            if (xml_.name() == QLatin1String("swing")) {
                bool straight = false;
                while (nextChildStart()) {
                    straight = straight || xml_.name() == QLatin1String("straight");
                    skip();
                }
                // A <swing> element without a <straight> child means swung playing from this
                // measure on.
                m.swing = m.swing || !straight;
            } else {
                skip();
            }
        }
    }

    // A tempo from a <metronome> is used only if no <sound> in the same direction already added
    // one; the size taken before the loop shows that. A dotted quarter at 60, for example, gives
    // 60 * 1 * 1.5 = 90 quarter notes per minute.
    void readDirection(XMeasure& m, double pos)
    {
        std::optional<double> metronome;
        const std::size_t tempos = m.tempos.size();
        while (nextChildStart()) {
            const QStringView n = xml_.name();
            if (n == QLatin1String("sound")) {
                readSound(m, pos);
            } else if (n == QLatin1String("direction-type")) {
                while (nextChildStart()) {
                    if (xml_.name() == QLatin1String("metronome")) {
                        QString unit;
                        double perMinute = 0;
                        bool dotted = false;
                        while (nextChildStart()) {
                            bool ok = false;
                            if (xml_.name() == QLatin1String("beat-unit")) {
                                unit = text().trimmed();
                            } else if (xml_.name() == QLatin1String("beat-unit-dot")) {
                                dotted = true;
                                skip();
                            } else if (xml_.name() == QLatin1String("per-minute")) {
                                perMinute = number(text(), &ok);
                                if (!ok)
                                    perMinute = 0;
                            } else {
                                skip();
                            }
                        }
                        // Quarter notes per beat unit. Any other unit, such as 32nd, leaves the
                        // metronome unused.
                        const std::map<QString, double> quarters{{QStringLiteral("whole"), 4}, {QStringLiteral("half"), 2},
                                                                 {QStringLiteral("quarter"), 1}, {QStringLiteral("eighth"), 0.5},
                                                                 {QStringLiteral("16th"), 0.25}};
                        const auto it = quarters.find(unit);
                        if (it != quarters.end() && perMinute > 0 && perMinute < 10000)
                            metronome = perMinute * it->second * (dotted ? 1.5 : 1.0);
                    } else if (xml_.name() == QLatin1String("words")) {
                        if (asksForSwing(text()))
                            m.swing = true;
                    } else if (xml_.name() == QLatin1String("segno") || xml_.name() == QLatin1String("coda")) {
                        m.jump = true;
                        skip();
                    } else {
                        skip();
                    }
                }
            } else {
                skip();
            }
        }
        if (metronome && m.tempos.size() == tempos)
            m.tempos.push_back({pos, *metronome});
    }

    // A <repeat> whose direction is anything other than "forward" is taken as backward.
    void readBarline(XMeasure& m)
    {
        while (nextChildStart()) {
            const QStringView n = xml_.name();
            const QXmlStreamAttributes a = xml_.attributes();
            if (n == QLatin1String("repeat")) {
                if (a.value(QLatin1String("direction")) == QLatin1String("forward")) {
                    m.repeatForward = true;
                } else {
                    m.repeatBackward = true;
                    bool ok = false;
                    const int t = a.value(QLatin1String("times")).toInt(&ok);
                    m.times = ok ? std::clamp(t, 1, 10) : 2;
                }
                skip();
            } else if (n == QLatin1String("ending")) {
                const QStringView type = a.value(QLatin1String("type"));
                if (type == QLatin1String("start")) {
                    QList<int> passes;
                    // Ending numbers may be separated by spaces, commas or periods, so "1, 2"
                    // gives passes 1 and 2, and numbers outside 1..10 are dropped. inEnding_ makes
                    // the following measures inherit the passes until a stop or discontinue
                    // ending.
                    for (const QString& s : a.value(QLatin1String("number")).toString().split(QRegularExpression(QStringLiteral("[ ,.]+")), Qt::SkipEmptyParts)) {
                        bool ok = false;
                        const int v = s.toInt(&ok);
                        if (ok && v >= 1 && v <= 10)
                            passes.push_back(v);
                    }
                    inEnding_ = passes;
                    m.endings = passes;
                } else {
                    // The measure that ends the ending keeps its passes, because readMeasure
                    // copied inEnding_ into it at its start.
                    inEnding_.clear();
                }
                skip();
            } else {
                skip();
            }
        }
    }

    QByteArray data_;
    QXmlStreamReader xml_;
    // Reader state carried from measure to measure within one part: divisions per quarter, the
    // meter's length in ticks, the semitone shift, the open ending's passes, the current measure
    // number for messages and the running note count.
    double divisions_ = 1;
    double nominal_ = 4 * kTicksPerBeat;
    int transpose_ = 0;
    QList<int> inEnding_;
    QString measureNo_;
    qint64 notes_ = 0;
};

// ---------------------------------------------------------------- playing order

// Measure indices in playing order: repeats taken as often as they say,
// each ending only in its passes.
std::vector<int> playingOrder(const std::vector<XMeasure>& ms, std::size_t cap)
{
    std::vector<int> order;
    int start = 0;
    int pass = 1;
    std::vector<int> jumpsTaken(ms.size(), 0);
    const int n = static_cast<int>(ms.size());
    for (int i = 0; i < n && order.size() <= cap;) {
        const XMeasure& m = ms[static_cast<std::size_t>(i)];
        // The i != start test keeps a jump back to the forward repeat from resetting the pass
        // count.
        if (m.repeatForward && i != start) {
            start = i;
            pass = 1;
        }
        // A measure that belongs to other passes' endings is passed over in this pass.
        if (!m.endings.isEmpty() && !m.endings.contains(pass)) {
            ++i;
            continue;
        }
        order.push_back(i);
        if (m.repeatBackward) {
            int& taken = jumpsTaken[static_cast<std::size_t>(i)];
            // With times = 3, the loop jumps back twice and plays the section three times.
            if (taken + 1 < m.times) {
                ++taken;
                ++pass;
                i = start;
                continue;
            }
            // Resetting the count lets an enclosing repeat play this one again; the next section
            // then starts after this bar line.
            taken = 0;
            pass = 1;
            start = i + 1;
        }
        ++i;
    }
    return order;
}

// ---------------------------------------------------------------- the song's timeline

struct Event {
    int on = 0;
    int end = 0;
    bool rest = true;
    int midi = -1;
    int step = -1;
    int alter = 0;
    bool tieToNext = false;
    bool triplet = false;      // in a 3:2 time modification
    std::vector<XLyric> lyrics;
};

struct Chord {
    std::uint8_t code = 0;
};

// keyCodeOfFifths puts the tonic's letter code in the low bits and adds 16 for a sharpened tonic
// (6 or more sharps) or 32 for a flattened one (2 or more flats). Bb major, with fifths -2, gives
// letter 2 + 32 = 34.
constexpr int kKeyFifthsLetter[15] = {3, 7, 4, 1, 5, 2, 6, 3, 7, 4, 1, 5, 2, 6, 3};  // fifths -7..7: Cb Gb Db Ab Eb Bb F C G D A E B F# C#

int keyCodeOfFifths(int fifths)
{
    const int letter = kKeyFifthsLetter[fifths + 7];
    const int sign = fifths >= 6 ? 1 : (fifths <= -2 ? 2 : 0);
    return letter + 16 * sign;
}

// The alteration the key signature gives a letter (C = 0 .. B = 6).
int keyAlter(int fifths, int step)
{
    static constexpr int sharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};   // F C G D A E B
    static constexpr int flatOrder[7] = {6, 2, 5, 1, 4, 0, 3};    // B E A D G C F
    for (int i = 0; i < std::abs(fifths); ++i) {
        if ((fifths > 0 ? sharpOrder : flatOrder)[i] == step)
            return fifths > 0 ? 1 : -1;
    }
    return 0;
}

constexpr int kDegreeBase[7] = {60, 62, 64, 65, 67, 69, 71};

struct Spelled {
    int degree = 1;    // 1..7
    int accidental = 0;
    int octave = 0;
};

// Gives the event's numbered-notation degree counted from the key's tonic, its accidental relative
// to the key signature, and its octave relative to kDegreeBase, after removing the line's pianYi.
// The written letter is tried first; the pitch class is used when the letter is unknown, the
// accidental is larger than one, or the octave does not line up.
Spelled spell(const Event& e, int fifths, int pianYi)
{
    const int tonicLetterCode = keyCodeOfFifths(fifths) & 0x0F;   // 1 A .. 7 G
    // Turns the letter codes (1 A .. 7 G) into steps from C, so A gives 5 and G gives 4.
    static constexpr int letterToStep[8] = {0, 5, 6, 0, 1, 2, 3, 4};
    const int tonicStep = letterToStep[tonicLetterCode];
    if (e.step >= 0) {
        Spelled s;
        // In G major (tonic step 4), F# (step 3, alter 1) gives degree (3 - 4 + 7) % 7 + 1 = 7,
        // and keyAlter's +1 leaves accidental 0.
        s.degree = (e.step - tonicStep + 7) % 7 + 1;
        s.accidental = e.alter - keyAlter(fifths, e.step);
        const int written = e.midi - pianYi - s.accidental;
        const int diff = written - kDegreeBase[s.degree - 1];
        // The spelling from the letter is used only when its accidental is within one step and the
        // written pitch lies a whole number of octaves from the degree's base.
        if (std::abs(s.accidental) <= 1 && diff % 12 == 0) {
            s.octave = diff / 12;
            return s;
        }
    }
    // By pitch class: sharps, but flats in flat keys and for the seventh.
    const int w = e.midi - pianYi;
    const int pc = ((w % 12) + 12) % 12;
    static constexpr int sharpDeg[12] = {1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 7, 7};
    static constexpr int sharpAcc[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, -1, 0};
    static constexpr int flatDeg[12] = {1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 7};
    static constexpr int flatAcc[12] = {0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0};
    Spelled s;
    // Pitch class 10 in a sharp key becomes degree 7 with a flat, while pitch class 1 becomes
    // degree 1 with a sharp.
    s.degree = fifths < 0 ? flatDeg[pc] : sharpDeg[pc];
    s.accidental = fifths < 0 ? flatAcc[pc] : sharpAcc[pc];
    const int diff = w - s.accidental - kDegreeBase[s.degree - 1];
    // Rounds to the nearest octave, so a diff of -12 gives -1 and a diff of 5 gives 0.
    s.octave = static_cast<int>(std::floor(diff / 12.0 + 0.5));
    return s;
}

// One measure of one melody line as cells, from its opening bar line.
struct MeasureCells {
    std::vector<Cell> cells;
    // Each index points at the note's own cell, which comes after any accidental cells written for
    // it.
    std::vector<std::pair<std::size_t, std::vector<XLyric>>> lyrics;   // cell index, lyrics of the note struck there
};

// Turns one measure of events into cells that begin with a bar line. signs_ remembers the last
// accidental written for each degree within the measure, so a repeated accidental is not written
// again and a return to the key's note gets a natural.
class CellWriter {
public:
    CellWriter(int fifths, int pianYi) : fifths_(fifths), pianYi_(pianYi) { out_.cells.push_back(Cell{kBarLine, 0}); }

    // A plain rest or note of d ticks; notes longer than one symbol are tied.
    void plain(const Event& e, int d, bool lyricHere)
    {
        bool first = true;
        while (d > 0) {
            int taken = 0;
            std::vector<Cell> run;
            if (d >= kTicksPerBeat) {
                // A rest gets a single beat per pass, so a two-beat rest comes out as two rest
                // cells.
                const int beats = e.rest ? 1 : d / kTicksPerBeat;
                run.push_back(Cell{0, 0});
                for (int b = 1; b < beats; ++b)
                    run.push_back(Cell{kDash, 0});
                taken = beats * kTicksPerBeat;
                int dot = kTicksPerBeat / 2;
                // The first dot is worth half a beat, each later dot half the one before, and dots
                // stop below 12 ticks or when the remainder is too short.
                while (!e.rest && dot >= 12 && d - taken >= dot) {
                    run.push_back(Cell{kDot, 0});
                    taken += dot;
                    dot /= 2;
                }
                put(e, run, 0, d - taken > 0, first && lyricHere);
            } else {
                int exponent = 1;
                // Raises the exponent while its base length is still longer than the remaining
                // duration.
                while (baseLength(exponent) > d)
                    ++exponent;
                const int base = baseLength(exponent);
                run.push_back(Cell{0, 0});
                taken = base;
                int dot = base / 2;
                // Below a beat, a dot is added only when its length is divisible by 3, as well as
                // at least 12 ticks and no longer than the remainder.
                while (!e.rest && dot >= 12 && dot % 3 == 0 && d - taken >= dot) {
                    run.push_back(Cell{kDot, 0});
                    taken += dot;
                    dot /= 2;
                }
                put(e, run, exponent, d - taken > 0, first && lyricHere);
            }
            d -= taken;
            first = false;
        }
    }

    // Triplet notes of `units` cells of one triplet value each.
    void triplet(const Event& e, int units, int exponent, bool lyricHere)
    {
        for (int u = 0; u < units; ++u) {
            std::vector<Cell> run{Cell{0, 0}};
            put(e, run, exponent, u + 1 < units, u == 0 && lyricHere, kTripletFlag);
        }
    }

    MeasureCells take() { return std::move(out_); }

private:
    // Writes any accidental cells, then the run with the pitch, tie and octave packed in; rests
    // get only the flags and the exponent. Changing directly from sharp to flat on the same degree
    // writes a natural before the flat.
    void put(const Event& e, std::vector<Cell>& run, int exponent, bool moreOfThis, bool lyricHere,
              std::uint8_t flags = 0)
    {
        if (e.rest) {
            run[0] = Cell{static_cast<std::uint8_t>(kRest | flags), static_cast<std::uint8_t>(exponent)};
        } else {
            const Spelled s = spell(e, fifths_, pianYi_);
            const int code = kRest + s.degree;
            int& state = signs_[static_cast<std::size_t>(code)];
            if (state != s.accidental) {
                if (state != 0 && s.accidental != 0)
                    out_.cells.push_back(Cell{kNatural, 0});
                out_.cells.push_back(Cell{s.accidental > 0 ? kSharp : s.accidental < 0 ? kFlat : kNatural, 0});
                state = s.accidental;
            }
            // The octave is clamped to ±7 and packed into the attribute: the exponent in the low
            // bits, the size of the octave shifted up 4, and a separate flag for octaves below.
            const int k = std::clamp(s.octave, -7, 7);
            const bool tie = moreOfThis || e.tieToNext;
            run[0] = Cell{static_cast<std::uint8_t>(code | flags | (tie ? kTieFlag : 0)),
                          static_cast<std::uint8_t>(exponent | (std::abs(k) << 4) | (k < 0 ? kOctaveBelow : 0))};
        }
        // Recorded before the run is appended, so the index is that of the note cell itself, after
        // its accidentals.
        if (lyricHere && !e.lyrics.empty())
            out_.lyrics.push_back({out_.cells.size(), e.lyrics});
        out_.cells.insert(out_.cells.end(), run.begin(), run.end());
    }

    int fifths_;
    int pianYi_;
    std::array<int, 9> signs_{};
    MeasureCells out_;
};

// ---------------------------------------------------------------- the import

struct LineOfPart {
    std::size_t part = 0;
    int line = 0;
    // Filled in build, one entry per verse found in the part, as long as lines remain.
    std::map<int, int> verseLines;   // verse number -> lyrics line
};

// Maps kind to one of major, minor, dominant seventh or minor seventh; other kinds are marked
// approximate. The root letter goes into the top bits together with a sharp or flat flag. For
// example, Bb minor-seventh gives (2 << 5) | kFlat | kMinor | kSeventh.
std::uint8_t chordCode(const XHarmony& h, bool* approximate, bool* none)
{
    *none = false;
    *approximate = false;
    if (h.rootStep < 0 || h.kind == QLatin1String("none")) {
        *none = true;
        return 0;
    }
    const QString& k = h.kind;
    std::uint8_t quality = 0;
    // An empty kind counts as plain major.
    if (k == QLatin1String("major") || k.isEmpty()) {
    } else if (k == QLatin1String("minor")) {
        quality = chord::kMinor;
    } else if (k == QLatin1String("dominant")) {
        quality = chord::kSeventh;
    } else if (k == QLatin1String("minor-seventh")) {
        quality = chord::kMinor | chord::kSeventh;
    } else {
        *approximate = true;
        // Half-diminished becomes a minor seventh. Other minor and diminished kinds become minor,
        // other dominant kinds and augmented-seventh become a seventh, and any remaining kind
        // falls back to major.
        if (k == QLatin1String("half-diminished"))
            quality = chord::kMinor | chord::kSeventh;
        else if (k.startsWith(QLatin1String("minor")) || k.startsWith(QLatin1String("diminished")))
            quality = chord::kMinor;
        else if (k.startsWith(QLatin1String("dominant")) || k == QLatin1String("augmented-seventh"))
            quality = chord::kSeventh;
    }
    static constexpr int stepLetter[7] = {3, 4, 5, 6, 7, 1, 2};   // C D E F G A B -> 1 A .. 7 G
    const int a = static_cast<int>(std::lround(h.rootAlter));
    if (a == 0 || std::abs(a) == 1) {
        std::uint8_t code = static_cast<std::uint8_t>(stepLetter[h.rootStep] << 5);
        if (a == 1)
            code |= chord::kSharp;
        else if (a == -1)
            code |= chord::kFlat;
        // A fractional root alteration keeps the rounded letter and flag but is reported as
        // approximate.
        if (std::abs(h.rootAlter - a) > 1e-9)
            *approximate = true;
        return static_cast<std::uint8_t>(code | quality);
    }
    // A double sharp or flat: the same pitch, spelt plainly.
    const int pc = ((kStepPc[h.rootStep] + a) % 12 + 12) % 12;
    return static_cast<std::uint8_t>(YiDiaoHexian(static_cast<std::uint8_t>(96 | quality), pc, a > 0));
}

// A linear search over the pattern names; it returns pattern 0 when no name matches.
int patternNamed(const QString& name)
{
    const BanzouTables& t = banzouTables();
    for (int p = 0; p < kHeshengPatternCount; ++p)
        if (t.HeshengJieZouNames(p) == name)
            return p;
    return 0;
}

// ---------------------------------------------------------------- our own records

// What our own export keeps beside the music (see the exporter). Each record
// is checked whole before it is used; a damaged one is not used at all.
struct LineRecord {
    int volume = 0;
    int channel = 0;
    int program = 0;
    QString kind;
    QString name;
};

// "volume channel program kind name", the name being the rest as written.
std::optional<LineRecord> lineRecord(const QString& text)
{
    const QStringList f = text.split(QLatin1Char(' '));
    if (f.size() < 5)
        return std::nullopt;
    LineRecord r;
    bool ok[3] = {};
    r.volume = f[0].toInt(&ok[0]);
    r.channel = f[1].toInt(&ok[1]);
    r.program = f[2].toInt(&ok[2]);
    r.kind = f[3];
    r.name = text.section(QLatin1Char(' '), 4);
    const QStringList kinds{kind::chord(), kind::mainMelody(), kind::melody(), kind::percussion(), kind::lyrics()};
    if (!ok[0] || !ok[1] || !ok[2] || r.volume < 0 || r.volume > 127 || r.channel < 0 || r.channel > 15 || r.program < 0
        || r.program > 127 || !kinds.contains(r.kind) || r.name.size() > 16000)
        return std::nullopt;
    return r;
}

// Beat cells measure by measure ("|" between measures, one token a beat):
// "code/pattern" on the chord line, the pattern number on a percussion line.
// Every measure must have the meter's beats; codes and patterns must be ones
// the players know.
std::optional<std::vector<Cell>> beatRecord(const QString& text, bool chordLine, int beats, long long measures)
{
    const QStringList ms = text.split(QLatin1Char('|'));
    // The measure count must match the song as built, so a record written for a different playing
    // length is not used.
    if (beats <= 0 || ms.size() != measures)
        return std::nullopt;
    std::vector<Cell> cells;
    cells.reserve(static_cast<std::size_t>(measures * beats));
    for (const QString& m : ms) {
        const QStringList tokens = m.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (tokens.size() != beats)
            return std::nullopt;
        for (const QString& t : tokens) {
            bool okCode = true, okPattern = false;
            int code = chord::kContinue;
            int pattern = -1;
            if (chordLine) {
                const qsizetype slash = t.indexOf(QLatin1Char('/'));
                if (slash < 0)
                    return std::nullopt;
                code = t.left(slash).toInt(&okCode);
                pattern = t.mid(slash + 1).toInt(&okPattern);
            } else {
                pattern = t.toInt(&okPattern);
            }
            const int patterns = chordLine ? kHeshengPatternCount : kDaJiPatternCount;
            if (!okCode || !okPattern || pattern < 0 || pattern >= patterns
                || (code != chord::kContinue && (code < chord::kSmallestCode || code > 255)))
                return std::nullopt;
            cells.push_back(Cell{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(pattern)});
        }
    }
    return cells;
}

// "P1:1 P2:3 …": the line each part comes from.
std::map<QString, int> partLines(const QString& text)
{
    std::map<QString, int> out;
    std::vector<bool> used(kLineCount, false);
    for (const QString& t : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        const int line = colon > 0 ? t.mid(colon + 1).toInt(&ok) : -1;
        if (!ok || line < 0 || line >= kLineCount || (line > 0 && used[static_cast<std::size_t>(line)])
            || out.count(t.left(colon)))
            return {};
        if (line > 0)
            used[static_cast<std::size_t>(line)] = true;
        out[t.left(colon)] = line;
    }
    return out;
}

// The beat columns of a line, measure by measure.
std::vector<std::vector<int>> beatColumns(const Song& song, int line)
{
    std::vector<std::vector<int>> out;
    std::vector<int> current;
    bool open = false;
    for (int c = 0; c < song.GequInfo.EndCOL; ++c) {
        const std::uint8_t b = song.NoteGrid.note(line, c);
        if (b == kBarLine) {
            if (open)
                out.push_back(std::move(current));
            current.clear();
            open = true;
        } else if (b != kEmpty && open) {
            current.push_back(c);
        }
    }
    return out;
}

class Importer {
public:
    Importer(const XScore& score, MusicXmlImport& result) : score_(score), result_(result) {}

    // Builds the song; a refusal when the score cannot become one.
    Refusal build(Song& song, const QString& fileName);

private:
    // A change to the notes: the whole measure it is in counts as changed.
    void warn(const char* what, const QString& measure, bool altersNotes, int songTick, int n = 1)
    {
        report_.add(QString::fromUtf8(what), measure, n);
        if (!altersNotes)
            return;
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), songTick);
        if (it == starts_.begin()) {
            altered(songTick, songTick + 1);
            return;
        }
        const std::size_t k = static_cast<std::size_t>(it - starts_.begin() - 1);
        altered(starts_[k], starts_[k] + lengths_[k]);
    }
    // A span that starts inside or at the end of the last one extends it, so (0, 10) followed by
    // (5, 20) becomes (0, 20), while (30, 40) is added as a new span.
    void altered(int from, int to)
    {
        auto& spans = result_.alteredSpans;
        if (!spans.empty() && spans.back().first <= from && spans.back().second >= from)
            spans.back().second = std::max(spans.back().second, to);
        else
            spans.push_back({from, to});
    }

    std::vector<Event> timeline(const XPart& part, const std::vector<int>& order, const std::vector<int>& starts);
    int quantize(double ticks, bool* changed) const;

    const XScore& score_;
    MusicXmlImport& result_;
    Report report_;
    // Start (song tick) and length of each measure played, by its place in the playing order.
    std::vector<int> lengths_;
    std::vector<int> starts_;
};

// A value that is already a whole, even number of ticks is kept. Anything else is rounded to the
// nearest multiple of 6 and marked changed, so 13.0 becomes lround(2.17) * 6 = 12.
int Importer::quantize(double ticks, bool* changed) const
{
    ticks = std::clamp(ticks, 0.0, kMaxNoteTicks + kMaxMeasureTicks);
    const double r = std::round(ticks);
    if (std::abs(ticks - r) < 1e-6 && static_cast<long long>(r) % 2 == 0)
        return static_cast<int>(r);
    *changed = true;
    return static_cast<int>(std::lround(ticks / 6.0)) * 6;
}

// For each measure played, the notes of the melody voice become events quantized against the
// measure's start and clipped to its length. Events are then sorted, gaps are filled with rests
// and overlaps are trimmed, so the timeline is continuous from the first start to the last
// measure's end.
std::vector<Event> Importer::timeline(const XPart& part, const std::vector<int>& order, const std::vector<int>& starts)
{
    // The voice of the part's first note is its melody.
    QString voice;
    bool voiceFound = false;
    for (const XMeasure& m : part.measures) {
        for (const XNote& n : m.notes) {
            if (!n.rest && !n.grace && !n.cue && !n.unpitched) {
                voice = n.voice;
                voiceFound = true;
                break;
            }
        }
        if (voiceFound)
            break;
    }
    std::vector<Event> events;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t mi = static_cast<std::size_t>(order[k]);
        const int start = starts[k];
        const int length = lengths_[k];
        if (mi >= part.measures.size())
            continue;
        const XMeasure& m = part.measures[mi];
        std::vector<Event> here;
        for (const XNote& n : m.notes) {
            // Used only to place warnings; the onset is limited to the measure's length first.
            const int at = start + static_cast<int>(std::min<double>(n.on, length));
            if (n.cue)
                continue;
            if (n.grace) {
                warn("装饰音未导入", m.number, true, at);
                continue;
            }
            // Notes in other voices are dropped; their rests are dropped without a warning.
            if (n.voice != voice) {
                if (!n.rest)
                    warn("多声部：只导入了每个声部的第一声部", m.number, true, at);
                continue;
            }
            if (n.unpitched) {
                // The unpitched note still gets an event, and it becomes a rest where e.rest is
                // set below.
                warn("旋律声部中的打击乐音符记成了休止符", m.number, true, at);
            }
            if (n.microtone)
                warn("微分音按最近的半音记写", m.number, true, at);
            // A chord note never gets its own event. If it is higher than the event just added, or
            // that event is a rest, it replaces the event's pitch and tie.
            if (n.chord) {
                if (!here.empty() && !n.rest && !n.unpitched) {
                    warn("和音（一个声部同时几个音）：只保留最高音", m.number, true, at);
                    Event& top = here.back();
                    if (top.rest || n.midi > top.midi) {
                        top.rest = false;
                        top.midi = n.midi;
                        top.step = n.step;
                        top.alter = n.alter;
                        top.tieToNext = n.tieStart;
                    }
                }
                continue;
            }
            bool changed = false;
            Event e;
            e.on = quantize(n.on, &changed);
            e.end = quantize(n.on + n.dur, &changed);
            // A 3:2 pair counts as a triplet because 3 * 2 == 2 * 3.
            const bool triplet = n.actual * 2 == n.normal * 3;
            const bool tuplet = n.actual != n.normal && !triplet;
            if (tuplet)
                warn("三连音以外的连音按最近的时值记写", m.number, true, at);
            else if (changed)
                warn("不能精确表示的时值按最近的时值记写", m.number, true, at);
            e.on = std::min(e.on, length);
            if (e.end > length) {
                warn("超出小节的音符被截短", m.number, true, at);
                e.end = length;
            }
            // An event that quantizes to no length is dropped. Only real notes with a duration are
            // reported.
            if (e.end <= e.on) {
                if (!n.rest && n.dur > 0)
                    warn("过短的音符未导入", m.number, true, at);
                continue;
            }
            e.rest = n.rest || n.unpitched;
            e.midi = n.midi;
            e.step = n.step;
            e.alter = n.alter;
            e.tieToNext = n.tieStart && !e.rest;
            e.triplet = triplet;
            e.lyrics = n.lyrics;
            e.on += start;
            e.end += start;
            here.push_back(std::move(e));
        }
        // A stable sort keeps the file's order for events with equal onsets.
        std::stable_sort(here.begin(), here.end(), [](const Event& a, const Event& b) { return a.on < b.on; });
        // Rests fill the gaps; an overlap shortens the earlier note.
        int t = start;
        for (Event& e : here) {
            // An event that ends before the cursor is dropped. Otherwise the earlier event is cut
            // back to this onset, and removed if nothing of it remains: A 0..100 followed by B
            // 50..150 leaves A as 0..50.
            if (e.on < t) {
                if (e.end <= t)
                    continue;
                events.back().end = e.on;
                if (events.back().end <= events.back().on)
                    events.pop_back();
            } else if (e.on > t) {
                Event r;
                r.on = t;
                r.end = e.on;
                events.push_back(r);
            }
            t = e.end;
            events.push_back(std::move(e));
        }
        // A closing rest takes the line to the measure's full length, so the next measure starts
        // where this one ends.
        if (t < start + length) {
            Event r;
            r.on = t;
            r.end = start + length;
            events.push_back(r);
        }
    }
    // A tie only joins the same pitch.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        if (events[i].tieToNext && (events[i + 1].rest || events[i + 1].midi != events[i].midi))
            events[i].tieToNext = false;
    }
    return events;
}

// Steps in order: sort the parts into melody and percussion, take key, meter and tempo from the
// first pitched part, unroll the playing order, assign lines, read our own records, build
// timelines and chords, write measure by measure, then apply the kept records. On success it
// returns no refusal and leaves the warnings in result_.
Refusal Importer::build(Song& song, const QString& fileName)
{
    Q_UNUSED(fileName);
    // Parts: pitched ones become melody lines.
    std::vector<std::size_t> pitched;
    std::vector<std::size_t> unpitched;
    // Records are consulted only when the encoding software is this application.
    const bool ours = score_.software == applicationTitle();
    // Our own export's records; each damaged one is reported and not used.
    auto record = [&](const QString& name) -> const QString* {
        if (!ours)
            return nullptr;
        const auto it = score_.records.find(name);
        return it == score_.records.end() ? nullptr : &it->second;
    };
    // Every damaged record adds to one shared warning, counted at measure 1.
    auto damaged = [&] { report_.add(QStringLiteral("本软件导出时附加的记录有误，未用（按一般 MusicXML 导入）"), QStringLiteral("1")); };
    std::map<QString, int> partLine;
    if (const QString* r = record(QStringLiteral("jianyun-part-lines"))) {
        partLine = partLines(*r);
        if (partLine.empty())
            damaged();
    }
    for (std::size_t p = 0; p < score_.parts.size(); ++p) {
        const XPart& part = score_.parts[p];
        if (part.measures.empty())
            continue;
        // Our own export writes the chord line's accompaniment out as a part;
        // the chords bring it back.
        const auto placed = partLine.find(part.id);
        if (placed != partLine.end() ? placed->second == 0 : ours && part.name.endsWith(QStringLiteral("伴奏")))
            continue;
        // A part on the percussion channel counts as percussion even when it has pitched notes.
        if (part.hasPitched && !part.percussionChannel)
            pitched.push_back(p);
        else if (part.hasUnpitched || part.percussionChannel)
            unpitched.push_back(p);
    }
    if (pitched.empty())
        return Message{applicationTitle(), QStringLiteral("乐谱里没有带音高的声部")};
    const XPart& first = score_.parts[pitched.front()];

    // Header: key, meter, tempo from the first pitched part's start.
    int fifths = 0;
    std::optional<std::pair<int, int>> time;
    for (const XMeasure& m : first.measures) {
        if (m.fifths) {
            fifths = *m.fifths;
            break;
        }
    }
    for (const XMeasure& m : first.measures) {
        if (m.time) {
            time = m.time;
            break;
        }
    }
    // jiePai, the song's meter, is chosen from the first measure's nominal length by these two
    // divisibility tests; any length that passes neither gives 0.
    const int nominal = static_cast<int>(std::lround(first.measures.front().nominal));
    int jiePai = 0;
    if (nominal % 288 == 0 && nominal % 384 != 0)
        jiePai = 1;
    else if (nominal == 192)
        jiePai = 2;
    // Only 4/4, 3/4 and 2/4 are taken as written. Any other signature, including a special one
    // stored as (0, 0), is reported together with the meter actually used.
    const bool plainMeter = time && ((time->first == 4 && time->second == 4) || (time->first == 3 && time->second == 4)
                                     || (time->first == 2 && time->second == 4));
    if (time && !plainMeter) {
        report_.add(QStringLiteral("拍号 %1 按 %2 记写").arg(time->first ? QStringLiteral("%1/%2").arg(time->first).arg(time->second) : QStringLiteral("（特殊）"),
                                                              meterText(jiePai)),
                    first.measures.front().number);
    }
    // The file's base name is used when the score has no title.
    CreateGequ(song, score_.title.isEmpty() ? QFileInfo(fileName).completeBaseName() : score_.title, jiePai,
               keyCodeOfFifths(fifths));
    const int L = measureTicks(jiePai);

    // Playing order and where each measure played starts.
    const std::size_t maxMeasures = static_cast<std::size_t>((kMaxEndCol - 1) / measureSkeletonWidth(jiePai));
    const std::vector<int> order = playingOrder(first.measures, maxMeasures * 4);
    std::vector<int> starts;
    int firstLength = 0;
    long long total = 0;
    // Each measure's length is its quantized reached length, or its nominal length when nothing
    // was reached, and at least 2 ticks. The first measure may be a pickup: if the song measure is
    // 4 beats and the pickup 1 beat, the lead-in is (4 - 1 % 4) % 4 = 3 beats, and a full first
    // measure gives 0.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const XMeasure& m = first.measures[static_cast<std::size_t>(order[k])];
        bool changed = false;
        int len = quantize(m.length, &changed);
        if (len <= 0)
            len = quantize(m.nominal, &changed);
        len = std::max(len, 2);
        if (k == 0) {
            firstLength = len;
            result_.leadInTicks = (L - len % L) % L;
            total = result_.leadInTicks;
        } else if (std::abs(len - m.nominal) > 1e-6 || std::lround(m.nominal) != L) {
            if (std::abs(len - m.nominal) > 1e-6)
                report_.add(QStringLiteral("小节长度与拍号不符（其后的小节线移了位置）"), m.number);
        }
        starts.push_back(static_cast<int>(total));
        starts_.push_back(static_cast<int>(total));
        lengths_.push_back(len);
        total += len;
        // Stops once the total passes capacity plus one measure, which still lets the check below
        // see the overflow and refuse.
        if (total > static_cast<long long>(maxMeasures + 1) * L)
            break;
    }
    Q_UNUSED(firstLength);
    // Rounds up, so a final part-filled measure still counts as a whole song measure.
    const long long songMeasures = (total + L - 1) / L;
    if (songMeasures > static_cast<long long>(maxMeasures))
        return Message{applicationTitle(), QStringLiteral("乐谱按演奏顺序有 %1 多个小节，超出了本软件最多能容纳的 %2 小节")
                                               .arg(songMeasures).arg(maxMeasures)};
    // Only the measures that got a start are used from here on.
    const std::vector<int> orderUsed(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(starts.size()));

    // Things the song keeps only once: key, meter, tempo; jumps it does not follow.
    std::optional<double> tempo;
    bool swingReported = false;
    // The song keeps one key, meter and tempo. The first tempo anywhere wins, and later ones that
    // differ after rounding are reported. Swing and jump marks flag everything from their measure
    // to the end as altered.
    for (std::size_t k = 0; k < orderUsed.size(); ++k) {
        const XMeasure& m = first.measures[static_cast<std::size_t>(orderUsed[k])];
        if (k > 0 && m.fifths && *m.fifths != fifths)
            report_.add(QStringLiteral("调号变化：全曲用第一个调号（音高不变）"), m.number);
        if (k > 0 && m.time && m.time != time)
            report_.add(QStringLiteral("拍号变化：全曲用第一个拍号（音符时值不变）"), m.number);
        for (const auto& [pos, q] : m.tempos) {
            if (!tempo)
                tempo = q;
            else if (std::lround(q) != std::lround(*tempo))
                report_.add(QStringLiteral("速度变化：全曲用第一个速度"), m.number);
        }
        if (m.swing || (k == 0 && score_.swing)) {
            if (!swingReported) {
                report_.add(QStringLiteral("摇摆节奏（swing）未记写：八分音符按平分的时值记写"), m.number);
                altered(starts[k], INT_MAX);
            }
            swingReported = true;
        }
        if (m.jump) {
            report_.add(QStringLiteral("跳转记号（D.C.、D.S.、Coda、Fine）未按演奏顺序展开"), m.number);
            altered(starts[k], INT_MAX);
        }
    }
    // The tempo is clamped to 60..200 and a warning records the original value; 240, for example,
    // is stored as 200.
    if (tempo) {
        const int t = static_cast<int>(std::lround(*tempo));
        song.GequInfo.SuDu = static_cast<std::int16_t>(std::clamp(t, 60, 200));
        if (song.GequInfo.SuDu != t)
            report_.add(QStringLiteral("速度 %1 超出 60～200，记为 %2").arg(t).arg(song.GequInfo.SuDu), first.measures.front().number);
    }

    // Lines: a melody line per pitched part, a lyrics line per verse under it.
    std::vector<LineOfPart> lines;
    int nextLine = 1;
    for (const std::size_t p : pitched) {
        const XPart& part = score_.parts[p];
        if (nextLine >= kLineCount) {
            report_.add(QStringLiteral("声部太多，未能导入"), part.measures.front().number);
            continue;
        }
        // A score of our own export goes back to the lines it came from: a
        // line's channel is its number unless the user changed it.
        const auto placed = partLine.find(part.id);
        // Placement from our own export can only move the line number forward, so lines stay in
        // increasing order. Without a part-lines record, the part's channel is used, except 9,
        // which is channel 10 as read.
        if (placed != partLine.end()) {
            if (placed->second > nextLine)
                nextLine = placed->second;
        } else if (ours && part.channel > nextLine && part.channel < kLineCount && part.channel != 9) {
            nextLine = part.channel;
        }
        LineOfPart lp;
        lp.part = p;
        lp.line = nextLine++;
        track& t = song.line(lp.line);
        t.shuxing = lp.line == 1 ? kind::mainMelody() : kind::melody();
        t.name = part.name.isEmpty() ? t.shuxing : part.name.left(40);
        if (part.program >= 0)
            t.yueqi_bianhao = static_cast<std::int16_t>(part.program);
        if (part.volume >= 0)
            t.Volume = static_cast<std::int16_t>(part.volume);
        // A std::map keeps the verses in ascending order, so the lyrics lines follow the verse
        // numbers.
        std::map<int, bool> verses;
        for (const XMeasure& m : part.measures)
            for (const XNote& n : m.notes)
                for (const XLyric& l : n.lyrics)
                    verses[l.verse] = true;
        for (const auto& [verse, used] : verses) {
            Q_UNUSED(used);
            if (nextLine >= kLineCount) {
                report_.add(QStringLiteral("歌词段数太多，未能导入"), part.measures.front().number);
                break;
            }
            lp.verseLines[verse] = nextLine;
            track& ly = song.line(nextLine++);
            ly.shuxing = kind::lyrics();
            ly.name = verses.size() == 1 ? QStringLiteral("歌词") : QStringLiteral("歌词%1").arg(verse);
        }
        lines.push_back(lp);
    }

    // Percussion lines and the chord line's cells as our own export kept them.
    const int beatsEach = beatsPerMeasure(jiePai);
    std::map<int, std::vector<Cell>> percussionCells;
    for (int n = 2; n < kLineCount; ++n) {
        const QString* r = record(QStringLiteral("jianyun-percussion-line-%1").arg(n));
        if (!r || partLine.empty())
            continue;
        const QString* props = record(QStringLiteral("jianyun-line-%1").arg(n));
        const std::optional<LineRecord> lr = props ? lineRecord(*props) : std::nullopt;
        std::optional<std::vector<Cell>> cells = beatRecord(*r, false, beatsEach, songMeasures);
        if (!cells || !lr || lr->kind != kind::percussion() || !song.line(n).shuxing.isEmpty()) {
            damaged();
            continue;
        }
        percussionCells[n] = std::move(*cells);
    }
    // An unpitched part is reported unless its recorded line received percussion cells.
    for (const std::size_t p : unpitched) {
        const auto placed = partLine.find(score_.parts[p].id);
        if (placed == partLine.end() || !percussionCells.count(placed->second))
            report_.add(QStringLiteral("打击乐声部未导入"), score_.parts[p].measures.front().number);
    }
    // A valid chord record replaces the <harmony> reading completely; the loop below stops at
    // once.
    std::optional<std::vector<Cell>> chordRecord;
    if (const QString* r = record(QStringLiteral("jianyun-chord-line"))) {
        chordRecord = beatRecord(*r, true, beatsEach, songMeasures);
        if (!chordRecord)
            damaged();
    }

    // Every line's notes on the song's time, from the pickup's padding on.
    const std::vector<int>& startsSong = starts;
    // Parallel to `lines`: timelines[i] belongs to lines[i].
    std::vector<std::vector<Event>> timelines;
    for (const LineOfPart& lp : lines)
        timelines.push_back(timeline(score_.parts[lp.part], orderUsed, startsSong));
    const int songEnd = static_cast<int>(songMeasures) * L;

    // Chords by beat.
    std::vector<std::uint8_t> chords(static_cast<std::size_t>(songMeasures * beatsPerMeasure(jiePai)), 0);
    for (const LineOfPart& lp : lines) {
        if (chordRecord)
            break;
        const XPart& part = score_.parts[lp.part];
        for (std::size_t k = 0; k < orderUsed.size(); ++k) {
            const std::size_t mi = static_cast<std::size_t>(orderUsed[k]);
            if (mi >= part.measures.size())
                continue;
            const XMeasure& m = part.measures[mi];
            for (const XHarmony& h : m.harmonies) {
                bool changed = false;
                // The harmony's quantized offset is kept inside the measure, and startsSong
                // already includes the lead-in, so the beat index counts from the song's first
                // column.
                const int at = startsSong[k] + std::min(quantize(h.on, &changed), lengths_[k] - 1);
                bool approximate = false, none = false;
                const std::uint8_t code = chordCode(h, &approximate, &none);
                if (none) {
                    report_.add(QStringLiteral("无和弦（N.C.）处前一和弦继续"), m.number);
                    continue;
                }
                if (approximate)
                    report_.add(QStringLiteral("和弦种类按最近的大、小、七和弦记写"), m.number);
                // A bass whose pitch class differs from the root's is an inversion, which cannot
                // be written and is reported.
                if (h.bass && h.bassPc != (kStepPc[h.rootStep] + static_cast<int>(std::lround(h.rootAlter)) + 12) % 12)
                    report_.add(QStringLiteral("和弦的低音（转位）未记写"), m.number);
                const int beat = at / kTicksPerBeat;
                if (at % kTicksPerBeat != 0)
                    report_.add(QStringLiteral("不在拍上的和弦移到所在拍的开头"), m.number);
                // The first chord on a beat wins, and a repeat of the same code is not reported.
                std::uint8_t& slot = chords[static_cast<std::size_t>(beat)];
                if (slot != 0 && slot != code)
                    report_.add(QStringLiteral("一拍内多个和弦：只保留第一个"), m.number);
                else
                    slot = code;
            }
        }
    }
    // The named pattern goes only on the first chord cell written (see patternSet); later chord
    // cells get attribute 0.
    const int pattern = patternNamed(QStringLiteral("节奏1"));

    // Writes the song measure by measure, every line through the measure layout.
    const int pianYi = song.line(1).getDiaoPianYi();
    // A cursor into each line's timeline. An event that crosses the bar line stays under the
    // cursor, so the next measure takes its remainder.
    std::vector<std::size_t> next(lines.size(), 0);
    std::vector<std::tuple<int, int, QChar>> lyricPlaces;   // line, column, character
    bool patternSet = false;
    const int beats = beatsPerMeasure(jiePai);
    for (int sm = 0; sm < songMeasures; ++sm) {
        const int from = sm * L;
        const int to = from + L;
        const QString measureName = QString::number(sm + 1);
        // Once the song cannot grow, the remaining measures are reported as one warning and marked
        // altered to the end.
        if (Refusal r = addMeasure(song)) {
            report_.add(QStringLiteral("乐曲太长，第 %1 小节起未能导入").arg(sm + 1), measureName, static_cast<int>(songMeasures - sm));
            altered(from, INT_MAX);
            break;
        }
        // The first column of the measure skeleton just added; it is where each line is committed
        // and where lyric placement starts.
        const int A = song.GequInfo.EndCOL - 1 - measureSkeletonWidth(jiePai);
        bool full = false;
        QString layoutRefusal;
        std::vector<std::pair<int, MeasureCells>> written;
        for (std::size_t li = 0; li < lines.size() && !full; ++li) {
            std::vector<Event>& ev = timelines[li];
            std::size_t& i = next[li];
            // This measure's share of the line, notes over the bar line split and tied.
            std::vector<Event> part;
            // Takes the events that start before the bar line. One that runs past it is cut at
            // `to` and, if it is a note, tied onward.
            while (i < ev.size() && ev[i].on < to) {
                Event e = ev[i];
                e.on = std::max(e.on, from);
                // The remainder of a note carried over from the previous measure loses its lyrics,
                // so a syllable is not written twice.
                if (ev[i].on < from)
                    e.lyrics.clear();
                if (ev[i].end > to) {
                    e.end = to;
                    if (!e.rest)
                        e.tieToNext = true;
                    part.push_back(e);
                    break;
                }
                part.push_back(e);
                ++i;
            }
            // Rests wherever the part is silent (a part with fewer measures than the first).
            std::vector<Event> filled;
            int t = from;
            for (Event& e : part) {
                if (e.on > t) {
                    Event r;
                    r.on = t;
                    r.end = e.on;
                    filled.push_back(r);
                }
                t = e.end;
                filled.push_back(std::move(e));
            }
            if (t < to) {
                Event r;
                r.on = t;
                r.end = to;
                filled.push_back(r);
            }
            part = std::move(filled);
            CellWriter w(fifths, pianYi);
            for (std::size_t j = 0; j < part.size();) {
                const Event& e = part[j];
                // A carried-over remainder starts exactly at `from` with no lyrics, so it gets no
                // lyric position.
                const bool lyricHere = e.on == from ? !e.lyrics.empty() : true;
                if (!e.triplet) {
                    w.plain(e, e.end - e.on, lyricHere);
                    ++j;
                    continue;
                }
                // A run of triplet notes: written in units of one triplet value when
                // it makes whole groups of three, else by plain values.
                std::size_t k = j;
                int unit = 0;
                while (k < part.size() && part[k].triplet) {
                    unit = std::gcd(unit, part[k].end - part[k].on);
                    ++k;
                }
                const int runTicks = part[k - 1].end - part[j].on;
                int exponent = -1;
                for (int x = 0; x <= 3; ++x) {
                    if (unit > 0 && unit % tripletTime(baseLength(x)) == 0 && runTicks % (3 * tripletTime(baseLength(x))) == 0) {
                        exponent = x;
                        break;
                    }
                }
                // When no such value fits, each note is written with plain values and keeps its
                // own lyric.
                if (exponent < 0) {
                    warn("三连音不能成组，按普通时值记写", measureName, true, e.on);
                    for (std::size_t q = j; q < k; ++q)
                        w.plain(part[q], part[q].end - part[q].on, true);
                } else {
                    const int u = tripletTime(baseLength(exponent));
                    for (std::size_t q = j; q < k; ++q)
                        w.triplet(part[q], (part[q].end - part[q].on) / u, exponent, true);
                }
                j = k;
            }
            MeasureCells mc = w.take();
            const int line = lines[li].line;
            const int E = song.GequInfo.EndCOL - 2;
            // A failed commit stops this measure: the remaining lines and the chord line are not
            // written, although lines already committed keep their cells.
            if (Refusal r = commitMeasure(song.line(line), A, E, mc.cells)) {
                full = true;
                layoutRefusal = r->text;
                break;
            }
            written.push_back({line, std::move(mc)});
        }
        // Chords of the measure.
        if (!full) {
            std::vector<Cell> chordCells{Cell{kBarLine, 0}};
            bool any = false;
            for (int b = 0; b < beats; ++b) {
                const std::uint8_t code = chords[static_cast<std::size_t>(sm * beats + b)];
                std::uint8_t attr = 0;
                if (code != 0 && !patternSet) {
                    attr = static_cast<std::uint8_t>(pattern);
                    patternSet = true;
                }
                any = any || code != 0;
                chordCells.push_back(Cell{code != 0 ? code : chord::kContinue, attr});
            }
            if (any) {
                if (Refusal r = commitMeasure(song.line(0), A, song.GequInfo.EndCOL - 2, chordCells)) {
                    full = true;
                    layoutRefusal = r->text;
                }
            }
        }
        if (full) {
            // The refusal text tells a measure that cannot be laid out apart from a song that has
            // run out of room.
            if (layoutRefusal == QString::fromUtf8(kMisalignedMeasureText))
                report_.add(QStringLiteral("第 %1 小节不能排版，其后未能导入").arg(sm + 1), measureName, static_cast<int>(songMeasures - sm));
            else
                report_.add(QStringLiteral("乐曲太长，第 %1 小节起未能导入").arg(sm + 1), measureName, static_cast<int>(songMeasures - sm));
            altered(from, INT_MAX);
            break;
        }
        // Where the struck notes landed: their lyrics go under them.
        for (const auto& [line, mc] : written) {
            std::size_t cell = 0;
            std::size_t li = 0;
            for (int c = A; c < song.GequInfo.EndCOL && cell < mc.cells.size(); ++c) {
                if (song.NoteGrid.note(line, c) == 0 && song.NoteGrid.attr(line, c) == 0)
                    continue;
                while (li < mc.lyrics.size() && mc.lyrics[li].first < cell)
                    ++li;
                if (li < mc.lyrics.size() && mc.lyrics[li].first == cell) {
                    const LineOfPart* lp = nullptr;
                    for (const LineOfPart& x : lines)
                        if (x.line == line)
                            lp = &x;
                    for (const XLyric& l : mc.lyrics[li].second) {
                        const auto it = lp->verseLines.find(l.verse);
                        if (it == lp->verseLines.end())
                            continue;
                        // Only the first full-width character fits under a note; longer lyrics are
                        // reported.
                        const QString full = toFullWidth(l.text);
                        if (full.isEmpty())
                            continue;
                        if (full.size() > 1)
                            report_.add(QStringLiteral("一个音符下的歌词多于一个字：只保留第一个字"), measureName);
                        lyricPlaces.emplace_back(it->second, c, full[0]);
                    }
                }
                ++cell;
            }
        }
    }
    // Applied after all measures are written. A column beyond the current length of the lyrics
    // string is dropped.
    for (const auto& [line, col, ch] : lyricPlaces) {
        QString& g = song.line(line).geci;
        if (col < g.size())
            g[col] = ch;
    }
    Q_UNUSED(songEnd);

    // The kept cells go in through the editor's own cell writers, measure by
    // measure as far as the song was written.
    auto writeCells = [&](int line, const std::vector<Cell>& cells) {
        const std::vector<std::vector<int>> cols = beatColumns(song, line);
        for (std::size_t m = 0; m < cols.size() && (m + 1) * static_cast<std::size_t>(beatsEach) <= cells.size(); ++m) {
            if (cols[m].size() != static_cast<std::size_t>(beatsEach))
                continue;
            for (int b = 0; b < beatsEach; ++b) {
                const Cell& c = cells[m * static_cast<std::size_t>(beatsEach) + static_cast<std::size_t>(b)];
                const int col = cols[m][static_cast<std::size_t>(b)];
                // The chord line takes both the chord code and the pattern; a percussion line
                // takes only the pattern in the attribute.
                if (line == 0)
                    setChordCell(song, col, c.note, c.attr);
                else
                    setPercussionCell(song, line, col, c.attr);
            }
        }
    };
    if (chordRecord)
        writeCells(0, *chordRecord);
    for (const auto& [n, cells] : percussionCells) {
        // A returned refusal means the line could not be made a percussion line, and its record is
        // dropped.
        if (setLineKind(song, n, kind::percussion())) {
            damaged();
            continue;
        }
        writeCells(n, cells);
    }
    // Lyrics lines column by column, also those without a word.
    for (int n = 2; n < kLineCount && !partLine.empty(); ++n) {
        const QString* r = record(QStringLiteral("jianyun-lyrics-line-%1").arg(n));
        if (!r)
            continue;
        const QString* props = record(QStringLiteral("jianyun-line-%1").arg(n));
        const std::optional<LineRecord> lr = props ? lineRecord(*props) : std::nullopt;
        const QString& built = song.line(n).shuxing;
        if (!lr || lr->kind != kind::lyrics() || r->size() < song.GequInfo.EndCOL || r->size() > kColCount + 1
            || (built != kind::lyrics() && (!built.isEmpty() || setLineKind(song, n, kind::lyrics())))) {
            damaged();
            continue;
        }
        song.line(n).geci = *r;
    }
    // Each line's name, instrument, channel and volume, where the line is what it was.
    for (int i = 0; i < kLineCount; ++i) {
        const QString* r = record(QStringLiteral("jianyun-line-%1").arg(i));
        if (!r)
            continue;
        const std::optional<LineRecord> lr = lineRecord(*r);
        if (!lr) {
            damaged();
            continue;
        }
        track& t = song.line(i);
        if (t.shuxing != lr->kind)
            continue;
        t.name = lr->name;
        t.Volume = static_cast<std::int16_t>(lr->volume);
        t.Chanel = static_cast<std::uint8_t>(lr->channel);
        t.yueqi_bianhao = static_cast<std::int16_t>(lr->program);
    }
    // Reached only on success; returning a refusal earlier leaves result_.warnings empty.
    result_.warnings = report_.list_;
    return std::nullopt;
}

// A result that carries only a refusal naming the file; its warnings are empty.
MusicXmlImport fail(const QString& fileName, const QString& what)
{
    MusicXmlImport r;
    r.refusal = Message{applicationTitle(), QStringLiteral("不能打开 MusicXML 文件 %1：%2").arg(fileName, what)};
    return r;
}

} // namespace

// Produces the warning, its count, and the measure where it was first seen.
QString ImportWarning::text() const
{
    return QStringLiteral("%1：%2 处，首见于第 %3 小节").arg(what).arg(count).arg(firstMeasure);
}

QStringList MusicXmlImport::warningTexts() const
{
    QStringList out;
    for (const ImportWarning& w : warnings)
        out << w.text();
    return out;
}

// Judged by suffix alone and case-insensitively, so any .xml file passes this check.
bool isMusicXmlPath(const QString& path)
{
    const QString s = QFileInfo(path).suffix().toLower();
    return s == QLatin1String("musicxml") || s == QLatin1String("mxl") || s == QLatin1String("xml");
}

// An .mxl is unzipped first, and the size limit applies to the unzipped score. The song is built
// into a fresh Song, so the caller's song is touched only in the final decode step.
MusicXmlImport importMusicXmlData(Song& song, QByteArrayView bytes, bool mxl, const QString& fileName)
{
    QByteArray unpacked;
    if (mxl) {
        QString error;
        std::optional<QByteArray> score = readMxlScore(bytes, &error);
        if (!score)
            return fail(fileName, error);
        unpacked = std::move(*score);
        // From here `bytes` views `unpacked`, which lives until the function returns.
        bytes = unpacked;
    }
    if (bytes.size() > kMusicXmlMaxBytes)
        return fail(fileName, QStringLiteral("文件超过 %1 MB").arg(kMusicXmlMaxBytes / (1024 * 1024)));
    MusicXmlImport result;
    XScore score;
    try {
        // The temporary Reader lives only for this statement, and `bytes` stays valid for all of
        // it.
        score = Reader(bytes).read();
    } catch (const ParseError& e) {
        return fail(fileName, e.text);
    }
    auto built = std::make_unique<Song>();
    Importer importer(score, result);
    if (Refusal r = importer.build(*built, fileName))
        return fail(fileName, r->text);
    // Into the open song through the song file's own record, so that it
    // takes the song exactly as a saved one would.
    const std::optional<QByteArray> record = encodeGequ(*built, built->GequInfo.MingCheng);
    if (!record)
        return fail(fileName, QStringLiteral("乐谱转换后的歌曲不能保存"));
    if (Refusal r = decodeGequ(song, *record))
        return fail(fileName, r->text);
    // The imported song is given a fixed untitled file name rather than the name of the imported
    // file.
    song.GequFile = QStringLiteral("无标题.MUS");
    return result;
}

// Checks the size before reading and again after, and reads one byte more than the limit so that a
// file that grew in the meantime is still caught.
MusicXmlImport importMusicXml(Song& song, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(name, QStringLiteral("不能读取文件（%1）").arg(file.errorString()));
    if (file.size() > kMusicXmlMaxBytes)
        return fail(name, QStringLiteral("文件超过 %1 MB").arg(kMusicXmlMaxBytes / (1024 * 1024)));
    const QByteArray bytes = file.read(kMusicXmlMaxBytes + 1);
    if (bytes.size() > kMusicXmlMaxBytes)
        return fail(name, QStringLiteral("文件超过 %1 MB").arg(kMusicXmlMaxBytes / (1024 * 1024)));
    // A zip archive starts with "PK": an .mxl, whatever its name says.
    const bool mxl = bytes.startsWith("PK\x03\x04");
    return importMusicXmlData(song, bytes, mxl, name);
}

} // namespace jy
