#include "musicxml/musicxml_export.h"

#include "accomp/banzou_tables.h"
#include "accomp/chord_code.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "musicxml/mxl_archive.h"
#include "model/file_writing.h"
#include "play/midi_export.h"
#include "play/player.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamWriter>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

namespace jy {
namespace {

// One division is one grid tick: 96 to the quarter note.
constexpr int kDivisions = kTicksPerBeat;

// A written note value: exponent -2 whole, -1 half, 0 quarter ... 6 two-hundred-fifty-sixth.
struct NoteValue {
    int exponent = 0;
    // Written dots, 0 to 2; ticks is the whole value with its dots included.
    int dots = 0;
    int ticks = 0;
};

const char* typeName(int exponent)
{
    static const char* const names[] = {"whole", "half", "quarter", "eighth", "16th", "32nd", "64th", "128th", "256th"};
    // Exponents outside -2..6 are clamped, so they come out as whole or 256th.
    return names[std::clamp(exponent + 2, 0, 8)];
}

// Negative exponents double the beat: -1 gives 192 ticks and -2 gives 384.
int plainTicks(int exponent) { return exponent < 0 ? kTicksPerBeat << -exponent : baseLength(exponent); }

// Every value a single note can take on the tick grid (base 3 ticks and up, up to two dots), longest first.
const std::vector<NoteValue>& singleValues()
{
    // Built once on first use. A base takes a single dot only when it halves evenly and a double
    // dot only when it quarters evenly; for example, the quarter's 96 gives 144 and 168.
    static const std::vector<NoteValue> values = [] {
        std::vector<NoteValue> v;
        for (int e = -2; e <= 5; ++e) {
            const int base = plainTicks(e);
            v.push_back({e, 0, base});
            if (base % 2 == 0)
                v.push_back({e, 1, base + base / 2});
            if (base % 4 == 0)
                v.push_back({e, 2, base + base / 2 + base / 4});
        }
        // Longest first is what lets splitTicks take the first entry that fits.
        std::sort(v.begin(), v.end(), [](const NoteValue& a, const NoteValue& b) { return a.ticks > b.ticks; });
        return v;
    }();
    return values;
}

// A time split into tied note values, longest first.
std::vector<NoteValue> splitTicks(int ticks)
{
    // Greedy: each round takes the longest value that fits. For example, 240 ticks become a half
    // of 192 and an eighth of 48. The loop always ends, because every pick is at least one tick
    // and never more than what is left.
    std::vector<NoteValue> out;
    while (ticks > 0) {
        NoteValue pick{6, 0, ticks};  // a remainder below the shortest exact value
        for (const NoteValue& v : singleValues()) {
            if (v.ticks <= ticks) {
                pick = v;
                break;
            }
        }
        out.push_back(pick);
        ticks -= pick.ticks;
    }
    return out;
}

// A pitch as MusicXML spells it.
struct Spelled {
    int step = 0;   // 0..6 = C D E F G A B
    int alter = 0;
    int octave = 4;
};

// The two tables hold the same numbers but are indexed differently: kNaturalPc by letter C..B,
// kMajorScale by scale degree minus one.
constexpr std::array<int, 7> kNaturalPc = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> kMajorScale = {0, 2, 4, 5, 7, 9, 11};
constexpr char kStepNames[] = "CDEFGAB";

// Rounds toward minus infinity, so -1 / 12 gives -1 where plain division gives 0.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

Spelled spellAs(int midi, int step, int alter)
{
    // Picks the octave in which that letter with that alteration lands on midi, taking 60 as C4.
    // For example, 60 spelled as B with alter 1 gives octave 3, that is B#3.
    return Spelled{step, alter, floorDiv(midi - alter - kNaturalPc[static_cast<std::size_t>(step)], 12) - 1};
}

// A key pressed in the key's direction: sharps in sharp keys and C, flats in flat keys.
Spelled spellKey(int midi, bool flats)
{
    static constexpr std::array<int, 12> sharpStep = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
    static constexpr std::array<int, 12> flatStep = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
    // The pitch class is kept in 0..11 even for a negative key. For example, class 1 becomes C
    // with alter 1 in sharp mode and D with alter -1 in flat mode.
    const int pc = ((midi % 12) + 12) % 12;
    const int step = (flats ? flatStep : sharpStep)[static_cast<std::size_t>(pc)];
    return spellAs(midi, step, pc - kNaturalPc[static_cast<std::size_t>(step)]);
}

// Where a General MIDI drum key stands on a percussion staff, as drum
// notation places it (bass drum low, snare in the middle, cymbals on top).
Spelled drumPosition(int key)
{
    struct Place {
        int step;
        int octave;
    };
    // Drum notes carry no alteration; only letter and octave place them.
    auto at = [](Place p) { return Spelled{p.step, 0, p.octave}; };
    switch (key) {
    case 35: case 36: return at({3, 4});                          // F4 bass drum
    case 44: return at({1, 4});                                   // D4 pedal hi-hat
    case 41: case 43: return at({5, 4});                          // A4 floor toms
    case 37: case 38: case 39: case 40: return at({0, 5});        // C5 snare, side stick, clap
    case 45: case 47: return at({1, 5});                          // D5 middle toms
    case 48: case 50: return at({2, 5});                          // E5 high toms
    case 51: case 53: case 59: return at({3, 5});                 // F5 ride
    case 42: case 46: return at({4, 5});                          // G5 hi-hat
    case 49: case 52: case 55: case 57: return at({5, 5});        // A5 crash, china, splash
    default: return at({6, 4});                                   // B4 everything else
    }
}

// The song key: fifths (-7..7, an enharmonic key beyond), its tonic letter and pitch class.
struct Key {
    int fifths = 0;
    int tonicStep = 0;
    int tonicPc = 0;
};

Key keyOf(int diao)
{
    // Index 0 is unused; letters outside 1..7 count as no sharps or flats.
    static constexpr std::array<int, 8> letterFifths = {0, 3, 5, 0, 2, 4, -1, 1};  // index = letter 1 A .. 7 G
    const int letter = diao & 0x0F;
    int f = letter >= 1 && letter <= 7 ? letterFifths[static_cast<std::size_t>(letter)] : 0;
    // A sharp on the letter moves seven fifths up and a flat seven down. For example, B flat is 5
    // - 7 = -2.
    if (diao / 16 == 1)
        f += 7;
    else if (diao / 16 == 2)
        f -= 7;
    // Beyond seven sharps or flats the enharmonic key is taken instead. For example, B sharp gives
    // 12, which becomes 0.
    if (f > 7)
        f -= 12;
    if (f < -7)
        f += 12;
    // The tonic's letter and pitch class both follow from the fifths. For example, 2 gives letter
    // 8 mod 7 = 1 (D) and class 14 mod 12 = 2; -2 gives letter 6 (B) and class 10.
    return Key{f, ((f * 4) % 7 + 7) % 7, ((f * 7) % 12 + 12) % 12};
}

// The degree's letter in the key and the alteration the key signature gives it.
std::pair<int, int> degreeInKey(const Key& key, int degree)
{
    // Degree must be 1..7, because it indexes the scale table directly.
    const int step = (key.tonicStep + degree - 1) % 7;
    const int pc = (key.tonicPc + kMajorScale[static_cast<std::size_t>(degree - 1)]) % 12;
    // The difference from the natural letter is folded into -6..5. For example, in D major, degree
    // 3 lands on letter F with class 6 against the natural 5, which gives alter 1.
    const int alter = ((pc - kNaturalPc[static_cast<std::size_t>(step)] + 18) % 12) - 6;
    return {step, alter};
}

// A copy of the song's header, grid and line properties with its own play state.
std::unique_ptr<Song> copySong(const Song& song, const std::vector<bool>* played = nullptr)
{
    // The copy starts from a default-built Song, so none of the source's player state comes along.
    auto copy = std::make_unique<Song>();
    copy->GequInfo = song.GequInfo;
    copy->NoteGrid = song.NoteGrid;
    copy->GequFile = song.GequFile;
    for (int i = 0; i < kLineCount; ++i) {
        const track& s = song.line(i);
        track& d = copy->line(i);
        d.LineHao = s.LineHao;
        d.Volume = s.Volume;
        d.yueqi_bianhao = s.yueqi_bianhao;
        // When a selection is given, a line outside it keeps its notes but loses its kind text.
        d.shuxing = (!played || (*played)[static_cast<std::size_t>(i)]) ? s.shuxing : QString();
        d.geci = s.geci;
        d.Chanel = s.Chanel;
        d.name = s.name;
    }
    return copy;
}

// A note the players send, in grid ticks from the start of the song.
struct Sounded {
    int key = 0;
    int on = 0;
    int off = 0;
};

// Rounds to the nearest tick: 256 steps give (768 + 4) / 8 = 96.
int stepToTick(std::int64_t step) { return static_cast<int>((step * 3 + 4) / 8); }  // 256 steps a quarter

// The notes the given lines send, from the players' own MIDI render.
std::vector<Sounded> renderNotes(const Song& snapshot, const std::vector<bool>& lines)
{
    // The render runs on a private copy, so the player's state changes never touch the snapshot
    // being exported.
    auto copy = copySong(snapshot, &lines);
    const QByteArray midi = Player(*copy, nullptr).renderMidi();
    const auto* b = reinterpret_cast<const std::uint8_t*>(midi.constData());
    const qsizetype n = midi.size();
    std::vector<Sounded> notes;
    // For each channel and key, the index in notes of the note still sounding there, or -1.
    std::array<std::array<int, 128>, 16> open;
    for (auto& ch : open)
        ch.fill(-1);
    std::int64_t step = 0;
    auto close = [&](int ch, int key) {
        int& idx = open[static_cast<std::size_t>(ch)][static_cast<std::size_t>(key)];
        if (idx >= 0) {
            notes[static_cast<std::size_t>(idx)].off = stepToTick(step);
            idx = -1;
        }
    };
    // Each event is read as a one-byte delta followed by a full status byte; no running status is
    // expected.
    qsizetype pos = MidiExport::kHeaderSize;
    while (pos + 1 < n) {
        step += b[pos];
        const std::uint8_t status = b[pos + 1];
        pos += 2;
        // Meta events are skipped by their one-byte length, and end of track (0x2F) stops the
        // scan.
        if (status == 0xFF) {
            if (pos + 1 >= n)
                break;
            const std::uint8_t type = b[pos];
            pos += 2 + b[pos + 1];
            if (type == 0x2F)
                break;
            continue;
        }
        const int kind = status & 0xF0;
        const int ch = status & 0x0F;
        // A program change carries one data byte; every other status here is read with two.
        if (kind == 0xC0) {
            pos += 1;
            continue;
        }
        if (pos + 1 >= n)
            break;
        const int key = b[pos] & 0x7F;
        const int velocity = b[pos + 1];
        pos += 2;
        close(ch, key);  // a key struck again ends its sounding note first
        // Only a Note On with velocity above zero opens a note; a Note Off, or a Note On at
        // velocity 0, merely ends one.
        if (kind == 0x90 && velocity > 0) {
            open[static_cast<std::size_t>(ch)][static_cast<std::size_t>(key)] = static_cast<int>(notes.size());
            notes.push_back(Sounded{key, stepToTick(step), stepToTick(step)});
        }
    }
    // Notes still sounding at the end are closed at the last step reached.
    for (int ch = 0; ch < 16; ++ch)
        for (int key = 0; key < 128; ++key)
            close(ch, key);
    // Notes that close at the tick they opened (after rounding) are dropped, so every kept note
    // has a positive length.
    std::erase_if(notes, [](const Sounded& s) { return s.off <= s.on; });
    return notes;
}

// One melody note or rest with the dots and dashes after it.
struct MelodyEvent {
    // The column of the note or rest, or of the leading dot or dash when a measure opens with a
    // continuation.
    int col = 0;
    bool rest = true;
    // Meaningful only for a note; a continuation copies it from the note it carries on.
    int midi = 0;
    Spelled pitch;
    int sign = 0;          // the sign written before the note (9, 10, 11), 0 for none
    bool triplet = false;
    // The cell's duration bits, used only to write the triplet's first piece.
    int exponent = 0;
    int head = 0;          // the note's own time
    // Dots written directly after the note, before any dash; dots after a dash add to dashTicks
    // instead.
    int dotCount = 0;
    int dotTicks = 0;
    int dashTicks = 0;
    bool tieIn = false;    // continues the note before (not struck again)
    // Set when the next event carries this note on without striking it again.
    bool tieOut = false;
    // A slur starts here and stops at the next note; a note that ends one slur and starts another
    // carries neither mark, so one slur spans all of them.
    bool slurStart = false;
    bool slurStop = false;
    // Marks the first and third triplet of each group of three in a measure.
    bool tupletStart = false;
    bool tupletStop = false;
    int total() const { return head + dotTicks + dashTicks; }
};

struct Measure {
    int bar = 0;      // the opening bar line's column
    int end = 0;      // the closing bar line's column
};

class Exporter {
public:
    explicit Exporter(const Song& song) : song_(song), key_(keyOf(song.GequInfo.Diao))
    {
        measureLen_ = measureTicks(song.GequInfo.JiePai);
        beats_ = beatsPerMeasure(song.GequInfo.JiePai);
        // A meter code with no measure length falls back to 4/4, so measureLen_ is never 0;
        // writePolyPart divides by it.
        if (measureLen_ == 0) {
            measureLen_ = measureTicks(0);
            beats_ = 4;
        }
        const int last = std::min<int>(song.GequInfo.EndCOL - 1, kMaxCol);
        int prev = -1;
        for (int c = 0; c <= last; ++c) {
            if (song.NoteGrid.note(1, c) != kBarLine)
                continue;
            if (prev >= 0)
                measures_.push_back(Measure{prev, c});
            prev = c;
        }
        if (measures_.empty())
            measures_.push_back(Measure{0, 0});  // a song without measures: one of rest
    }

    QByteArray run();

private:
    struct Part {
        // P1, P2 ... in part order; the miscellaneous fields and the drum instrument ids reuse it.
        QString id;
        int line = 0;
        enum Kind { Melody, Accompaniment, Percussion } kind = Melody;
        // The lyrics lines that follow the melody line directly, one verse each.
        std::vector<int> lyricLines;
        std::vector<Sounded> notes;     // accompaniment and percussion
        std::vector<int> drumKeys;      // percussion
    };

    // Appends the events of one measure of a melody line to events.
    void melodyEvents(int line, const Measure& m, std::vector<MelodyEvent>& events, bool& slurOpen,
                      bool& tieNext) const;
    void writePartList(const std::vector<Part>& parts);
    void writeAttributes(const Part& part, int clefLine, int staves = 1);
    void writeMelodyPart(const Part& part, bool withChords);
    void writePolyPart(const Part& part);
    void writeTempo();
    void writeLineRecords(const std::vector<Part>& parts);
    void writeHarmony(std::uint8_t code, int offset);
    void writeValue(const NoteValue& v, bool triplet);
    void writePitch(const Spelled& p);
    void writeTies(bool stop, bool start);

    const Song& song_;
    Key key_;
    int measureLen_ = 0;
    int beats_ = 4;
    std::vector<Measure> measures_;
    QByteArray out_;
    QXmlStreamWriter w_{&out_};
};

void Exporter::writePitch(const Spelled& p)
{
    w_.writeStartElement(QStringLiteral("pitch"));
    w_.writeTextElement(QStringLiteral("step"), QString(QChar(kStepNames[p.step])));
    if (p.alter != 0)
        w_.writeTextElement(QStringLiteral("alter"), QString::number(p.alter));
    // Octaves outside 0..9 are clamped to keep the element in range.
    w_.writeTextElement(QStringLiteral("octave"), QString::number(std::clamp(p.octave, 0, 9)));
    w_.writeEndElement();
}

// The <tied> marks of a note inside <notations>: the end of a tie, then the start of the next.
void Exporter::writeTies(bool stop, bool start)
{
    // The stop comes before the start, so a note in the middle of a tie chain ends the old tie
    // before opening the new one.
    for (const auto& [on, type] : {std::pair{stop, "stop"}, std::pair{start, "start"}}) {
        if (!on)
            continue;
        w_.writeEmptyElement(QStringLiteral("tied"));
        w_.writeAttribute(QStringLiteral("type"), QString::fromLatin1(type));
    }
}

void Exporter::writeValue(const NoteValue& v, bool triplet)
{
    w_.writeTextElement(QStringLiteral("type"), QString::fromLatin1(typeName(v.exponent)));
    for (int i = 0; i < v.dots; ++i)
        w_.writeEmptyElement(QStringLiteral("dot"));
    (void)triplet;
}

void Exporter::writeHarmony(std::uint8_t code, int offset)
{
    const int letter = chord::letter(code);
    if (letter < 1 || letter > 7)
        return;
    // Chord letters 1..7 run A..G and are mapped to the step index C..B; a code without such a
    // letter writes no harmony at all.
    static constexpr std::array<int, 8> stepOfLetter = {0, 5, 6, 0, 1, 2, 3, 4};
    const int alter = (code & chord::kSharp) ? 1 : (code & chord::kFlat) ? -1 : 0;
    const bool minor = code & chord::kMinor;
    const bool seventh = code & chord::kSeventh;
    w_.writeStartElement(QStringLiteral("harmony"));
    w_.writeStartElement(QStringLiteral("root"));
    w_.writeTextElement(QStringLiteral("root-step"), QString(QChar(kStepNames[stepOfLetter[static_cast<std::size_t>(letter)]])));
    if (alter != 0)
        w_.writeTextElement(QStringLiteral("root-alter"), QString::number(alter));
    w_.writeEndElement();
    w_.writeStartElement(QStringLiteral("kind"));
    // Only four kinds are written: major, minor, dominant seventh and minor seventh.
    w_.writeAttribute(QStringLiteral("text"), QString::fromLatin1(minor ? (seventh ? "m7" : "m") : (seventh ? "7" : "")));
    w_.writeCharacters(QString::fromLatin1(minor ? (seventh ? "minor-seventh" : "minor") : (seventh ? "dominant" : "major")));
    w_.writeEndElement();
    if (offset != 0)
        w_.writeTextElement(QStringLiteral("offset"), QString::number(offset));
    w_.writeEndElement();
}

void Exporter::writeTempo()
{
    w_.writeStartElement(QStringLiteral("direction"));
    w_.writeAttribute(QStringLiteral("placement"), QStringLiteral("above"));
    w_.writeStartElement(QStringLiteral("direction-type"));
    w_.writeStartElement(QStringLiteral("metronome"));
    w_.writeTextElement(QStringLiteral("beat-unit"), QStringLiteral("quarter"));
    // A tempo below 1 is written as 1, both in the metronome mark and in the sound element.
    w_.writeTextElement(QStringLiteral("per-minute"), QString::number(std::max<int>(song_.GequInfo.SuDu, 1)));
    w_.writeEndElement();
    w_.writeEndElement();
    w_.writeEmptyElement(QStringLiteral("sound"));
    w_.writeAttribute(QStringLiteral("tempo"), QString::number(std::max<int>(song_.GequInfo.SuDu, 1)));
    w_.writeEndElement();
}

void Exporter::writeAttributes(const Part& part, int clefLine, int staves)
{
    w_.writeStartElement(QStringLiteral("attributes"));
    w_.writeTextElement(QStringLiteral("divisions"), QString::number(kDivisions));
    w_.writeStartElement(QStringLiteral("key"));
    // A percussion staff has no key signature.
    w_.writeTextElement(QStringLiteral("fifths"), QString::number(part.kind == Part::Percussion ? 0 : key_.fifths));
    w_.writeEndElement();
    w_.writeStartElement(QStringLiteral("time"));
    w_.writeTextElement(QStringLiteral("beats"), QString::number(beats_));
    w_.writeTextElement(QStringLiteral("beat-type"), QStringLiteral("4"));
    w_.writeEndElement();
    if (staves > 1)
        w_.writeTextElement(QStringLiteral("staves"), QString::number(staves));
    for (int st = 1; st <= staves; ++st) {
        w_.writeStartElement(QStringLiteral("clef"));
        if (staves > 1)
            w_.writeAttribute(QStringLiteral("number"), QString::number(st));
        if (part.kind == Part::Percussion) {
            w_.writeTextElement(QStringLiteral("sign"), QStringLiteral("percussion"));
        } else {
            w_.writeTextElement(QStringLiteral("sign"), QLatin1String(clefLine == 4 ? "F" : "G"));
            w_.writeTextElement(QStringLiteral("line"), QString::number(clefLine));
        }
        w_.writeEndElement();
    }
    w_.writeEndElement();
}

void Exporter::melodyEvents(int line, const Measure& m, std::vector<MelodyEvent>& events, bool& slurOpen,
                            bool& tieNext) const
{
    const track& t = song_.line(line);
    const int offset = t.getDiaoPianYi();
    // Accidentals per scale code, reset for each measure as a bar line does. A sharp adds one, a
    // flat takes one, and any other sign clears the code back to natural.
    std::array<int, 9> shengJiang{};
    const std::size_t first = events.size();
    int pendingSign = 0;
    // Counts this measure's triplet notes, so that the groups of three start and stop at the right
    // notes.
    int tripletCount = 0;
    for (int c = m.bar + 1; c < m.end; ++c) {
        const std::uint8_t b = song_.NoteGrid.note(line, c);
        const int code = b & kCodeMask;
        if (b == 0)
            continue;
        if (isSign(code)) {
            // A sign acts on the code of the next rest or note, found even past this measure's
            // end; pendingSign keeps it for that event's accidental mark.
            const int next = t.nextYin(c);
            const int k = next >= 0 ? (song_.NoteGrid.note(line, next) & kCodeMask) : 0;
            if (k >= 0 && k <= 8) {
                int& s = shengJiang[static_cast<std::size_t>(k)];
                s = code == kSharp ? s + 1 : code == kFlat ? s - 1 : 0;
            }
            pendingSign = code;
            continue;
        }
        if (code == kDot || code == kDash) {
            // A dot or dash before any event of this measure continues the previous measure's last
            // event. It becomes a tied note if that was a note, or a rest otherwise, timed from
            // its own cell.
            if (events.size() == first) {
                // Lengthens the last note of the measure before: a tied continuation.
                MelodyEvent e;
                if (!events.empty() && !events.back().rest) {
                    MelodyEvent& prev = events.back();
                    prev.tieOut = true;
                    e.rest = false;
                    e.midi = prev.midi;
                    e.pitch = prev.pitch;
                    e.tieIn = true;
                }
                e.col = c;
                e.head = t.getTime(c);
                events.push_back(e);
                continue;
            }
            MelodyEvent& e = events.back();
            // Once a dash has been taken, later dots count as held time, not as written dots.
            if (code == kDot && e.dashTicks == 0) {
                e.dotTicks += t.getTime(c);
                ++e.dotCount;
            } else {
                e.dashTicks += t.getTime(c);
            }
            continue;
        }
        if (code < kRest || code > kDegree7)
            continue;  // marks take no time
        MelodyEvent e;
        e.col = c;
        e.rest = code == kRest;
        e.triplet = b & kTripletFlag;
        e.exponent = song_.NoteGrid.attr(line, c) & kDurationMask;
        e.head = t.getTime(c);
        e.sign = pendingSign;
        pendingSign = 0;
        // The previous note's tie flag asked for the same pitch. This event is therefore only its
        // continuation, even when its own cell is a rest, and it shows no accidental of its own.
        if (tieNext && !events.empty() && !events.back().rest) {
            // Not struck again: the note before sounds on.
            const MelodyEvent& prev = events.back();
            e.rest = false;
            e.midi = prev.midi;
            e.pitch = prev.pitch;
            e.tieIn = true;
            e.sign = 0;
        } else if (!e.rest) {
            const int degree = code - 1;
            // Pitch is the cell's pitch plus the measure's accidental for the code plus the key's
            // offset. The spelling keeps the key's letter for the degree and adds the accidental
            // to the key signature's alteration.
            e.midi = t.getYinGao(c) + shengJiang[static_cast<std::size_t>(code)] + offset;
            const auto [step, keyAlter] = degreeInKey(key_, degree);
            e.pitch = spellAs(e.midi, step, keyAlter + shengJiang[static_cast<std::size_t>(code)]);
        }
        tieNext = false;
        // An open slur ends at the first note after it, never at a rest.
        if (slurOpen && !e.rest) {
            e.slurStop = true;
            slurOpen = false;
        }
        // The tie flag becomes a real tie when the next sounded cell has the same pitch, and a
        // slur when it is a different note. Before a rest it produces nothing.
        if ((b & kTieFlag) && code >= kDegree1) {
            const int next = t.nextYin(c);
            if (next >= 0 && t.getYinGao(c) == t.getYinGao(next)) {
                e.tieOut = true;
                tieNext = true;
            } else if (next >= 0 && (song_.NoteGrid.note(line, next) & kCodeMask) >= kDegree1) {
                if (e.slurStop)
                    e.slurStop = false;  // the slur goes on through this note
                else
                    e.slurStart = true;
                slurOpen = true;
            }
        }
        if (e.triplet) {
            e.tupletStart = tripletCount % 3 == 0;
            e.tupletStop = tripletCount % 3 == 2;
            ++tripletCount;
        }
        events.push_back(e);
    }
    // An unfinished group at the measure's end is closed on its last triplet, so no tuplet bracket
    // stays open across the bar line.
    if (tripletCount % 3 != 0) {
        for (std::size_t i = events.size(); i-- > first;)
            if (events[i].triplet) {
                events[i].tupletStop = true;
                break;
            }
    }
}

void Exporter::writeMelodyPart(const Part& part, bool withChords)
{
    const int line = part.line;
    bool slurOpen = false;
    bool tieNext = false;
    std::vector<MelodyEvent> all;
    std::vector<std::size_t> measureFirst;
    for (const Measure& m : measures_) {
        // Events are collected for every measure before anything is written, because the tie and
        // slur state flows from one measure into the next; measureFirst gets a final end marker.
        measureFirst.push_back(all.size());
        melodyEvents(line, m, all, slurOpen, tieNext);
    }
    measureFirst.push_back(all.size());

    // Bass clef for a line that lies low.
    long long sum = 0, count = 0;
    const int offset = song_.line(line).getDiaoPianYi();
    for (const Measure& m : measures_)
        for (int c = m.bar + 1; c < m.end; ++c) {
            const int code = song_.NoteGrid.note(line, c) & kCodeMask;
            if (code >= kDegree1 && code <= kDegree7) {
                // Average pitch, key offset included but accidentals not; below 57 the part gets
                // the bass clef. For example, ten notes summing to 550 average 55.
                sum += song_.line(line).getYinGao(c) + offset;
                ++count;
            }
        }
    const int clefLine = count > 0 && sum < 57 * count ? 4 : 2;

    w_.writeStartElement(QStringLiteral("part"));
    w_.writeAttribute(QStringLiteral("id"), part.id);
    for (std::size_t mi = 0; mi < measures_.size(); ++mi) {
        const Measure& m = measures_[mi];
        w_.writeStartElement(QStringLiteral("measure"));
        w_.writeAttribute(QStringLiteral("number"), QString::number(mi + 1));
        if (mi == 0) {
            writeAttributes(part, clefLine);
            // Only the first part gets the tempo and the chord symbols.
            if (withChords)
                writeTempo();
        }
        const auto events = std::span(all).subspan(measureFirst[mi], measureFirst[mi + 1] - measureFirst[mi]);

        // Chords of this measure, by their time in the measure.
        std::vector<std::pair<int, std::uint8_t>> chords;
        if (withChords) {
            // Each non-empty chord-line cell of the measure counts a beat, whether or not it holds
            // a chord, so a chord's time is its beat times 96 ticks.
            int beat = 0;
            for (int c = m.bar + 1; c < m.end; ++c) {
                const std::uint8_t b = song_.NoteGrid.note(0, c);
                if (b == 0 || b == kBarLine)
                    continue;
                if (chord::isChordCode(b))
                    chords.emplace_back(beat * kTicksPerBeat, b);
                ++beat;
            }
        }
        std::size_t nextChord = 0;
        int pos = 0;
        // Writes the harmonies that start before until. Each offset is measured from the piece
        // starting at at, so a chord falling inside a note keeps its exact time.
        auto chordsUpTo = [&](int until, int at) {
            while (nextChord < chords.size() && chords[nextChord].first < until) {
                writeHarmony(chords[nextChord].second, chords[nextChord].first - at);
                ++nextChord;
            }
        };

        for (const MelodyEvent& e : events) {
            std::vector<NoteValue> pieces;
            std::vector<bool> tripletPiece;
            // A triplet keeps its head and dots as one written value with its own exponent and
            // dots; only its dashes are split into plain tied values.
            if (e.triplet) {
                pieces.push_back(NoteValue{e.exponent, e.dotCount, e.head + e.dotTicks});
                tripletPiece.push_back(true);
                for (const NoteValue& v : splitTicks(e.dashTicks)) {
                    pieces.push_back(v);
                    tripletPiece.push_back(false);
                }
            } else {
                // Other notes are split by total length, so written dots come from splitTicks. For
                // example, a quarter with a dash (192 ticks) becomes one half note, and 96 + 48
                // becomes a dotted quarter.
                for (const NoteValue& v : splitTicks(e.total())) {
                    pieces.push_back(v);
                    tripletPiece.push_back(false);
                }
            }
            for (std::size_t pi = 0; pi < pieces.size(); ++pi) {
                const NoteValue& v = pieces[pi];
                const bool first = pi == 0;
                const bool lastPiece = pi + 1 == pieces.size();
                chordsUpTo(pos + v.ticks, pos);
                // Inner pieces are tied both ways. The first piece ties in only if the event
                // continues an earlier note, and the last ties out only if the event itself does.
                const bool tieStop = !e.rest && (!first || e.tieIn);
                const bool tieStart = !e.rest && (!lastPiece || e.tieOut);
                w_.writeStartElement(QStringLiteral("note"));
                if (e.rest)
                    w_.writeEmptyElement(QStringLiteral("rest"));
                else
                    writePitch(e.pitch);
                w_.writeTextElement(QStringLiteral("duration"), QString::number(v.ticks));
                if (tieStop) {
                    w_.writeEmptyElement(QStringLiteral("tie"));
                    w_.writeAttribute(QStringLiteral("type"), QStringLiteral("stop"));
                }
                if (tieStart) {
                    w_.writeEmptyElement(QStringLiteral("tie"));
                    w_.writeAttribute(QStringLiteral("type"), QStringLiteral("start"));
                }
                w_.writeTextElement(QStringLiteral("voice"), QStringLiteral("1"));
                writeValue(v, tripletPiece[pi]);
                // The accidental mark goes on the first piece only, and only where a sign stood
                // before the note.
                if (first && e.sign != 0 && !e.rest) {
                    // Indexed by the spelled alteration clamped to -2..2, plus 2.
                    static const char* const acc[] = {"flat-flat", "flat", "natural", "sharp", "double-sharp"};
                    w_.writeTextElement(QStringLiteral("accidental"),
                                        QString::fromLatin1(acc[std::clamp(e.pitch.alter, -2, 2) + 2]));
                }
                if (tripletPiece[pi]) {
                    w_.writeStartElement(QStringLiteral("time-modification"));
                    w_.writeTextElement(QStringLiteral("actual-notes"), QStringLiteral("3"));
                    w_.writeTextElement(QStringLiteral("normal-notes"), QStringLiteral("2"));
                    w_.writeEndElement();
                }
                const bool tupletStart = tripletPiece[pi] && e.tupletStart;
                const bool tupletStop = tripletPiece[pi] && e.tupletStop;
                const bool slurStart = first && e.slurStart;
                const bool slurStop = lastPiece && e.slurStop;
                if (tieStop || tieStart || tupletStart || tupletStop || slurStart || slurStop) {
                    w_.writeStartElement(QStringLiteral("notations"));
                    writeTies(tieStop, tieStart);
                    if (slurStop) {
                        w_.writeEmptyElement(QStringLiteral("slur"));
                        w_.writeAttribute(QStringLiteral("type"), QStringLiteral("stop"));
                        w_.writeAttribute(QStringLiteral("number"), QStringLiteral("1"));
                    }
                    if (slurStart) {
                        w_.writeEmptyElement(QStringLiteral("slur"));
                        w_.writeAttribute(QStringLiteral("type"), QStringLiteral("start"));
                        w_.writeAttribute(QStringLiteral("number"), QStringLiteral("1"));
                    }
                    if (tupletStart) {
                        w_.writeEmptyElement(QStringLiteral("tuplet"));
                        w_.writeAttribute(QStringLiteral("type"), QStringLiteral("start"));
                        w_.writeAttribute(QStringLiteral("bracket"), QStringLiteral("yes"));
                    }
                    if (tupletStop) {
                        w_.writeEmptyElement(QStringLiteral("tuplet"));
                        w_.writeAttribute(QStringLiteral("type"), QStringLiteral("stop"));
                    }
                    w_.writeEndElement();
                }
                if (first && !e.rest) {
                    int verse = 1;
                    // One character per grid column of the lyrics text. Blanks, the fullwidth bar,
                    // the ideographic space and surrogate halves are left out.
                    for (int ll : part.lyricLines) {
                        const QString& text = song_.line(ll).geci;
                        if (e.col < text.size()) {
                            const QChar ch = text.at(e.col);
                            if (!ch.isSpace() && ch != QChar(0xFF5C) && ch != QChar(0x3000) && !ch.isSurrogate()) {
                                w_.writeStartElement(QStringLiteral("lyric"));
                                w_.writeAttribute(QStringLiteral("number"), QString::number(verse));
                                w_.writeTextElement(QStringLiteral("syllabic"), QStringLiteral("single"));
                                w_.writeTextElement(QStringLiteral("text"), QString(ch));
                                w_.writeEndElement();
                            }
                        }
                        // The verse number advances even when this line has no syllable here, so
                        // each lyrics line keeps its own verse.
                        ++verse;
                    }
                }
                w_.writeEndElement();  // note
                pos += v.ticks;
            }
        }
        if (pos < measureLen_ && nextChord < chords.size()) {
            // Chords over an empty rest of the measure stand on a rest of their own.
            chordsUpTo(measureLen_, pos);
        }
        // A measure without events gets a whole-measure rest. Any chord symbols were written
        // before it, measured from the start of the measure.
        if (events.empty()) {
            w_.writeStartElement(QStringLiteral("note"));
            w_.writeEmptyElement(QStringLiteral("rest"));
            w_.writeAttribute(QStringLiteral("measure"), QStringLiteral("yes"));
            w_.writeTextElement(QStringLiteral("duration"), QString::number(measureLen_));
            w_.writeTextElement(QStringLiteral("voice"), QStringLiteral("1"));
            w_.writeEndElement();
        }
        w_.writeEndElement();  // measure
    }
    w_.writeEndElement();  // part
}

// A part of overlapping notes (accompaniment, percussion): each measure in
// voices of notes that start and end together, ties across bar lines.
void Exporter::writePolyPart(const Part& part)
{
    struct Piece {
        int key;
        int on;
        int off;
        bool tieIn;
        bool tieOut;
    };
    std::vector<std::vector<Piece>> perMeasure(measures_.size());
    const int count = static_cast<int>(measures_.size());
    for (const Sounded& s : part.notes) {
        // Measure mi is taken as ticks mi*measureLen_ up to the next multiple. A sounding note is
        // cut at each boundary, and notes past the last measure are dropped. For example, with 384
        // ticks a measure, a note from 300 to 500 becomes 300..384 in measure 0 (tied on) and
        // 0..116 in measure 1 (tied in).
        for (int mi = s.on / measureLen_; mi < count && mi * measureLen_ < s.off; ++mi) {
            const int ms = mi * measureLen_;
            const int on = std::max(s.on, ms);
            const int off = std::min(s.off, ms + measureLen_);
            if (off > on)
                perMeasure[static_cast<std::size_t>(mi)].push_back(Piece{s.key, on - ms, off - ms, on > s.on, off < s.off});
        }
    }
    // Pitched notes follow the key's direction: flats only when the key signature has flats.
    const bool flats = key_.fifths < 0;
    const bool drums = part.kind == Part::Percussion;

    // Chords: pieces that start and end together; voices: chords that do not overlap.
    using Chord = std::vector<Piece>;
    std::vector<std::vector<std::vector<Chord>>> layout(measures_.size());
    std::size_t maxVoices = 1;
    for (int mi = 0; mi < count; ++mi) {
        std::vector<Piece>& pieces = perMeasure[static_cast<std::size_t>(mi)];
        // The pieces are sorted by start, longer first, then key. Equal pieces therefore sit
        // together, and each voice receives its chords in time order.
        std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
            return a.on != b.on ? a.on < b.on : a.off != b.off ? a.off > b.off : a.key < b.key;
        });
        auto& voices = layout[static_cast<std::size_t>(mi)];
        std::vector<int> voiceEnd;
        for (std::size_t i = 0; i < pieces.size();) {
            std::size_t j = i;
            Chord chordNotes;
            std::set<int> keys;
            // Pieces with the same start and end form one chord; a key repeated inside it is kept
            // once.
            while (j < pieces.size() && pieces[j].on == pieces[i].on && pieces[j].off == pieces[i].off) {
                if (keys.insert(pieces[j].key).second)
                    chordNotes.push_back(pieces[j]);
                ++j;
            }
            // The chord goes into the first voice that has ended by its start, and a new voice
            // opens when none has. The voice count is therefore the greatest number of chords
            // sounding at once.
            std::size_t v = 0;
            while (v < voices.size() && voiceEnd[v] > pieces[i].on)
                ++v;
            if (v == voices.size()) {
                voices.emplace_back();
                voiceEnd.push_back(0);
            }
            voices[v].push_back(std::move(chordNotes));
            voiceEnd[v] = pieces[i].off;
            i = j;
        }
        maxVoices = std::max(maxVoices, voices.size());
    }
    // A staff holds four voices (as staff editors read it); more voices take more staves.
    const int staves = static_cast<int>((maxVoices + 3) / 4);

    w_.writeStartElement(QStringLiteral("part"));
    w_.writeAttribute(QStringLiteral("id"), part.id);
    for (int mi = 0; mi < count; ++mi) {
        w_.writeStartElement(QStringLiteral("measure"));
        w_.writeAttribute(QStringLiteral("number"), QString::number(mi + 1));
        if (mi == 0)
            writeAttributes(part, drums ? 2 : 4, staves);
        const auto& voices = layout[static_cast<std::size_t>(mi)];
        if (voices.empty()) {
            w_.writeStartElement(QStringLiteral("note"));
            w_.writeEmptyElement(QStringLiteral("rest"));
            w_.writeAttribute(QStringLiteral("measure"), QStringLiteral("yes"));
            w_.writeTextElement(QStringLiteral("duration"), QString::number(measureLen_));
            w_.writeTextElement(QStringLiteral("voice"), QStringLiteral("1"));
            w_.writeEndElement();
        }
        for (std::size_t v = 0; v < voices.size(); ++v) {
            // Every voice is filled to the full measure by the trailing rest, so a backup of one
            // measure returns exactly to its start.
            if (v > 0) {
                w_.writeStartElement(QStringLiteral("backup"));
                w_.writeTextElement(QStringLiteral("duration"), QString::number(measureLen_));
                w_.writeEndElement();
            }
            const QString voice = QString::number(v + 1);
            // Four voices to a staff: voices 1 to 4 on staff 1, 5 to 8 on staff 2.
            const QString staff = QString::number(v / 4 + 1);
            int pos = 0;
            auto rest = [&](int ticks) {
                for (const NoteValue& r : splitTicks(ticks)) {
                    w_.writeStartElement(QStringLiteral("note"));
                    // Filler rests of the added voices are hidden, so only the first voice shows
                    // its rests.
                    if (v > 0)
                        w_.writeAttribute(QStringLiteral("print-object"), QStringLiteral("no"));
                    w_.writeEmptyElement(QStringLiteral("rest"));
                    w_.writeTextElement(QStringLiteral("duration"), QString::number(r.ticks));
                    w_.writeTextElement(QStringLiteral("voice"), voice);
                    writeValue(r, false);
                    if (staves > 1)
                        w_.writeTextElement(QStringLiteral("staff"), staff);
                    w_.writeEndElement();
                }
            };
            for (const Chord& ch : voices[v]) {
                // A gap before the chord is filled with rests.
                if (ch.front().on > pos)
                    rest(ch.front().on - pos);
                // Each chord is split by its duration and all its notes repeat every piece; notes
                // after the first carry the chord mark.
                const std::vector<NoteValue> values = splitTicks(ch.front().off - ch.front().on);
                for (std::size_t pi = 0; pi < values.size(); ++pi) {
                    for (std::size_t k = 0; k < ch.size(); ++k) {
                        const Piece& p = ch[k];
                        // Piece ties work as in melodies, and a note cut at a bar line also ties
                        // to its part in the neighbouring measure.
                        const bool tieStop = pi > 0 || p.tieIn;
                        const bool tieStart = pi + 1 < values.size() || p.tieOut;
                        w_.writeStartElement(QStringLiteral("note"));
                        if (k > 0)
                            w_.writeEmptyElement(QStringLiteral("chord"));
                        if (drums) {
                            const Spelled d = drumPosition(p.key);
                            w_.writeStartElement(QStringLiteral("unpitched"));
                            w_.writeTextElement(QStringLiteral("display-step"), QString(QChar(kStepNames[d.step])));
                            w_.writeTextElement(QStringLiteral("display-octave"), QString::number(std::clamp(d.octave, 0, 9)));
                            w_.writeEndElement();
                        } else {
                            writePitch(spellKey(p.key, flats));
                        }
                        w_.writeTextElement(QStringLiteral("duration"), QString::number(values[pi].ticks));
                        if (tieStop) {
                            w_.writeEmptyElement(QStringLiteral("tie"));
                            w_.writeAttribute(QStringLiteral("type"), QStringLiteral("stop"));
                        }
                        if (tieStart) {
                            w_.writeEmptyElement(QStringLiteral("tie"));
                            w_.writeAttribute(QStringLiteral("type"), QStringLiteral("start"));
                        }
                        if (drums) {
                            w_.writeEmptyElement(QStringLiteral("instrument"));
                            // This id must match the score-instrument that writePartList made for
                            // the same key.
                            w_.writeAttribute(QStringLiteral("id"), QStringLiteral("%1-I%2").arg(part.id).arg(p.key + 1));
                        }
                        w_.writeTextElement(QStringLiteral("voice"), voice);
                        writeValue(values[pi], false);
                        if (staves > 1)
                            w_.writeTextElement(QStringLiteral("staff"), staff);
                        if (tieStop || tieStart) {
                            w_.writeStartElement(QStringLiteral("notations"));
                            writeTies(tieStop, tieStart);
                            w_.writeEndElement();
                        }
                        w_.writeEndElement();
                    }
                }
                pos = ch.front().off;
            }
            if (pos < measureLen_)
                rest(measureLen_ - pos);
        }
        w_.writeEndElement();  // measure
    }
    w_.writeEndElement();  // part
}

void Exporter::writePartList(const std::vector<Part>& parts)
{
    const BanzouTables& tables = banzouTables();
    w_.writeStartElement(QStringLiteral("part-list"));
    for (const Part& p : parts) {
        const track& t = song_.line(p.line);
        QString name = t.name.trimmed();
        // The accompaniment takes the chord line's name with "伴奏" after it, or "伴奏" alone when the
        // name is empty.
        if (p.kind == Part::Accompaniment)
            name = name.isEmpty() ? QStringLiteral("伴奏") : name + QStringLiteral(" 伴奏");
        if (name.isEmpty())
            name = p.kind == Part::Percussion ? QStringLiteral("打击乐器") : QStringLiteral("旋律%1").arg(p.line);
        w_.writeStartElement(QStringLiteral("score-part"));
        w_.writeAttribute(QStringLiteral("id"), p.id);
        w_.writeTextElement(QStringLiteral("part-name"), name);
        // A percent to two places: MIDI's 0..127 comes back exactly.
        const QString volume = QString::number(std::round(std::clamp<int>(t.Volume, 0, 127) * 10000.0 / 127) / 100, 'g', 6);
        if (p.kind == Part::Percussion) {
            // Every distinct drum key the line sounds gets an instrument, with ids and unpitched
            // numbers one above the MIDI key, because MusicXML counts from 1. For example, a
            // volume of 100 is written as 78.74.
            for (int key : p.drumKeys) {
                w_.writeStartElement(QStringLiteral("score-instrument"));
                w_.writeAttribute(QStringLiteral("id"), QStringLiteral("%1-I%2").arg(p.id).arg(key + 1));
                w_.writeTextElement(QStringLiteral("instrument-name"), QStringLiteral("GM %1").arg(key));
                w_.writeEndElement();
            }
            for (int key : p.drumKeys) {
                w_.writeStartElement(QStringLiteral("midi-instrument"));
                w_.writeAttribute(QStringLiteral("id"), QStringLiteral("%1-I%2").arg(p.id).arg(key + 1));
                w_.writeTextElement(QStringLiteral("midi-channel"), QStringLiteral("10"));
                w_.writeTextElement(QStringLiteral("midi-unpitched"), QString::number(key + 1));
                w_.writeTextElement(QStringLiteral("volume"), volume);
                w_.writeEndElement();
            }
        } else {
            const int program = std::clamp<int>(t.yueqi_bianhao, 0, 127);
            QString instrument = tables.YueqiNames(program).trimmed();
            // Leading digits and spaces are removed from the table name; an empty result takes the
            // part name.
            instrument.remove(QRegularExpression(QStringLiteral("^\\d+\\s*")));
            if (instrument.isEmpty())
                instrument = name;
            w_.writeStartElement(QStringLiteral("score-instrument"));
            w_.writeAttribute(QStringLiteral("id"), p.id + QStringLiteral("-I1"));
            w_.writeTextElement(QStringLiteral("instrument-name"), instrument);
            w_.writeEndElement();
            w_.writeStartElement(QStringLiteral("midi-instrument"));
            w_.writeAttribute(QStringLiteral("id"), p.id + QStringLiteral("-I1"));
            // Channel and program are written one above their MIDI values, because MusicXML counts
            // them from 1.
            w_.writeTextElement(QStringLiteral("midi-channel"), QString::number((t.Chanel & 0x0F) + 1));
            w_.writeTextElement(QStringLiteral("midi-program"), QString::number(program + 1));
            w_.writeTextElement(QStringLiteral("volume"), volume);
            w_.writeEndElement();
        }
        w_.writeEndElement();
    }
    w_.writeEndElement();
}

// What MusicXML has no place for, for a reader that wants the song back as
// it was: which line each part comes from (line 0: the accompaniment written
// out from the chord line) and, measure by measure ("|" between), the beat
// cells of the chord line ("code/pattern", 1 = the chord goes on, pattern 0 =
// the pattern goes on) and of each percussion line (the pattern number);
// and each line in use: "volume channel program kind name" (also of lines
// without a part of their own), a lyrics line's text column by
// column (also a line without a word, which no <lyric> brings back).
void Exporter::writeLineRecords(const std::vector<Part>& parts)
{
    auto field = [&](const QString& name, const QString& value) {
        w_.writeStartElement(QStringLiteral("miscellaneous-field"));
        w_.writeAttribute(QStringLiteral("name"), name);
        w_.writeCharacters(value);
        w_.writeEndElement();
    };
    auto beatCells = [&](int line, bool withCode) {
        QStringList measures;
        for (const Measure& m : measures_) {
            QStringList beats;
            for (int c = m.bar + 1; c < m.end; ++c) {
                const std::uint8_t b = song_.NoteGrid.note(line, c);
                if (b == 0 || b == kBarLine)
                    continue;
                const int pattern = song_.NoteGrid.attr(line, c);
                beats << (withCode ? QStringLiteral("%1/%2").arg(b).arg(pattern) : QString::number(pattern));
            }
            measures << beats.join(QLatin1Char(' '));
        }
        return measures.join(QStringLiteral(" | "));
    };
    w_.writeStartElement(QStringLiteral("miscellaneous"));
    QStringList map;
    // For example "P1:1 P2:0 P3:5": each part id with the grid line it came from.
    for (const Part& p : parts)
        map << QStringLiteral("%1:%2").arg(p.id).arg(p.line);
    field(QStringLiteral("jianyun-part-lines"), map.join(QLatin1Char(' ')));
    field(QStringLiteral("jianyun-chord-line"), beatCells(0, true));
    for (int i = 2; i < kLineCount; ++i)
        if (song_.line(i).shuxing == kind::percussion())
            field(QStringLiteral("jianyun-percussion-line-%1").arg(i), beatCells(i, false));
    for (int i = 0; i < kLineCount; ++i) {
        const track& t = song_.line(i);
        // A line with an empty kind text counts as unused and gets no record.
        if (t.shuxing.isEmpty())
            continue;
        // For example "100 2 24 <kind> <name>"; the name goes last, so any spaces in it come at
        // the end of the record.
        field(QStringLiteral("jianyun-line-%1").arg(i), QStringLiteral("%1 %2 %3 %4 %5")
                                                             .arg(t.Volume).arg(t.Chanel).arg(t.yueqi_bianhao)
                                                             .arg(t.shuxing, t.name));
        if (t.shuxing == kind::lyrics())
            field(QStringLiteral("jianyun-lyrics-line-%1").arg(i), t.geci);
    }
    w_.writeEndElement();
}

QByteArray Exporter::run()
{
    // Parts: melody lines with their lyrics lines, the accompaniment, percussion lines.
    std::vector<Part> parts;
    auto isMelody = [&](int i) {
        const QString& k = song_.line(i).shuxing;
        return i == 1 || k == kind::melody();  // as the players choose: another "主旋律" line is not played
    };
    for (int i = 1; i < kLineCount; ++i) {
        if (!isMelody(i))
            continue;
        Part p;
        p.line = i;
        p.kind = Part::Melody;
        // Lyrics lines belong to the melody line directly before the run they form.
        for (int j = i + 1; j < kLineCount && song_.line(j).shuxing == kind::lyrics(); ++j)
            p.lyricLines.push_back(j);
        parts.push_back(std::move(p));
    }
    {
        std::vector<bool> only(kLineCount, false);
        only[0] = true;
        Part p;
        p.line = 0;
        p.kind = Part::Accompaniment;
        p.notes = renderNotes(song_, only);
        if (!p.notes.empty())
            parts.push_back(std::move(p));
    }
    for (int i = 2; i < kLineCount; ++i) {
        if (song_.line(i).shuxing != kind::percussion())
            continue;
        std::vector<bool> only(kLineCount, false);
        only[static_cast<std::size_t>(i)] = true;
        Part p;
        p.line = i;
        p.kind = Part::Percussion;
        p.notes = renderNotes(song_, only);
        // The drum keys come from a set, so they are unique and in ascending order.
        std::set<int> keys;
        for (const Sounded& s : p.notes)
            keys.insert(s.key);
        p.drumKeys.assign(keys.begin(), keys.end());
        if (!p.notes.empty())
            parts.push_back(std::move(p));
    }
    // Ids are given only after all parts are chosen, so they stay consecutive when some parts are
    // skipped.
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[i].id = QStringLiteral("P%1").arg(i + 1);

    w_.setAutoFormatting(true);
    w_.setAutoFormattingIndent(1);
    w_.writeStartDocument();
    w_.writeDTD(QStringLiteral("<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                               "\"http://www.musicxml.org/dtds/partwise.dtd\">"));
    w_.writeStartElement(QStringLiteral("score-partwise"));
    w_.writeAttribute(QStringLiteral("version"), QStringLiteral("4.0"));
    w_.writeStartElement(QStringLiteral("work"));
    w_.writeTextElement(QStringLiteral("work-title"), song_.GequInfo.MingCheng);
    w_.writeEndElement();
    w_.writeStartElement(QStringLiteral("identification"));
    w_.writeStartElement(QStringLiteral("encoding"));
    w_.writeTextElement(QStringLiteral("software"), QStringLiteral("简韵工坊"));
    w_.writeEndElement();
    // The miscellaneous fields are written inside identification, after encoding, so the line
    // records sit in the score's header.
    writeLineRecords(parts);
    w_.writeEndElement();
    writePartList(parts);
    for (const Part& p : parts) {
        if (p.kind == Part::Melody)
            writeMelodyPart(p, p.line == parts.front().line);
        else
            writePolyPart(p);
    }
    w_.writeEndElement();
    w_.writeEndDocument();
    return out_;
}

} // namespace

QByteArray exportMusicXml(const Song& song, const QString& title)
{
    std::unique_ptr<Song> snapshot;
    {
        // Only the copy is made under the lock; rendering and writing run on the copy, with the
        // song free to change meanwhile.
        std::lock_guard lock(song.mutex);
        snapshot = copySong(song);
    }
    // A null title keeps the song's own title, while an empty but non-null one replaces it.
    if (!title.isNull())
        snapshot->GequInfo.MingCheng = title;
    Exporter exporter(*snapshot);
    return exporter.run();
}

Refusal writeMusicXmlFile(const QByteArray& bytes, const QString& path)
{
    return writeWhole(bytes, path);
}

Refusal exportMusicXmlFile(const Song& song, const QString& path, const QString& title)
{
    const QByteArray xml = exportMusicXml(song, title);
    // A suffix of "mxl" in any case gets the compressed archive; any other path gets the plain XML
    // written whole.
    if (QFileInfo(path).suffix().compare(QLatin1String("mxl"), Qt::CaseInsensitive) == 0)
        return writeMxl(path, xml);
    return writeMusicXmlFile(xml, path);
}

} // namespace jy
