// Scores the two harmonisers on the evaluation set written by make_chord_set:
// per song and overall, the share of chord slots whose chord matches a
// musician's exactly (root and quality) and by root.
//   chord_eval [-v] DIR
#include "accomp/chord_code.h"
#include "arrange/auto_chords.h"
#include "arrange/smart_chords.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <functional>

namespace {

using namespace jy;

// A chord in terms of the key, so a chord parsed from the key file (written in C) and one read
// back from a song in any key compare directly: both roots are pitch classes 0 to 11.
struct Chord {
    int root = -1;       // semitones above the key's tonic
    bool minor = false;
    bool seventh = false;
};

// Accepts a letter C to B, then optionally # or b, then m, then 7, in that order and nothing more;
// anything else, the empty string included, gives nullopt. "F#m7" gives root 6, minor and seventh,
// while "C7m" and "Cmaj7" are refused.
std::optional<Chord> parseChord(const QString& text)
{
    static const QString letters = QStringLiteral("CDEFGAB");
    // Semitone offsets of the natural notes, in the order of letters.
    static const int pcs[] = {0, 2, 4, 5, 7, 9, 11};
    if (text.isEmpty() || letters.indexOf(text[0]) < 0)
        return std::nullopt;
    Chord c;
    c.root = pcs[letters.indexOf(text[0])];
    qsizetype i = 1;
    if (i < text.size() && (text[i] == u'#' || text[i] == u'b'))
        c.root = (c.root + (text[i++] == u'#' ? 1 : 11)) % 12;
    if (i < text.size() && text[i] == u'm') {
        c.minor = true;
        ++i;
    }
    if (i < text.size() && text[i] == u'7') {
        c.seventh = true;
        ++i;
    }
    if (i != text.size())
        return std::nullopt;
    return c;
}

// The chord sounding on a beat of a measure, relative to the song's key.
std::optional<Chord> chordAt(const Song& song, int measure, int beat)
{
    // Bar lines in row 0 are counted from zero, so the loop stops on bar line number `measure` and
    // the measure is taken to begin just after it.
    int bars = -1;
    int col = 0;
    for (; col < song.GequInfo.EndCOL; ++col) {
        if (song.NoteGrid.note(0, col) == kBarLine && ++bars == measure)
            break;
    }
    // Counts the non-empty cells of the measure and stops on the beat-th one, from zero; if the
    // measure has fewer, the walk ends at the next bar line.
    int seen = -1;
    for (++col; col < song.GequInfo.EndCOL && song.NoteGrid.note(0, col) != kBarLine; ++col) {
        if (song.NoteGrid.note(0, col) != 0 && ++seen == beat)
            break;
    }
    // Searching backwards from that cell makes the last chord code at or before the beat, even one
    // in an earlier measure, the one sounding; nullopt only when none precedes it.
    for (; col >= 0; --col) {
        const std::uint8_t code = song.NoteGrid.note(0, col);
        if (chord::isChordCode(code)) {
            // Adding 24 keeps the remainder non-negative for key pitches down to -24.
            const int keyPc = (getDiaoGao(song.GequInfo.Diao) + 24) % 12;
            // The pitch getHexianYinGao gives is taken relative to the key and wrapped into 0 to
            // 11: pitch class 2 in a key of pitch class 7 gives ((2 - 7) % 12 + 12) % 12 = 7,
            // written G in C.
            return Chord{((getHexianYinGao(code, 1) - keyPc) % 12 + 12) % 12, (code & chord::kMinor) != 0,
                         (code & chord::kSeventh) != 0};
        }
    }
    return std::nullopt;
}

QString nameOf(const std::optional<Chord>& c)
{
    // Names put the sign before the letter ("#C", "bE"), unlike the key file's "C#"; a missing
    // chord prints as "-".
    static const char* names[] = {"C", "#C", "D", "bE", "E", "F", "#F", "G", "bA", "A", "bB", "B"};
    if (!c)
        return QStringLiteral("-");
    return QString::fromLatin1(names[c->root]) + (c->minor ? QStringLiteral("m") : QString())
        + (c->seventh ? QStringLiteral("7") : QString());
}

// Tally of scored slots and of those matching exactly or by root; the shares are percentages and
// give 0 for no slots instead of dividing by zero.
struct Score {
    int count = 0, exact = 0, root = 0;
    void add(const Score& o) { count += o.count; exact += o.exact; root += o.root; }
    double exactShare() const { return count ? 100.0 * exact / count : 0; }
    double rootShare() const { return count ? 100.0 * root / count : 0; }
};

// Scores the chord line of a harmonised song against the key; the line of
// chosen chords, slot by slot, goes to `shown`.
Score score(const Song& song, const QStringList& measures, QString& shown)
{
    Score s;
    // 3/4 (JiePai 1) gets one chord slot a measure and every other metre two; with four beats a
    // measure the slots start on beats 0 and 2, with two beats on beats 0 and 1.
    const int perMeasure = song.GequInfo.JiePai == 1 ? 1 : 2;
    const int beatsPerSlot = beatsPerMeasure(song.GequInfo.JiePai) / perMeasure;
    // Measure m of the key line is matched with measure m of the song, so the number of slots
    // comes from the key line and the metre alone.
    for (int m = 0; m < measures.size(); ++m) {
        const QStringList groups = measures[m].split(u' ', Qt::SkipEmptyParts);
        for (int k = 0; k < perMeasure; ++k) {
            // A lone group stands for every slot of the measure; a missing second group becomes an
            // empty string, which is reported as a bad chord and scored as a miss.
            const QString group = groups.size() == 1 ? groups[0] : groups.value(k);
            const std::optional<Chord> got = chordAt(song, m, k * beatsPerSlot);
            // Every slot is shown, pick-ups included, with " | " after a measure's last slot.
            shown += nameOf(got) + (k + 1 < perMeasure ? QStringLiteral(" ") : QStringLiteral(" | "));
            if (group == QLatin1String("*"))
                continue;
            ++s.count;
            bool exact = false, root = false;
            // Root counts if any alternative shares the root; exact needs that same alternative
            // also to agree on minor and seventh. A G7 against "G/G7" scores both, a G7 against
            // "G" only root.
            for (const QString& alt : group.split(u'/')) {
                const std::optional<Chord> want = parseChord(alt);
                // A chord that does not parse is reported and skipped, so it can only lower the
                // slot's result.
                if (!want) {
                    std::fprintf(stderr, "bad chord %s\n", qPrintable(alt));
                    continue;
                }
                if (got && got->root == want->root) {
                    root = true;
                    exact = exact || (got->minor == want->minor && got->seventh == want->seventh);
                }
            }
            s.exact += exact;
            s.root += root;
        }
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    // -v is recognised only as the first of exactly two arguments; the folder is always the last
    // argument.
    const bool verbose = argc == 3 && QByteArray(argv[1]) == "-v";
    if (argc != 2 && !verbose) {
        std::fprintf(stderr, "usage: chord_eval [-v] DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[argc - 1]));
    QFile keyFile(dir.filePath(QStringLiteral("chords.txt")));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(keyFile.fileName()), qPrintable(keyFile.errorString()));
        return 1;
    }
    // Index 0 is the old harmoniser and index 1 the smart one; the header, the old/new lines and
    // the summary all rely on that order.
    const std::function<void(Song&)> harmonisers[] = {
        [](Song& s) { auto_peizhi_hexian(s); },
        [](Song& s) { zhineng_peizhi_hexian(s); },
    };
    std::printf("%-22s %5s | %-15s | %-15s\n", "", "", "自动配置和弦", "智能配和弦");
    std::printf("%-20s %5s | %7s %7s | %7s %7s\n", "song", "slots", "exact", "root", "exact", "root");
    Score total[2];
    // Both counters judge the smart harmoniser: below60 by its own exact share, worse when it
    // trails the old one by more than 5 points.
    int songs = 0, below60 = 0, worse = 0;
    // Lines starting with # and lines without exactly one tab are skipped without a message.
    for (const QString& line : QString::fromUtf8(keyFile.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        if (fields.size() != 2)
            continue;
        const QStringList measures = fields[1].split(u'|');
        Score s[2];
        QString shown[2];
        QString title;
        // Each harmoniser works on a freshly loaded song, so neither sees the other's chords; a
        // file that fails to load ends the whole run with status 1.
        for (int h = 0; h < 2; ++h) {
            Song song;
            if (Refusal r = OpenGequ(song, dir.filePath(fields[0]))) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(fields[0]), qPrintable(r->text));
                return 1;
            }
            title = song.GequInfo.MingCheng;
            harmonisers[h](song);
            s[h] = score(song, measures, shown[h]);
            total[h].add(s[h]);
        }
        ++songs;
        below60 += s[1].exactShare() < 60;
        worse += s[1].exactShare() < s[0].exactShare() - 5;
        const QByteArray t = title.toUtf8();
        // Pad by display width: each CJK character is two columns wide.
        int width = 0;
        for (const QChar c : title)
            width += c.unicode() >= 0x2E80 ? 2 : 1;
        // printf pads %s by bytes, and a CJK character takes three in UTF-8, so the padding is
        // computed by hand and clamped at 0 for titles wider than 20 columns.
        std::printf("%s%*s %5d | %6.1f%% %6.1f%% | %6.1f%% %6.1f%%\n", t.constData(), std::max(0, 20 - width), "",
                    s[0].count, s[0].exactShare(), s[0].rootShare(), s[1].exactShare(), s[1].rootShare());
        if (verbose) {
            std::printf("    want %s\n    old  %s\n    new  %s\n", qPrintable(fields[1]), qPrintable(shown[0]),
                        qPrintable(shown[1]));
        }
    }
    // Overall shares weigh every scored slot equally, so longer songs weigh more than they would
    // in an average of the per-song rows.
    std::printf("%-20s %5d | %6.1f%% %6.1f%% | %6.1f%% %6.1f%%\n", "overall", total[0].count, total[0].exactShare(),
                total[0].rootShare(), total[1].exactShare(), total[1].rootShare());
    std::printf("%d songs; smart chords below 60%% exact: %d; more than 5 points below the old harmoniser: %d\n",
                songs, below60, worse);
    return 0;
}
