/*
 * Lays a song out as printed pages of positioned items. The PrintedScore constructor reads the end
 * column and line names under the song's lock, copies the song and hands the copy to a Layouter.
 * Layouter::run derives the page and content size, chooses the lines, stacks their blocks into one
 * system height and cuts the columns into measures at bar lines, each with a natural width and
 * stretch weights. It then fills systems greedily and pages them, emitting items in page
 * coordinates. Per-system state (origin_, scale_, colX_, tieStarts_) and state carried across
 * systems (pendingTies_, force_) mean systems must be emitted in order, left to right.
 */
#include "view/print_score.h"

#include "accomp/banzou_tables.h"
#include "accomp/chord_code.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "view/print_fonts.h"
#include "view/score_draw.h"

#include <QFontMetricsF>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

namespace jy::view {

using namespace detail;

QString printLayoutName(PrintLayout layout)
{
    // Full gets one display name and every other layout the other; parsePrintLayout accepts both.
    return layout == PrintLayout::Full ? QStringLiteral("总谱") : QStringLiteral("歌谱");
}

std::optional<PrintLayout> parsePrintLayout(const QString& text)
{
    // Trimmed and lowercased, so English keywords match in any case; anything unrecognised gives
    // nullopt.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("lead") || t == printLayoutName(PrintLayout::Lead))
        return PrintLayout::Lead;
    if (t == QLatin1String("full") || t == printLayoutName(PrintLayout::Full))
        return PrintLayout::Full;
    return std::nullopt;
}

PrintLayout defaultPrintLayout(const Song& song)
{
    std::scoped_lock lock(song.mutex);
    for (int l = 1; l < kLineCount; ++l) {
        const QString& k = song.line(l).shuxing;
        if (k == kind::mainMelody() || k == kind::melody())
            return PrintLayout::Lead;
    }
    return PrintLayout::Full;
}

namespace {

// Spacing, in logical pixels at natural size.
constexpr double kBarWidth = 0.9;
// The final double bar: a thin line, kFinalGap, then a kFinalThick line; systems that end the song
// reserve both.
constexpr double kFinalGap = 2.2;
constexpr double kFinalThick = 3.2;
constexpr double kStrokeStep = 3.6;     // between underlines and octave dots
constexpr double kDotSide = 2.3;        // octave dots
constexpr double kAugDotSide = 3.0;
constexpr double kDotGap = 0.5;       // between a note and its augmentation dot
constexpr double kUnderline = 1.0;
// Height of the band above the digits where ties are drawn.
constexpr double kTieBand = 7;
constexpr double kLineGap = 6;          // between the blocks of a full-score system
constexpr double kSystemGapLead = 22;
constexpr double kSystemGapFull = 26;
// Room kept above the content's bottom edge for the page number.
constexpr double kFooterHeight = 24;

// Metrics for every print font, taken once per Layouter; adv, the width of a '2', is the width of
// every melody cell.
struct Fonts {
    QFontMetricsF digit{printFont(PrintFont::Digit)};
    QFontMetricsF chord{printFont(PrintFont::Chord)};
    QFontMetricsF pattern{printFont(PrintFont::Pattern)};
    QFontMetricsF barNumber{printFont(PrintFont::BarNumber)};
    QFontMetricsF lyric{printFont(PrintFont::Lyric)};
    QFontMetricsF name{printFont(PrintFont::LineName)};
    QFontMetricsF title{printFont(PrintFont::Title)};
    QFontMetricsF info{printFont(PrintFont::Info)};
    QFontMetricsF page{printFont(PrintFont::PageNumber)};
    QFontMetricsF triplet{printFont(PrintFont::Triplet)};
    double adv = 0;         // a digit's advance
    double digitTop = 0;    // the digits' ink above the baseline (negative)
    double digitBottom = 0; // and below it
    Fonts()
    {
        adv = digit.horizontalAdvance(QLatin1Char('2'));
        // The ink box over the digits: its top lies above the baseline and so is negative, its
        // bottom is clamped to zero for digits with no descent.
        const QRectF ink = digit.tightBoundingRect(QStringLiteral("01234567"));
        digitTop = ink.top();
        digitBottom = std::max(0.0, ink.bottom());
    }
    // Ascent plus descent, without leading.
    double height(const QFontMetricsF& fm) const { return fm.ascent() + fm.descent(); }
};

// A line of the printed system and its bands (local y, from the system's top).
struct Block {
    int line = 0;
    RowKind kind = RowKind::None;
    QString name, shortName;
    int verse = 0;                 // lyrics: 1, 2... when several lines share a melody
    bool patterns = false;         // chord line: pattern names shown
    bool ties = false, triplets = false;
    int up = 0, down = 0;          // melody: octave dots above, underline and dot levels below
    double top = 0, bottom = 0;
    double patternBaseline = 0;    // chord line's pattern names
    double baseline = 0;           // digits, chord names, labels, lyrics
    double tripletTop = 0, tieTop = 0;
    double digitTop = 0, digitBottom = 0;
};

// The kinds of content a column can hold; placeMeasure picks the spacing from them.
enum class El { None, Digit, Dot, Dash, Sign, Mark, Chord, Pattern, Label, Lyric };

// What one column holds on one block, with its horizontal extent from the column's x.
struct Element {
    El kind = El::None;
    int block = 0;
    // Two bands per block keep a chord line's pattern names from pushing against its chord names.
    // Example: block 3 uses band 6 for chords and band 7 for patterns.
    int band = 0;     // block * 2 + (0 main band, 1 the chord line's pattern band)
    double l = 0, r = 0;
    QString text;
    int code = 0;
    int ticks = 0;    // melody: the time it takes
    int d = 0;        // melody: underlines
    int h = 0;        // melody: octave dots, negative below
    bool tie = false;
    // Zero or negative: set when the column moved right of where the dot wanted to sit.
    double shift = 0; // an augmentation dot: where it stands against the column's x
};

struct Column {
    int col = 0;
    // Ticks from the measure's start at which the column begins; -1 while being built.
    int onset = 0;
    std::vector<Element> els;
};

// One measure laid out at natural width from its left edge (just after the opening bar line).
struct Measure {
    int open = 0, close = 0;   // bar line columns
    std::vector<Column> cols;
    // Column left edges from the measure's left edge, one per entry of cols, as is weight.
    std::vector<double> x;
    std::vector<double> weight;   // stretch of the space after each column
    double width = 0;             // natural: the closing bar line's left edge
    int ticks = 0;
    double totalWeight = 0;
};

// Verse labels such as "1." and "2.".
QString verseText(int verse)
{
    return QStringLiteral("%1.").arg(verse);
}

bool isLyricBlank(QChar ch)
{
    // Ideographic space, any whitespace, the full-width vertical bar and an ASCII '|' all count as
    // no lyric.
    return ch == QChar(0x3000) || ch.isSpace() || ch == QChar(0xFF5C) || ch == u'|';
}

// One-shot layout engine: it keeps references to the song copy and the names, so both must outlive
// it, and run is called once.
class Layouter {
public:
    Layouter(const SongCopy& copy, const std::array<QString, kLineCount>& names, PrintLayout layout,
             const PrintOptions& options, int endCol)
        : copy_(copy)
        , names_(names)
        , layout_(layout)
        , options_(options)
        , endCol_(endCol)
    {
    }

    std::vector<int> chooseLines();
    const std::vector<int>& lines() const { return chosen_; }
    // Fills the pages, the page size and the content rectangle, all in logical pixels.
    void run(std::vector<PrintedScore::Page>& pages, QSizeF& pageSize, QRectF& content);

private:
    bool inUse(int line) const;
    int owner(int lyricsLine) const;
    void buildBlocks(const std::vector<int>& lines);
    double stackBlocks();
    Measure measureAt(int open, int close) const;
    void placeMeasure(Measure& m) const;
    // Sets measures ms[from..to) as one system at the current origin and scale.
    void emitSystem(PrintSystem& sys, const std::vector<Measure>& ms, std::size_t from, std::size_t to,
                    bool lastSystem, double indent, double width, bool first, std::vector<PrintItem>& items);
    void emitMeasure(const Measure& m, double left, double extra, double weights, std::size_t count,
                     bool songEnd, std::vector<PrintItem>& items);
    void emitArcs(const PrintSystem& sys, double indent, double right, std::vector<PrintItem>& items);
    void add(std::vector<PrintItem>& items, PrintItemKind kind, QRectF box, const QString& text = {},
             double baseline = 0, int code = 0, int line = -1, int col = -1);

    const SongCopy& copy_;
    const std::array<QString, kLineCount>& names_;
    PrintLayout layout_;
    PrintOptions options_;
    int endCol_;
    Fonts f_;
    std::vector<Block> blocks_;
    std::vector<int> chosen_;
    // -1 for blocks that are no lyrics line or have no lyric.
    std::vector<int> firstLyric_;   // per block: the column of its first lyric
    double barNumberBaseline_ = 0;
    double systemHeight_ = 0;
    // The current system's mapping from local to page coordinates.
    QPointF origin_;
    double scale_ = 1;
    // Column x (local) of every column placed in the current system.
    std::vector<std::pair<int, double>> colX_;
    struct OpenTie {
        int block, from, to;
    };
    // Ties whose end note lies past the current system; the next system draws their closing part.
    std::vector<OpenTie> pendingTies_;
    // Notes of the current system that begin a tie: (block, column).
    std::vector<std::pair<int, int>> tieStarts_;
    // Per block: the columns of each triplet group's three notes, in order.
    std::vector<std::vector<std::array<int, 3>>> triplets_;
    // Carried across measures and systems so a pattern's continuation line starts again after each
    // opening bar.
    std::vector<int> force_;   // per block: the percussion pattern in force, 0 for none

    // Local to page: scale about the system's origin. Example: origin (57, 300), scale 0.8 and x
    // 10 give page x 65.
    QRectF map(const QRectF& r) const
    {
        return QRectF(origin_.x() + r.x() * scale_, origin_.y() + r.y() * scale_, r.width() * scale_,
                      r.height() * scale_);
    }
    double mapY(double y) const { return origin_.y() + y * scale_; }
};

// Whether a line has anything to print. A chord row needs a chord code; a melody a degree, dash,
// sign or mark (rests alone do not count); percussion a non-zero pattern off the bar lines; lyrics
// a non-blank character before endCol_ on a column that is no bar line.
bool Layouter::inUse(int line) const
{
    const LineCopy& lc = copy_.lines[std::size_t(line)];
    const RowKind kind = rowKindOf(copy_, line, line == 0);
    const int n = int(lc.note.size());
    switch (kind) {
    case RowKind::Chord:
        for (int i = 0; i < n; ++i)
            if (chord::isChordCode(lc.note[std::size_t(i)]))
                return true;
        return false;
    case RowKind::Melody:
        for (int i = 0; i < n; ++i) {
            const int code = lc.note[std::size_t(i)] & kFlagsMask;
            if ((code >= kDegree1 && code <= kDegree7) || code == kDash || isSign(code) || isMark(code))
                return true;
        }
        return false;
    case RowKind::Percussion:
        for (int i = 0; i < n; ++i)
            if (lc.attr[std::size_t(i)] != 0 && lc.note[std::size_t(i)] != kBarLine)
                return true;
        return false;
    case RowKind::Lyrics:
        for (int k = 0; k < lc.geci.size() && k < endCol_; ++k)
            if (!isLyricBlank(lc.geci.at(k)) && lc.noteAt(k) != kBarLine)
                return true;
        return false;
    case RowKind::None: break;
    }
    return false;
}

// The line a lyrics line is sung to: the nearest line above it that is no lyrics line.
int Layouter::owner(int lyricsLine) const
{
    for (int l = lyricsLine - 1; l >= 1; --l) {
        const RowKind k = rowKindOf(copy_, l, false);
        if (k != RowKind::Lyrics && k != RowKind::None)
            return l;
    }
    return -1;
}

// The lead is the first main melody, else the first melody. Lead layout shows the chord row if it
// has chords, the lead and the lyrics lines sung to it that have text; full layout shows every
// typed line in use plus the lead.
std::vector<int> Layouter::chooseLines()
{
    std::vector<int> lines;
    int lead = -1;
    for (int l = 1; l < kLineCount && lead < 0; ++l)
        if (copy_.lines[std::size_t(l)].kind == kind::mainMelody())
            lead = l;
    for (int l = 1; l < kLineCount && lead < 0; ++l)
        if (copy_.lines[std::size_t(l)].kind == kind::melody())
            lead = l;
    const bool chords = rowKindOf(copy_, 0, true) == RowKind::Chord && inUse(0);
    if (layout_ == PrintLayout::Lead) {
        if (chords)
            lines.push_back(0);
        if (lead >= 0) {
            lines.push_back(lead);
            for (int l = lead + 1; l < kLineCount; ++l)
                if (rowKindOf(copy_, l, false) == RowKind::Lyrics && owner(l) == lead && inUse(l))
                    lines.push_back(l);
        }
    } else {
        if (chords)
            lines.push_back(0);
        for (int l = 1; l < kLineCount; ++l)
            if (rowKindOf(copy_, l, false) != RowKind::None && (inUse(l) || l == lead))
                lines.push_back(l);
        // A melody line with nothing in it still shows when it is the only one.
        if (lead >= 0 && lines.size() > 1) {
            const auto it = std::find(lines.begin(), lines.end(), lead);
            if (it != lines.end() && !inUse(lead)) {
                bool other = false;
                for (int l : lines)
                    other |= l != lead && rowKindOf(copy_, l, l == 0) != RowKind::Lyrics;
                if (other)
                    lines.erase(it);
            }
        }
    }
    return lines;
}

// Turns each chosen line into a block with its names and the flags and dot depths stackBlocks
// needs.
void Layouter::buildBlocks(const std::vector<int>& lines)
{
    const bool full = layout_ == PrintLayout::Full;
    for (int l : lines) {
        Block b;
        b.line = l;
        b.kind = rowKindOf(copy_, l, l == 0);
        b.name = names_[std::size_t(l)].trimmed();
        // An empty name falls back to the line's kind string.
        if (b.name.isEmpty())
            b.name = copy_.lines[std::size_t(l)].kind;
        // Short names: up to three characters; the arrangers' "自动配置" prefix left out.
        QString shortName = b.name;
        if (shortName.startsWith(QStringLiteral("自动配置")) && shortName.size() > 4)
            shortName = shortName.mid(4);
        // Names up to three characters stay whole; longer ones keep their first two. Example:
        // "Piano" becomes "Pi".
        b.shortName = shortName.size() <= 3 ? shortName : shortName.left(2);
        const LineCopy& lc = copy_.lines[std::size_t(l)];
        // The pattern band exists only in full layout and only when some non-bar column carries a
        // pattern.
        if (b.kind == RowKind::Chord && full)
            for (std::size_t i = 0; i < lc.attr.size() && !b.patterns; ++i)
                b.patterns = lc.attr[i] != 0 && lc.note[i] != kBarLine;
        if (b.kind == RowKind::Melody) {
            // Scans every column for the deepest octave dots and underlines so stackBlocks
            // reserves room above and below the digits.
            for (std::size_t i = 0; i < lc.note.size(); ++i) {
                const int n = lc.note[i];
                const int code = n & kFlagsMask;
                const int t = lc.attr[i];
                if (n == 0 || code == kBarLine)
                    continue;
                b.ties |= (n & kTieFlag) && isRestOrNote(std::uint8_t(n));
                b.triplets |= (n & kTripletFlag) && isRestOrNote(std::uint8_t(n));
                // Underline count for codes from kRest to kDot; octave dots only for degrees.
                const int d = (code >= kRest && code <= kDot) || code == kDot ? (t & kDurationMask) : 0;
                const int h = (code >= kDegree1 && code <= kDegree7) ? ((t & kOctaveMask) >> 4) : 0;
                // Dots below go under the underlines, so they add: 2 underlines and 1 dot below
                // make down 3; dots above only raise up.
                if (t & kOctaveBelow)
                    b.down = std::max(b.down, d + h);
                else
                    b.up = std::max(b.up, h), b.down = std::max(b.down, d);
            }
        }
        blocks_.push_back(b);
    }
    // Verse numbers where several lyrics lines are sung to one line.
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].kind != RowKind::Lyrics || (i > 0 && blocks_[i - 1].kind == RowKind::Lyrics))
            continue;
        std::size_t j = i;
        while (j < blocks_.size() && blocks_[j].kind == RowKind::Lyrics)
            ++j;
        // Each run of adjacent lyrics blocks is numbered 1, 2, ...; a lone lyrics block keeps
        // verse 0 and shows no number.
        if (j - i > 1)
            for (std::size_t k = i; k < j; ++k)
                blocks_[k].verse = int(k - i + 1);
    }
}

// Returns the system's height: a bar-number row, then each block with its bands, in local units.
double Layouter::stackBlocks()
{
    double y = 0;
    barNumberBaseline_ = f_.barNumber.ascent();
    y += f_.height(f_.barNumber) + 2;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        Block& b = blocks_[i];
        if (i > 0) {
            const bool sung = b.kind == RowKind::Lyrics;
            const bool underMelody = sung && blocks_[i - 1].kind == RowKind::Melody;
            // Gaps between blocks: 3 for lyrics right under a melody, 1 between lyrics, 6 in full
            // layout and 2 in lead layout otherwise.
            y += underMelody ? 3 : sung ? 1 : layout_ == PrintLayout::Full ? kLineGap : 2;
        }
        b.top = y;
        switch (b.kind) {
        case RowKind::Chord:
            if (b.patterns) {
                b.patternBaseline = y + f_.pattern.ascent();
                y += f_.height(f_.pattern);
            }
            b.baseline = y + f_.chord.ascent();
            y += f_.height(f_.chord);
            break;
        case RowKind::Melody:
            if (b.triplets) {
                b.tripletTop = y;
                y += f_.height(f_.triplet) + 5;
            }
            if (b.ties) {
                b.tieTop = y;
                y += kTieBand;
            }
            y += 2.5 + b.up * kStrokeStep;   // room for the bar lines' tops and the dots above
            b.digitTop = y;
            // f_.digitTop is negative, so the baseline sits that far below digitTop and the
            // digits' ink starts at digitTop.
            b.baseline = y - f_.digitTop;
            b.digitBottom = b.baseline + f_.digitBottom;
            // Room below for the bar lines' ends and `down` levels of underlines and dots.
            y = b.digitBottom + 2.5 + b.down * kStrokeStep;
            break;
        case RowKind::Percussion:
            b.baseline = y + f_.pattern.ascent();
            y += f_.height(f_.pattern) + 2;
            break;
        case RowKind::Lyrics:
            b.baseline = y + f_.lyric.ascent();
            y += f_.height(f_.lyric);
            break;
        case RowKind::None: break;
        }
        b.bottom = y;
    }
    return y;
}

// Builds the columns strictly between two bar line columns. acc holds each block's running ticks;
// a column's onset is the running total of the first block in it that takes time.
Measure Layouter::measureAt(int open, int close) const
{
    const BanzouTables& tables = banzouTables();
    const bool full = layout_ == PrintLayout::Full;
    Measure m;
    m.open = open;
    m.close = close;
    std::vector<int> acc(blocks_.size(), 0), lastTime(blocks_.size(), 0);
    for (int c = open + 1; c < close; ++c) {
        Column column;
        column.col = c;
        int onset = -1;
        for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
            const Block& b = blocks_[bi];
            const LineCopy& lc = copy_.lines[std::size_t(b.line)];
            const std::uint8_t n = lc.noteAt(c);
            const std::uint8_t t = lc.attrAt(c);
            Element e;
            e.block = int(bi);
            e.band = int(bi) * 2;
            switch (b.kind) {
            case RowKind::Chord:
            case RowKind::Percussion: {
                // On chord and percussion rows each non-empty column takes one beat.
                if (n == 0 || n == kBarLine)
                    break;
                if (onset < 0)
                    onset = acc[bi];
                acc[bi] += kTicksPerBeat;
                const bool chordRow = b.kind == RowKind::Chord;
                if (chordRow && chord::isChordCode(n)) {
                    e.kind = El::Chord;
                    e.text = getHexianName(n);
                    e.r = f_.chord.horizontalAdvance(e.text);
                    column.els.push_back(e);
                }
                // Pattern names on the chord row show only in full layout; percussion labels
                // always show, falling back to the number when the table has no name.
                if (t != 0 && (full || !chordRow)) {
                    Element p = e;
                    p.kind = chordRow ? El::Pattern : El::Label;
                    p.band = e.band + (chordRow ? 1 : 0);
                    p.text = chordRow ? tables.HeshengJieZouNames(t) : tables.DaJiJieZouNames(t);
                    p.code = t;
                    if (p.text.isEmpty())
                        p.text = QString::number(t);
                    p.l = 0;
                    p.r = f_.pattern.horizontalAdvance(p.text);
                    column.els.push_back(p);
                }
                break;
            }
            case RowKind::Melody: {
                const int code = n & kFlagsMask;
                if (n == 0 || code == kBarLine)
                    break;
                int time = 0;
                if (code >= kRest && code <= kDegree7) {
                    e.kind = El::Digit;
                    e.code = code;
                    // Codes from kRest to kDegree7 print as a digit counted from the rest, so a
                    // rest prints 0.
                    e.text = QString(QChar(u'0' + code - kRest));
                    e.r = f_.adv;
                    time = baseLength(t & kDurationMask);
                    if (n & kTripletFlag)
                        time = tripletTime(time);
                    e.d = t & kDurationMask;
                    const int h = (t & kOctaveMask) >> 4;
                    // Negative for dots below; rests get none.
                    e.h = code >= kDegree1 ? ((t & kOctaveBelow) ? -h : h) : 0;
                    e.tie = n & kTieFlag;
                } else if (code == kDot) {
                    e.kind = El::Dot;
                    e.r = kAugDotSide;
                    // An augmentation dot takes half the time of the last timed element in this
                    // block, through divRoundHalfEven.
                    time = divRoundHalfEven(lastTime[bi], 2);
                    e.d = t & kDurationMask;
                } else if (code == kDash) {
                    e.kind = El::Dash;
                    e.r = f_.adv;
                    // A dash lengthens by one beat.
                    time = kTicksPerBeat;
                } else if (isSign(code)) {
                    e.kind = El::Sign;
                    e.code = code;
                    e.r = 0.7 * f_.adv;
                } else if (isMark(code)) {
                    e.kind = El::Mark;
                    e.code = code;
                    e.r = f_.adv;
                } else {
                    break;
                }
                // Signs and marks take no time, so they neither set the onset nor become lastTime.
                e.ticks = time;
                if (time > 0) {
                    if (onset < 0)
                        onset = acc[bi];
                    acc[bi] += time;
                    lastTime[bi] = time;
                }
                column.els.push_back(e);
                break;
            }
            case RowKind::Lyrics: {
                if (c >= lc.geci.size())
                    break;
                const QChar ch = lc.geci.at(c);
                if (isLyricBlank(ch))
                    break;
                e.kind = El::Lyric;
                e.text = QString(ch);
                const double w = f_.lyric.horizontalAdvance(e.text);
                // The lyric is centred under a digit cell; a verse number widens its left extent
                // so spacing leaves room for it.
                e.l = (f_.adv - w) / 2;
                e.r = e.l + w;
                if (b.verse > 0 && c == firstLyric_[bi])
                    e.l -= f_.lyric.horizontalAdvance(verseText(b.verse)) + 2;
                column.els.push_back(e);
                break;
            }
            case RowKind::None: break;
            }
        }
        // Columns with nothing in any shown block are dropped, so a gap between kept columns marks
        // a new beat.
        if (column.els.empty())
            continue;
        column.onset = onset;
        m.cols.push_back(std::move(column));
    }
    // Columns that start nothing (signs, marks, lyrics alone) take the time of the next that does.
    int total = 0;
    for (int a : acc)
        total = std::max(total, a);
    m.ticks = total;
    int next = total;
    // Filled backwards from the measure's end. Example: onsets [-1, 4, -1] with total 8 become [4,
    // 4, 8].
    for (std::size_t i = m.cols.size(); i-- > 0;) {
        if (m.cols[i].onset < 0)
            m.cols[i].onset = next;
        next = m.cols[i].onset;
    }
    return m;
}

// Places columns left to right: each column's x is the least that lets every element clear the
// previous element in its band by the gap its kind needs, and never less than the previous
// column's x.
void Layouter::placeMeasure(Measure& m) const
{
    const double adv = f_.adv;
    const double padL = 0.75 * adv, padR = 0.75 * adv;
    const std::size_t bands = blocks_.size() * 2;
    constexpr double none = -std::numeric_limits<double>::infinity();
    std::vector<double> edge(bands, none);
    std::vector<El> prevKind(bands, El::None);
    std::vector<int> prevCol(bands, -1);
    std::vector<int> verseDone(blocks_.size(), 0);
    m.x.assign(m.cols.size(), 0);
    double lastX = 0;
    for (std::size_t i = 0; i < m.cols.size(); ++i) {
        Column& col = m.cols[i];
        double x = i == 0 ? 0 : lastX;
        for (Element& e : col.els) {
            const std::size_t band = std::size_t(e.band);
            double gap = 0;
            double start = 0;
            switch (e.kind) {
            case El::Digit:
            case El::Dot:
            case El::Dash:
            case El::Sign:
            case El::Mark: {
                start = padL;
                const El p = prevKind[band];
                // A previous element in the band more than one column back means a beat lies
                // between, so the wider gap applies.
                const bool beat = prevCol[band] >= 0 && col.col - prevCol[band] > 1;
                if (e.kind == El::Dot)
                    gap = 1.2;
                else if (p == El::Sign || p == El::Mark)
                    gap = 0.8;
                else if (beat)
                    gap = 0.95 * adv;
                else
                    gap = 0.38 * adv;
                break;
            }
            case El::Chord: gap = 0.5 * adv; break;
            case El::Pattern: gap = 0.6 * adv; break;
            case El::Label:
                start = 0.5 * padL;   // clear of the bar line
                gap = 0.6 * adv;
                break;
            case El::Lyric: gap = 0.25 * adv; break;
            case El::None: break;
            }
            if (e.kind == El::Dot)
                continue;   // it follows its note, wherever the column stands
            if (edge[band] == none)
                x = std::max(x, start - e.l);
            else
                x = std::max(x, edge[band] + gap - e.l);
        }
        // Dots go second: each wants to sit kDotGap right of its band's last edge, and the column
        // moves right if needed; shift is recorded against x as it stands then.
        for (Element& e : col.els) {
            if (e.kind != El::Dot)
                continue;
            const double at = edge[std::size_t(e.band)] == none ? x : edge[std::size_t(e.band)] + kDotGap;
            x = std::max(x, at);
            e.shift = at - x;
        }
        m.x[i] = x;
        for (const Element& e : col.els) {
            const std::size_t band = std::size_t(e.band);
            // Right edges per band, taken from the column's final x, for the next column's gaps.
            edge[band] = x + e.shift + e.r;
            prevKind[band] = e.kind;
            prevCol[band] = col.col;
        }
        lastX = x;
    }
    // At least both paddings; melody bands end padR past their last element, other bands 0.3 adv.
    double width = padL + padR;
    for (std::size_t b = 0; b < bands; ++b) {
        if (edge[b] == none)
            continue;
        const bool melody = blocks_[b / 2].kind == RowKind::Melody;
        width = std::max(width, edge[b] + (melody ? padR : 0.3 * adv));
    }
    m.width = width;

    // Stretch: the space after a column grows with the time since the last
    // space that may grow, never inside a beam group, between a note and its
    // dot, or after a sign.
    m.weight.assign(m.cols.size(), 0);
    int since = 0;
    for (std::size_t i = 0; i < m.cols.size(); ++i) {
        // `since` collects the time of held spaces so the next space that grows takes them all.
        // Example: a held space after a column of 2 ticks, then a free one after 2 more, gives
        // weights 0 and 4.
        const int end = i + 1 < m.cols.size() ? m.cols[i + 1].onset : m.ticks;
        since += std::max(0, end - m.cols[i].onset);
        bool hold = false;
        if (i + 1 < m.cols.size()) {
            const Column& a = m.cols[i];
            const Column& b = m.cols[i + 1];
            // Adjacent columns belong to one beat.
            const bool sameBeat = b.col - a.col == 1;
            for (const Element& eb : b.els) {
                if (eb.kind == El::Dot)
                    hold = true;
                for (const Element& ea : a.els) {
                    if (ea.block != eb.block)
                        continue;
                    if (ea.kind == El::Sign || ea.kind == El::Mark)
                        hold = true;
                    if (sameBeat && ea.d > 0 && eb.d > 0 && (ea.kind == El::Digit || ea.kind == El::Dot)
                        && (eb.kind == El::Digit || eb.kind == El::Dot))
                        hold = true;
                }
            }
        }
        if (!hold) {
            m.weight[i] = since;
            since = 0;
        }
    }
    // totalWeight shares a system's extra width among its measures.
    m.totalWeight = 0;
    for (double w : m.weight)
        m.totalWeight += w;
}

// Records a box and baseline mapped through the current origin and scale, with that scale for
// drawPage.
void Layouter::add(std::vector<PrintItem>& items, PrintItemKind kind, QRectF box, const QString& text, double baseline,
                   int code, int line, int col)
{
    PrintItem it;
    it.kind = kind;
    it.box = map(box);
    it.text = text;
    it.baseline = mapY(baseline);
    it.scale = scale_;
    it.code = code;
    it.line = line;
    it.col = col;
    items.push_back(std::move(it));
}


// Justifies measures ms[from, to) across the room, emits names, bracket, measures and arcs, and
// sets the system's page left and right.
void Layouter::emitSystem(PrintSystem& sys, const std::vector<Measure>& ms, std::size_t from, std::size_t to,
                          bool lastSystem, double indent, double width, bool first, std::vector<PrintItem>& items)
{
    const bool songEnd = to == ms.size();
    double natural = songEnd ? kFinalGap + kFinalThick : 0;
    double weights = 0;
    for (std::size_t k = from; k < to; ++k) {
        natural += ms[k].width + kBarWidth;
        weights += ms[k].totalWeight;
    }
    const double room = width - indent;
    double extra = 0;
    // Extra width is spread only when the measures fit; a last system is stretched only when more
    // than three quarters full. Example: room 600 and natural 400 leave the last system natural,
    // since 400 is under 450.
    if (natural <= room && (!lastSystem || natural > 0.75 * room))
        extra = room - natural;
    sys.justified = natural > room || !lastSystem || natural > 0.75 * room;

    colX_.clear();
    tieStarts_.clear();
    const bool full = layout_ == PrintLayout::Full;
    // Bar number, line names and the bracket.
    if (!first) {
        const QString n = QString::number(sys.firstMeasure);
        add(items, PrintItemKind::BarNumber,
            QRectF(indent, barNumberBaseline_ - f_.barNumber.ascent(), f_.barNumber.horizontalAdvance(n),
                   f_.height(f_.barNumber)),
            n, barNumberBaseline_);
    }
    if (full && !blocks_.empty()) {
        for (const Block& b : blocks_) {
            // Full names on the first system, short names on later ones, centred on the digits for
            // melody blocks and on the block otherwise.
            const QString& name = first ? b.name : b.shortName;
            const double w = f_.name.horizontalAdvance(name);
            const double mid = b.kind == RowKind::Melody ? (b.digitTop + b.digitBottom) / 2 : (b.top + b.bottom) / 2;
            const double base = mid + (f_.name.ascent() - f_.name.descent()) / 2;
            add(items, PrintItemKind::LineName, QRectF(indent - 9 - w, base - f_.name.ascent(), w, f_.height(f_.name)),
                name, base, 0, b.line);
        }
        // A thin bar 5.5 left of the indent spanning every block.
        add(items, PrintItemKind::Bracket,
            QRectF(indent - 5.5, blocks_.front().top, 2.2, blocks_.back().bottom - blocks_.front().top));
    }

    double x = indent;
    for (std::size_t k = from; k < to; ++k) {
        emitMeasure(ms[k], x, extra, weights, to - from, songEnd && k + 1 == to, items);
        // Each measure's share of extra grows with its weight, evenly when no measure has weight;
        // emitMeasure uses the same formula, so its closing bar lands where the next measure
        // begins.
        const double share = weights > 0 ? extra * ms[k].totalWeight / weights : extra / double(to - from);
        x += ms[k].width + share + kBarWidth;
    }
    // Includes the final double bar when the system ends the song.
    const double right = x + (songEnd ? kFinalGap + kFinalThick : 0);
    sys.left = origin_.x() + indent * scale_;
    sys.right = origin_.x() + right * scale_;
    emitArcs(sys, indent, right, items);
}

void Layouter::emitMeasure(const Measure& m, double left, double extra, double weights, std::size_t count,
                           bool songEnd, std::vector<PrintItem>& items)
{
    const double adv = f_.adv;
    const double share = weights > 0 ? extra * m.totalWeight / weights : extra / double(count);
    const double close = left + m.width + share;
    // Timed melody elements, for the underlines: (block, column, left, right, underlines).
    struct Timed {
        int block, col;
        double l, r;
        int d;
    };
    std::vector<Timed> timed;
    std::vector<double> labelEnds(blocks_.size(), std::numeric_limits<double>::quiet_NaN());
    struct Segment {
        int block;
        double from, to;
    };
    std::vector<Segment> segments;
    // A percussion pattern in force from before continues from just after the opening bar.
    const double segStart = left + 0.35 * adv;
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi)
        if (blocks_[bi].kind == RowKind::Percussion && force_[bi] != 0)
            labelEnds[bi] = segStart;

    double cum = 0;
    for (std::size_t i = 0; i < m.cols.size(); ++i) {
        const Column& col = m.cols[i];
        // Natural x plus the extra owed to the weights of the columns before. Example: extra 30,
        // weights 60 and 20 before give 10 more.
        const double cx = left + m.x[i] + (weights > 0 ? extra * cum / weights : 0);
        cum += m.weight[i];
        colX_.emplace_back(col.col, cx);
        for (const Element& e : col.els) {
            const Block& b = blocks_[std::size_t(e.block)];
            switch (e.kind) {
            case El::Chord:
                add(items, PrintItemKind::ChordName,
                    QRectF(cx + e.l, b.baseline - f_.chord.ascent(), e.r - e.l, f_.height(f_.chord)), e.text, b.baseline,
                    0, b.line, col.col);
                break;
            case El::Pattern:
                add(items, PrintItemKind::PatternName,
                    QRectF(cx + e.l, b.patternBaseline - f_.pattern.ascent(), e.r - e.l, f_.height(f_.pattern)), e.text,
                    b.patternBaseline, e.code, b.line, col.col);
                break;
            case El::Label: {
                const double top = b.baseline - f_.pattern.ascent();
                // A pattern still running draws a continuation line from its last label's end to
                // just before this one.
                if (!std::isnan(labelEnds[std::size_t(e.block)]))
                    segments.push_back({e.block, labelEnds[std::size_t(e.block)], cx + e.l - 0.4 * adv});
                add(items, PrintItemKind::PatternName, QRectF(cx + e.l, top, e.r - e.l, f_.height(f_.pattern)), e.text,
                    b.baseline, e.code, b.line, col.col);
                // After a stop nothing goes on.
                const bool stop = e.code == kPatternStop;
                // NaN stops continuation lines for this block until the next label.
                labelEnds[std::size_t(e.block)] = stop ? std::numeric_limits<double>::quiet_NaN() : cx + e.r + 0.4 * adv;
                force_[std::size_t(e.block)] = stop ? 0 : e.code;
                break;
            }
            case El::Lyric: {
                const QRectF box(cx + (f_.adv - f_.lyric.horizontalAdvance(e.text)) / 2, b.baseline - f_.lyric.ascent(),
                                 f_.lyric.horizontalAdvance(e.text), f_.height(f_.lyric));
                // The verse number stands 2 left of the block's first lyric.
                if (b.verse > 0 && col.col == firstLyric_[std::size_t(e.block)]) {
                    const QString v = verseText(b.verse);
                    const double w = f_.lyric.horizontalAdvance(v);
                    add(items, PrintItemKind::VerseNumber, QRectF(box.left() - 2 - w, box.top(), w, box.height()), v,
                        b.baseline, 0, b.line, col.col);
                }
                add(items, PrintItemKind::Lyric, box, e.text, b.baseline, 0, b.line, col.col);
                break;
            }
            case El::Digit: {
                add(items, PrintItemKind::Digit, QRectF(cx, b.digitTop, adv, b.digitBottom - b.digitTop), e.text,
                    b.baseline, e.code, b.line, col.col);
                const double dx = cx + adv / 2 - kDotSide / 2;
                // Dots above stack upward from the digits; dots below start under the note's e.d
                // underline levels. Example: 1 underline and 2 dots below put the dots at levels 1
                // and 2.
                for (int k = 0; k < e.h; ++k)
                    add(items, PrintItemKind::OctaveDot,
                        QRectF(dx, b.digitTop - 1.4 - kDotSide - k * kStrokeStep, kDotSide, kDotSide), {}, 0, 0, b.line,
                        col.col);
                for (int k = 0; k < -e.h; ++k)
                    add(items, PrintItemKind::OctaveDot,
                        QRectF(dx, b.digitBottom + 2 + (e.d + k) * kStrokeStep, kDotSide, kDotSide), {}, 0, 0, b.line,
                        col.col);
                timed.push_back({e.block, col.col, cx, cx + adv, e.d});
                if (e.tie)
                    tieStarts_.emplace_back(e.block, col.col);
                break;
            }
            case El::Dot: {
                const double mid = (b.digitTop + b.digitBottom) / 2;
                const double dx = cx + e.shift;
                add(items, PrintItemKind::AugmentationDot,
                    QRectF(dx, mid - kAugDotSide / 2, kAugDotSide, kAugDotSide), {}, 0, 0, b.line, col.col);
                // The dot's underline extent starts kDotGap to its left so it joins its note's.
                timed.push_back({e.block, col.col, dx - kDotGap, dx + kAugDotSide, e.d});
                break;
            }
            case El::Dash: {
                const double mid = (b.digitTop + b.digitBottom) / 2;
                add(items, PrintItemKind::Dash, QRectF(cx + 0.12 * adv, mid - 0.6, 0.76 * adv, 1.2), {}, 0, 0, b.line,
                    col.col);
                // A dash has zero underlines, which cuts any underline run across it.
                timed.push_back({e.block, col.col, cx, cx + adv, 0});
                break;
            }
            case El::Sign:
            case El::Mark: {
                const double w = e.r - e.l;
                add(items, e.kind == El::Sign ? PrintItemKind::Sign : PrintItemKind::Mark,
                    QRectF(cx, b.digitTop - 2, w, b.digitBottom - b.digitTop + 4), {}, 0, e.code, b.line, col.col);
                break;
            }
            case El::None: break;
            }
        }
    }

    // Underlines: a line per level over the notes of one beat that have it.
    std::vector<int> present;
    present.reserve(m.cols.size());
    for (const Column& c : m.cols)
        present.push_back(c.col);
    // Counts the kept columns from a to b: all present means no empty column between. Example:
    // kept {3, 4, 6} makes 4 and 6 not joined.
    auto joined = [&](int a, int b) {
        // No empty column between: the same beat.
        const auto ia = std::lower_bound(present.begin(), present.end(), a);
        const auto ib = std::lower_bound(present.begin(), present.end(), b);
        return ib - ia == b - a;
    };
    // Stable, so each block's entries stay in column order.
    std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.block < b.block; });
    for (std::size_t i = 0; i < timed.size();) {
        std::size_t j = i + 1;
        while (j < timed.size() && timed[j].block == timed[i].block)
            ++j;
        int maxD = 0;
        for (std::size_t k = i; k < j; ++k)
            maxD = std::max(maxD, timed[k].d);
        const Block& b = blocks_[std::size_t(timed[i].block)];
        // Each level draws one line per run of consecutive entries that reach it and are joined.
        // Example: underlines [2, 2, 1] in one beat draw level 0 across all three and level 1
        // across the first two.
        for (int level = 0; level < maxD; ++level) {
            for (std::size_t k = i; k < j;) {
                if (timed[k].d <= level) {
                    ++k;
                    continue;
                }
                std::size_t e = k;
                while (e + 1 < j && timed[e + 1].d > level && joined(timed[e].col, timed[e + 1].col))
                    ++e;
                const double l = timed[k].l, r = timed[e].r;
                add(items, PrintItemKind::Underline,
                    QRectF(l, b.digitBottom + 2 + level * kStrokeStep, r - l, kUnderline), {}, 0, level, b.line,
                    timed[k].col);
                k = e + 1;
            }
        }
        i = j;
    }

    // Percussion patterns going on, up to the bar line.
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi)
        if (!std::isnan(labelEnds[bi]))
            segments.push_back({int(bi), labelEnds[bi], close - 0.35 * adv});
    for (const Segment& s : segments) {
        // Segments shorter than 2 are not drawn.
        if (s.to - s.from < 2)
            continue;
        const Block& b = blocks_[std::size_t(s.block)];
        const double y = (b.top + b.bottom) / 2;
        add(items, PrintItemKind::Continuation, QRectF(s.from, y - 0.4, s.to - s.from, 0.8), {}, 0, 0, b.line);
    }

    // The closing bar line on the lines that have bar lines.
    for (const Block& b : blocks_) {
        double top, bottom;
        if (b.kind == RowKind::Melody) {
            top = b.digitTop - 2.5;
            bottom = b.digitBottom + 2.5;
        } else if (b.kind == RowKind::Percussion) {
            top = b.top + 1;
            bottom = b.bottom - 1;
        } else {
            continue;
        }
        // Song end: a thin line, then after kFinalGap a thick one, matching the room emitSystem
        // reserved.
        if (songEnd) {
            add(items, PrintItemKind::FinalBarThin, QRectF(close, top, kBarWidth, bottom - top), {}, 0, 0, b.line, m.close);
            add(items, PrintItemKind::FinalBarThick,
                QRectF(close + kBarWidth + kFinalGap, top, kFinalThick, bottom - top), {}, 0, 0, b.line, m.close);
        } else {
            add(items, PrintItemKind::BarLine, QRectF(close, top, kBarWidth, bottom - top), {}, 0, 0, b.line, m.close);
        }
    }
}

// Draws ties and triplet arcs for the system just emitted, using colX_ and tieStarts_ it filled.
void Layouter::emitArcs(const PrintSystem& sys, double indent, double right, std::vector<PrintItem>& items)
{
    const double adv = f_.adv;
    // Binary search of colX_ by column; NaN when the column is not placed in this system.
    auto xOf = [&](int col) -> double {
        const auto it = std::lower_bound(colX_.begin(), colX_.end(), std::make_pair(col, -1e300));
        return it != colX_.end() && it->first == col ? it->second : std::numeric_limits<double>::quiet_NaN();
    };
    auto arc = [&](const Block& b, double x1, double x2, int variant, int col) {
        // Arcs under 3 wide are dropped.
        if (x2 - x1 < 3)
            return;
        // Variant 0 is a closed arc, 1 open right and 2 open left, the bits drawPage reads.
        add(items, PrintItemKind::Tie, QRectF(x1, b.tieTop + 1, x2 - x1, kTieBand - 2.5), {}, 0, variant, b.line, col);
    };
    // Ties that came over the break end here.
    for (const OpenTie& t : pendingTies_) {
        // Ties carried from the last system start at the indent and end just short of their note's
        // centre.
        const double x2 = xOf(t.to);
        if (!std::isnan(x2))
            arc(blocks_[std::size_t(t.block)], indent, x2 + adv / 2 - 1, 2, t.to);
    }
    pendingTies_.clear();
    for (const auto& [bi, col] : tieStarts_) {
        const Block& b = blocks_[std::size_t(bi)];
        const int to = copy_.lines[std::size_t(b.line)].nextYin(col);
        const double x1 = xOf(col) + adv / 2 + 1;
        // A tied note with no next note draws no arc.
        if (to < 0)
            continue;
        const double x2 = xOf(to);
        if (!std::isnan(x2)) {
            arc(b, x1, x2 + adv / 2 - 1, 0, col);
        } else {
            // The end lies beyond this system: the arc runs open to the right edge and is finished
            // on the next system.
            arc(b, x1, right - 1, 1, col);
            pendingTies_.push_back({bi, col, to});
        }
    }
    // Triplets: a small 3 over an arc from the first to the third note. A group
    // cut by a break gets an arc open towards the break on each system and its
    // 3 once, over the middle note.
    if (colX_.empty())
        return;
    const int firstCol = sys.firstCol, lastCol = sys.lastCol;
    // A note nextYin counts that shows nothing stands where the column before it does.
    auto xNear = [&](int col) {
        auto it = std::upper_bound(colX_.begin(), colX_.end(), std::make_pair(col, 1e300));
        return it == colX_.begin() ? colX_.front().second : std::prev(it)->second;
    };
    const QString three = QStringLiteral("3");
    const double markW = f_.triplet.horizontalAdvance(three);
    const double markH = f_.height(f_.triplet);
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
        const Block& b = blocks_[bi];
        const auto& groups = triplets_[bi];
        // Groups are in column order; this finds the first whose third note is at or after the
        // system's first column.
        auto g = std::lower_bound(groups.begin(), groups.end(), firstCol,
                                  [](const std::array<int, 3>& t, int c) { return t[2] < c; });
        // Per block, so arcs and marks of adjacent groups do not overlap.
        double arcEnd = -1e300, markEnd = -1e300;
        for (; g != groups.end() && (*g)[0] <= lastCol; ++g) {
            double x[3];
            int lo = 3, hi = -1;
            for (int k = 0; k < 3; ++k) {
                const int c = (*g)[std::size_t(k)];
                if (c >= firstCol && c <= lastCol) {
                    x[k] = xNear(c);
                    lo = std::min(lo, k);
                    hi = std::max(hi, k);
                }
            }
            if (hi < 0)
                continue;
            // Notes that show nothing may stand on the previous group's last one.
            const double l = std::max(lo == 0 ? x[0] + adv / 2 - 1 : indent, arcEnd + 0.5);
            // An arc ends past its third note's centre, or open at the right edge when the group
            // goes on past the system.
            const double r = hi == 2 ? x[2] + adv / 2 + 1 : right - 1;
            // The open bits match the tie variants.
            const int open = (lo > 0 ? 2 : 0) | (hi < 2 ? 1 : 0);
            const int col = (*g)[std::size_t(lo)];
            // The 3 shows only on the system holding the middle note: centred on a closed arc,
            // else over the middle note kept inside the arc.
            if (lo <= 1 && hi >= 1) {
                const double mid = open == 0 ? (l + r) / 2 : std::min(std::max(x[1] + adv / 2, l + markW / 2), r - markW / 2);
                const double left = std::max(mid - markW / 2, markEnd + 0.5);
                add(items, PrintItemKind::TripletMark, QRectF(left, b.tripletTop, markW, markH), three,
                    b.tripletTop + f_.triplet.ascent(), 0, b.line, col);
                markEnd = left + markW;
            }
            if (r - l >= 3) {
                add(items, PrintItemKind::TripletArc, QRectF(l, b.tripletTop + markH + 0.5, r - l, 4), {}, 0, open,
                    b.line, col);
                arcEnd = r;
            }
        }
    }
}

void Layouter::run(std::vector<PrintedScore::Page>& pages, QSizeF& pageSize, QRectF& content)
{
    const QSizeF inches = options_.pageSize.size(QPageSize::Inch);
    // 96 logical pixels to the inch: a 210 mm wide page is about 794 wide, and a 15 mm margin
    // about 57.
    pageSize = QSizeF(inches.width() * 96, inches.height() * 96);
    const double margin = options_.marginMm / 25.4 * 96;
    content = QRectF(margin, margin, pageSize.width() - 2 * margin, pageSize.height() - 2 * margin);

    chosen_ = chooseLines();
    buildBlocks(chosen_);
    systemHeight_ = stackBlocks();
    force_.assign(blocks_.size(), 0);
    // Triplet groups: a flagged rest or note and the next two after it.
    triplets_.assign(blocks_.size(), {});
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
        if (!blocks_[bi].triplets)
            continue;
        const LineCopy& lc = copy_.lines[std::size_t(blocks_[bi].line)];
        for (int c = 0; c < endCol_; ++c) {
            const std::uint8_t n = lc.noteAt(c);
            // A triplet group is a flagged rest or note and the next two notes after it; an
            // incomplete group ends the scan, and a complete one is skipped as a whole.
            if (!(n & kTripletFlag) || !isRestOrNote(n))
                continue;
            const int second = lc.nextYin(c);
            const int third = second >= 0 ? lc.nextYin(second) : -1;
            if (third < 0 || third >= endCol_)
                break;
            triplets_[bi].push_back({c, second, third});
            c = third;
        }
    }
    firstLyric_.assign(blocks_.size(), -1);
    for (std::size_t bi = 0; bi < blocks_.size(); ++bi) {
        if (blocks_[bi].kind != RowKind::Lyrics)
            continue;
        const LineCopy& lc = copy_.lines[std::size_t(blocks_[bi].line)];
        // The search starts at column 1.
        for (int k = 1; k < lc.geci.size() && k < endCol_; ++k)
            if (!isLyricBlank(lc.geci.at(k)) && lc.noteAt(k) != kBarLine) {
                firstLyric_[bi] = k;
                break;
            }
    }

    // Measures between the bar lines.
    std::vector<Measure> ms;
    // A bar line on any line marks a measure boundary for all lines; columns before the first or
    // after the last bar line are not laid out.
    auto isBar = [&](int c) {
        for (const LineCopy& lc : copy_.lines)
            if (!lc.note.empty() && (lc.noteAt(c) & kFlagsMask) == kBarLine)
                return true;
        return false;
    };
    int open = -1;
    for (int c = 0; c < endCol_; ++c) {
        if (!isBar(c))
            continue;
        if (open >= 0 && c > open) {
            ms.push_back(measureAt(open, c));
            placeMeasure(ms.back());
        }
        open = c;
    }

    // Header and the room for systems.
    const double titleH = f_.height(f_.title);
    const double infoH = f_.height(f_.info);
    const double headerH = titleH + 6 + infoH + 10;
    const double bottom = content.bottom() - kFooterHeight;
    const double firstRoom = bottom - content.top() - headerH;
    const double gap = layout_ == PrintLayout::Full ? kSystemGapFull : kSystemGapLead;
    // When one system plus its gap is taller than the first page's room, the whole score shrinks
    // by g, and the width grows by 1/g so layout stays in natural units. Example: room 600 and 800
    // needed give g = 0.75.
    const double g = systemHeight_ + gap > firstRoom ? firstRoom / (systemHeight_ + gap) : 1.0;
    const double width = content.width() / g;

    // Full layout indents by the widest name plus 14 for the gap and the bracket.
    double indentFirst = 0, indentLater = 0;
    if (layout_ == PrintLayout::Full) {
        for (const Block& b : blocks_) {
            indentFirst = std::max(indentFirst, f_.name.horizontalAdvance(b.name));
            indentLater = std::max(indentLater, f_.name.horizontalAdvance(b.shortName));
        }
        indentFirst += 14;
        indentLater += 14;
    }

    pages.clear();
    pages.emplace_back();
    {
        // Title centred; key, meter and tempo at the left.
        scale_ = 1;
        origin_ = QPointF(0, 0);
        const SongHeader& h = copy_.header;
        const double tw = f_.title.horizontalAdvance(h.MingCheng);
        add(pages[0].items, PrintItemKind::Title,
            QRectF(content.center().x() - tw / 2, content.top(), tw, titleH), h.MingCheng,
            content.top() + f_.title.ascent());
        // Key, then beats per measure when known, then tempo.
        QString info = QStringLiteral("1=%1").arg(getDiaoName(h.Diao));
        const int beats = beatsPerMeasure(h.JiePai);
        if (beats)
            info += QStringLiteral("  %1/4").arg(beats);
        info += QStringLiteral("  ♩=%1").arg(h.SuDu);
        const double iy = content.top() + titleH + 6;
        add(pages[0].items, PrintItemKind::KeyMeter,
            QRectF(content.left(), iy, f_.info.horizontalAdvance(info), infoH), info, iy + f_.info.ascent());
    }

    double y = content.top() + headerH;
    std::size_t from = 0;
    int systemIndex = 0;
    int measureNo = 1;
    // Runs at least once, so a song with no measures still gets one empty system.
    do {
        const double indent = systemIndex == 0 ? indentFirst : indentLater;
        const double room = width - indent;
        std::size_t to = from;
        double used = 0;
        while (to < ms.size()) {
            const double w = ms[to].width + kBarWidth + (to + 1 == ms.size() ? kFinalGap + kFinalThick : 0);
            // A system always takes its first measure, even when it alone overflows the room.
            if (to > from && used + w > room)
                break;
            used += w;
            ++to;
        }
        const bool lastSystem = to >= ms.size();
        PrintSystem sys;
        sys.firstCol = ms.empty() ? 0 : systemIndex == 0 ? ms[from].open : ms[from].open + 1;
        sys.lastCol = ms.empty() ? 0 : ms[to - 1].close;
        sys.firstMeasure = measureNo;
        sys.measures = int(to - from);
        double natural = used;
        // An overflowing system shrinks to fit. Example: width 700, indent 50 and natural 750 give
        // scale 0.875.
        sys.scale = natural > room ? width / (indent + natural) : 1.0;
        scale_ = g * sys.scale;
        const double h = systemHeight_ * scale_;
        // A system that does not fit goes to a new page, unless the page has no system yet.
        if (y + h > bottom && !pages.back().systems.empty()) {
            pages.emplace_back();
            y = content.top();
        }
        sys.y = y;
        sys.height = h;
        origin_ = QPointF(content.left(), y);
        if (!ms.empty())
            emitSystem(sys, ms, from, to, lastSystem, indent, sys.scale < 1 ? indent + natural : width,
                       systemIndex == 0, pages.back().items);
        else
            sys.left = sys.right = content.left();
        pages.back().systems.push_back(sys);
        // The gap shrinks only with the whole score's g, not with the system's own scale.
        y += h + gap * g;
        measureNo += int(to - from);
        from = to;
        ++systemIndex;
    } while (from < ms.size());

    // Page numbers.
    scale_ = 1;
    origin_ = QPointF(0, 0);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // Each page gets its number and the total count, centred at the bottom of the content
        // area.
        const QString text = QStringLiteral("第 %1 页 / 共 %2 页").arg(p + 1).arg(pages.size());
        const double w = f_.page.horizontalAdvance(text);
        const double top = content.bottom() - f_.height(f_.page);
        add(pages[p].items, PrintItemKind::PageNumber, QRectF(content.center().x() - w / 2, top, w, f_.height(f_.page)),
            text, top + f_.page.ascent());
    }
}

} // namespace

PrintedScore::PrintedScore(const Song& song, const PrintOptions& options)
{
    // The layout comes from the options, else from the song's lines.
    layout_ = options.layout.value_or(defaultPrintLayout(song));
    int endCol;
    std::array<QString, kLineCount> names;
    {
        std::scoped_lock lock(song.mutex);
        endCol = song.GequInfo.EndCOL;
        for (int l = 0; l < kLineCount; ++l)
            names[std::size_t(l)] = song.line(l).name;
    }
    // Clamped so the copy covers columns 0 to endCol - 1 and the layout always has at least one
    // column.
    endCol = std::clamp(endCol, 1, kMaxCol + 1);
    const SongCopy copy = copySong(song, 0, endCol - 1);
    Layouter layouter(copy, names, layout_, options, endCol);
    // The Layouter holds references to these locals, which live until it is done.
    layouter.run(pages_, pageSize_, content_);
    lines_ = layouter.lines();
}

PrintedScore::~PrintedScore() = default;

} // namespace jy::view
