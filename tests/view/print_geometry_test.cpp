// The printed score's geometry, from its laid-out items: justified systems,
// nothing colliding, marks where a musician puts them, what each layout holds.
#include "model/note_codes.h"
#include "model/song_file.h"
#include "support/song_builder.h"
#include "view/print_score.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace jy {
namespace {

using view::PrintItem;
using view::PrintItemKind;
using view::PrintLayout;
using view::PrintedScore;

// Half a point at 96 logical pixels per inch and 72 points per inch: 0.5 × 96 / 72 ≈ 0.667 pixels,
// the tolerance for a justified right edge.
constexpr double kHalfPoint = 0.5 * 96 / 72;   // logical pixels

// Every line in use and crowded: sixteenths with octave dots, dotted notes,
// ties over bar lines, triplets, signs, marks, a chord with a long name on
// every beat, pattern changes, two verses of lyrics, a bass line, percussion.
void buildStressSong(Song& song, int measures)
{
    song.initGequ();
    song.GequInfo.MingCheng = QStringLiteral("密集");
    song.line(2).shuxing = kind::lyrics();
    song.line(2).name = QStringLiteral("第一段");
    song.line(3).shuxing = kind::lyrics();
    song.line(3).name = QStringLiteral("第二段");
    song.line(4).shuxing = kind::melody();
    song.line(4).name = QStringLiteral("低声部");
    song.line(5).shuxing = kind::percussion();
    song.line(5).name = QStringLiteral("鼓");
    // Measure m gets bars[m % 5], so 30 measures repeat the five patterns six times.
    const char* bars[] = {"1''__ 2''__ 3__ 4__ 5_ 6_ # 7_ 1'_ 2", "3 . 2_ 2~ 2", "33_ 34_ 35_ 6 - 7,,~",
                          "7,, 5,_ I 6,_ 1 -", "1_ . 2__ 3_ . 4__ 5 b 6"};
    for (int m = 0; m < measures; ++m)
        test::typeInto(song, 1, m, bars[m % 5]);
    for (int m = 0; m < measures; ++m)
        test::typeInto(song, 4, m, m % 2 ? "1, 5,, 3, 5,," : "1,_ 1,_ 5,, 3, 1,");
    // Six chord codes used in turn, one per beat.
    const std::uint8_t chords[] = {96, 212, 102, 226, 72, 118};
    int beat = 0;
    QString verse1, verse2;
    for (int c = 0; c < song.GequInfo.EndCOL; ++c) {
        if (song.NoteGrid.note(0, c) == 1) {
            song.NoteGrid.setNote(0, c, chords[beat % 6]);
            if (beat % 8 == 0)
                song.NoteGrid.setAttr(0, c, std::uint8_t(1 + beat / 8 % 3));
            if (beat % 12 == 0)
                song.NoteGrid.setAttr(5, c, std::uint8_t(1 + beat / 12 % 4));
            ++beat;
        }
        // kCodeMask drops the flag bits, so tied or triplet notes still count as notes.
        const int code = song.NoteGrid.note(1, c) & kCodeMask;
        const bool note = code >= kDegree1 && code <= kDegree7;
        verse1 += note ? QChar(u'啊' + c % 30) : QChar(0x3000);
        verse2 += note ? QChar(u'春' + c % 20) : QChar(0x3000);
    }
    song.line(2).geci = verse1;
    song.line(3).geci = verse2;
}

// A song to lay out: the name is used in failure messages, and build fills a fresh Song.
struct SongCase {
    const char* name;
    std::function<void(Song&)> build;
};

std::vector<SongCase> songCases()
{
    std::vector<SongCase> cases;
    for (const char* file : {"xiaoxingxing.MUS", "molihua.MUS", "huanlesong.MUS"})
        cases.push_back({file, [file](Song& song) {
                             const QString path = QStringLiteral(JY_EXAMPLES_DIR "/") + QString::fromLatin1(file);
                             ASSERT_EQ(OpenGequ(song, path), std::nullopt) << file;
                         }});
    cases.push_back({"stress", [](Song& song) { buildStressSong(song, 30); }});
    // Any bytes between the bar lines, as a damaged file may hold them.
    cases.push_back({"random", [](Song& song) {
                         song.initGequ();
                         song.line(2).shuxing = kind::percussion();
                         song.line(3).shuxing = kind::lyrics();
                         song.line(4).shuxing = kind::melody();
                         std::uint32_t seed = 12345;
                         // With a fixed seed, the "random" song holds the same bytes on every run.
                         // The shift keeps the generator's higher bits.
                         auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
                         // 9 × 40 + 1 = 361 columns: bar lines at 0, 9, …, 360 close 40 measures
                         // of eight cells each.
                         const int end = 9 * 40 + 1;
                         QString geci;
                         for (int c = 0; c < end; ++c) {
                             for (int l = 0; l <= 4; ++l) {
                                 const bool bar = c % 9 == 0;
                                 std::uint8_t n = bar ? kBarLine : std::uint8_t(next() % 256);
                                 // A random byte that would read as a bar line is zeroed, so bar
                                 // lines stand only at multiples of 9 and the measure count stays
                                 // at 40.
                                 if (!bar && (n & kFlagsMask) == kBarLine)
                                     n = 0;
                                 song.NoteGrid.setCell(l, c, n, bar ? 0 : std::uint8_t(next() % 256));
                             }
                             // About two columns in three get a lyric character; the rest get an
                             // ideographic space.
                             geci += next() % 3 ? QChar(u'甲' + c % 50) : QChar(0x3000);
                         }
                         song.line(3).geci = geci;
                         song.GequInfo.EndCOL = std::int16_t(end);
                     }});
    return cases;
}

// A one-line description of an item for failure messages: kind as a number, text, line, column,
// and the box with two decimals.
QString describe(const PrintItem& it)
{
    return QStringLiteral("kind %1 '%2' line %3 col %4 at (%5, %6 %7x%8)")
        .arg(int(it.kind))
        .arg(it.text)
        .arg(it.line)
        .arg(it.col)
        .arg(it.box.x(), 0, 'f', 2)
        .arg(it.box.y(), 0, 'f', 2)
        .arg(it.box.width(), 0, 'f', 2)
        .arg(it.box.height(), 0, 'f', 2);
}

// The pointers refer into score.items(page) and stay valid only while the score lives.
std::vector<const PrintItem*> itemsOf(const PrintedScore& score, int page, PrintItemKind kind)
{
    std::vector<const PrintItem*> out;
    for (const PrintItem& it : score.items(page))
        if (it.kind == kind)
            out.push_back(&it);
    return out;
}

// Runs once per layout, Lead and Full, as instantiated below.
class PrintGeometry : public ::testing::TestWithParam<PrintLayout> {};

void expectApartOnThePage(const PrintedScore& score, const char* name)
{
    const QRectF page(QPointF(0, 0), score.pageSize());
    for (int p = 0; p < score.pageCount(); ++p) {
        const auto& items = score.items(p);
        // Every page must hold at least one item. A failure returns from this helper only.
        ASSERT_FALSE(items.empty());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_TRUE(page.contains(items[i].box)) << name << ": " << describe(items[i]).toStdString();
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                // Boxes that merely touch, with an overlap of 0.01 or less in either direction, do
                // not count as overlapping.
                const QRectF both = items[i].box & items[j].box;
                if (both.width() > 0.01 && both.height() > 0.01)
                    ADD_FAILURE() << name << " page " << p + 1 << ": " << describe(items[i]).toStdString()
                                  << " overlaps " << describe(items[j]).toStdString();
            }
        }
    }
}

TEST_P(PrintGeometry, NoTwoItemsOverlapAndAllStayOnThePage)
{
    // Each song case is rebuilt and laid out with the layout under test.
    for (const SongCase& c : songCases()) {
        Song song;
        c.build(song);
        view::PrintOptions options;
        options.layout = GetParam();
        expectApartOnThePage(PrintedScore(song, options), c.name);
    }
}

TEST_P(PrintGeometry, SystemsJustifiedNumberedAndClosed)
{
    for (const SongCase& c : songCases()) {
        Song song;
        c.build(song);
        view::PrintOptions options;
        options.layout = GetParam();
        const PrintedScore score(song, options);
        // Justified systems must end at the content rectangle's right edge.
        const double margin = score.contentRect().right();
        int systems = 0, measures = 0;
        // Systems are counted first so that the loop below can tell which one is last, across
        // pages.
        for (int p = 0; p < score.pageCount(); ++p)
            systems += int(score.systems(p).size());
        int index = 0;
        for (int p = 0; p < score.pageCount(); ++p) {
            const auto barNumbers = itemsOf(score, p, PrintItemKind::BarNumber);
            const auto bars = itemsOf(score, p, PrintItemKind::BarLine);
            const auto thick = itemsOf(score, p, PrintItemKind::FinalBarThick);
            const auto thin = itemsOf(score, p, PrintItemKind::FinalBarThin);
            for (const view::PrintSystem& s : score.systems(p)) {
                SCOPED_TRACE(std::string(c.name) + " system " + std::to_string(index + 1));
                const bool last = ++index == systems;
                // Measure numbers run on from system to system. The total must equal the song's
                // measure count at the end.
                EXPECT_EQ(s.firstMeasure, measures + 1);
                measures += s.measures;
                // A 0.01 tolerance on the system's vertical span decides whether an item belongs
                // to it.
                auto inSystem = [&](const PrintItem* it) {
                    return it->box.top() >= s.y - 0.01 && it->box.bottom() <= s.y + s.height + 0.01;
                };
                // Every system but the last is justified, and any justified system reaches the
                // margin within half a point.
                if (!last)
                    EXPECT_TRUE(s.justified);
                if (s.justified)
                    EXPECT_NEAR(s.right, margin, kHalfPoint);
                // The bar number: the system's first measure, above its start; none on the first system.
                int numbers = 0;
                for (const PrintItem* it : barNumbers) {
                    if (!inSystem(it))
                        continue;
                    ++numbers;
                    EXPECT_EQ(it->text, QString::number(s.firstMeasure));
                    EXPECT_NEAR(it->box.left(), s.left, 1.0);
                }
                // index is already incremented, so 1 marks the first system of the score.
                EXPECT_EQ(numbers, index == 1 ? 0 : 1);
                // No bar line of its own at a system's start; the last bar line ends it.
                double rightmost = 0;
                for (const PrintItem* it : bars) {
                    if (!inSystem(it))
                        continue;
                    // More than 2 pixels right of the start: no bar line opens a system.
                    EXPECT_GT(it->box.left(), s.left + 2) << describe(*it).toStdString();
                    rightmost = std::max(rightmost, it->box.right());
                }
                int finals = 0;
                for (const PrintItem* it : thick) {
                    if (!inSystem(it))
                        continue;
                    ++finals;
                    EXPECT_NEAR(it->box.right(), s.right, 0.01);
                    // The thick stroke must be more than 2.5 times as wide as a plain bar line on
                    // the same page.
                    EXPECT_GT(it->box.width(), 2.5 * bars.front()->box.width());
                    // Its thin stroke just before it.
                    bool pair = false;
                    for (const PrintItem* t : thin)
                        pair |= t->line == it->line && t->box.right() < it->box.left()
                            && it->box.left() - t->box.right() < it->box.width();
                    EXPECT_TRUE(pair);
                }
                // A final bar appears in the last system and only there.
                EXPECT_EQ(finals > 0, last);
                if (!last)
                    EXPECT_NEAR(rightmost, s.right, 0.01);
            }
        }
        EXPECT_EQ(measures, test::measureCount(song)) << c.name;
    }
}

TEST_P(PrintGeometry, DotsFollowTheirNotesClosely)
{
    int dots = 0;
    for (const SongCase& c : songCases()) {
        if (std::string(c.name) == "random")
            continue;   // dots there may follow anything, a bar line too
        Song song;
        c.build(song);
        view::PrintOptions options;
        options.layout = GetParam();
        const PrintedScore score(song, options);
        for (int p = 0; p < score.pageCount(); ++p) {
            for (const PrintItem& dot : score.items(p)) {
                if (dot.kind != PrintItemKind::AugmentationDot)
                    continue;
                ++dots;
                // What it lengthens: the digit, dash or dot just before it on its line.
                const PrintItem* before = nullptr;
                // The item chosen is the one with the greatest column below the dot's column, on
                // the same line and page.
                for (const PrintItem& it : score.items(p))
                    if ((it.kind == PrintItemKind::Digit || it.kind == PrintItemKind::AugmentationDot
                         || it.kind == PrintItemKind::Dash)
                        && it.line == dot.line && it.col < dot.col && (!before || it.col > before->col))
                        before = &it;
                ASSERT_TRUE(before) << describe(dot).toStdString();
                // The width allowed is the digit's own width, or 10 pixels when a dash or an
                // earlier dot comes before.
                const double digitWidth = before->kind == PrintItemKind::Digit ? before->box.width() : 10;
                const double gap = dot.box.left() - before->box.right();
                EXPECT_GE(gap, 0) << c.name << ": " << describe(dot).toStdString();
                EXPECT_LT(gap, digitWidth) << c.name << ": " << describe(dot).toStdString();
                // On the digit's middle height.
                EXPECT_NEAR(dot.box.center().y(), before->box.center().y(), 1.0);
            }
        }
    }
    // This guards against passing vacuously when no case produces any dots.
    EXPECT_GT(dots, 0);
}

// A system with the page it stands on.
struct PlacedSystem {
    int page;
    view::PrintSystem sys;
};

// Systems in reading order: page by page, then as each page lists them. The index in this vector
// is the system number used by itemsAt.
std::vector<PlacedSystem> allSystems(const PrintedScore& score)
{
    std::vector<PlacedSystem> out;
    for (int p = 0; p < score.pageCount(); ++p)
        for (const view::PrintSystem& s : score.systems(p))
            out.push_back({p, s});
    return out;
}

// The items of one kind, line and column, each with the system that holds it.
std::vector<std::pair<const PrintItem*, std::size_t>> itemsAt(const PrintedScore& score, PrintItemKind kind,
                                                              int line, int col)
{
    std::vector<std::pair<const PrintItem*, std::size_t>> out;
    const auto systems = allSystems(score);
    // Items are assigned to systems by exact vertical containment. The pair's second value is the
    // index into allSystems.
    for (std::size_t k = 0; k < systems.size(); ++k)
        for (const PrintItem& it : score.items(systems[k].page))
            if (it.kind == kind && it.line == line && it.col == col && it.box.top() >= systems[k].sys.y
                && it.box.bottom() <= systems[k].sys.y + systems[k].sys.height)
                out.push_back({&it, k});
    return out;
}

TEST_P(PrintGeometry, TripletsAtAndAcrossSystemBreaks)
{
    // Eighth notes only; the note columns of the melody, per measure.
    Song song;
    song.initGequ();
    const int measures = 24;
    for (int m = 0; m < measures; ++m)
        test::typeInto(song, 1, m, "1_ 2_ 3_ 4_ 5_ 6_ 7_ 1'_");
    std::vector<std::vector<int>> notes(measures);
    for (int m = 0; m < measures; ++m)
        for (int c = test::measureStart(song, m) + 1; c < test::measureStart(song, m + 1); ++c)
            if (isRestOrNote(song.NoteGrid.note(1, c)))
                notes[std::size_t(m)].push_back(c);
    view::PrintOptions options;
    options.layout = GetParam();
    // A layout without triplets gives the system breaks, which the flags must not move.
    const auto plain = allSystems(PrintedScore(song, options));
    ASSERT_GE(plain.size(), 3u);
    // The last measures of the first two systems and the measures after them.
    ASSERT_GE(plain[1].sys.measures, 2);
    // The 0-based last measures of systems 1 and 2. For example, with 4 and 5 measures, end1 = 3
    // and end2 = 8, so a, b, c and d are measures 3, 4, 8 and 9.
    const int end1 = plain[0].sys.measures - 1, end2 = end1 + plain[1].sys.measures;
    const auto& a = notes[std::size_t(end1)];
    const auto& b = notes[std::size_t(end1 + 1)];
    const auto& c = notes[std::size_t(end2)];
    const auto& d = notes[std::size_t(end2 + 1)];
    // Groups: whole before the first break, cut by it (one note before, two after),
    // whole just after it; whole at the very end of the second system and at the
    // very start of the third.
    const struct {
        std::array<int, 3> cols;
        int cut;   // notes before the break; 0 for a whole group
    } groups[] = {{{a[4], a[5], a[6]}, 0}, {{a[7], b[0], b[1]}, 1}, {{b[2], b[3], b[4]}, 0},
                  {{c[5], c[6], c[7]}, 0}, {{d[0], d[1], d[2]}, 0}};
    // OR keeps each note's digit and adds the triplet flag.
    for (const auto& g : groups)
        for (int col : g.cols)
            song.NoteGrid.setNote(1, col, std::uint8_t(song.NoteGrid.note(1, col) | kTripletFlag));

    const PrintedScore score(song, options);
    const auto systems = allSystems(score);
    ASSERT_EQ(systems.size(), plain.size());
    for (std::size_t k = 0; k < systems.size(); ++k)
        ASSERT_EQ(systems[k].sys.firstCol, plain[k].sys.firstCol) << "the breaks moved";
    expectApartOnThePage(score, "triplets");

    // Returns the digit item and its system index. Each column must hold exactly one digit.
    auto digit = [&](int col) {
        const auto found = itemsAt(score, PrintItemKind::Digit, 1, col);
        EXPECT_EQ(found.size(), 1u) << col;
        return found.empty() ? std::pair<const PrintItem*, std::size_t>{nullptr, 0} : found.front();
    };
    int marks = 0;
    for (const auto& g : groups) {
        SCOPED_TRACE("group from column " + std::to_string(g.cols[0]));
        const auto first = digit(g.cols[0]), middle = digit(g.cols[1]), third = digit(g.cols[2]);
        ASSERT_TRUE(first.first && middle.first && third.first);
        // The 3 once, on the system of the middle note, above the arc.
        const auto mark = itemsAt(score, PrintItemKind::TripletMark, 1, g.cut == 1 ? g.cols[1] : g.cols[0]);
        ASSERT_EQ(mark.size(), 1u);
        ++marks;
        EXPECT_EQ(mark[0].second, middle.second);
        const auto arcs = itemsAt(score, PrintItemKind::TripletArc, 1, g.cols[0]);
        ASSERT_EQ(arcs.size(), 1u);
        const PrintItem& arc = *arcs[0].first;
        EXPECT_EQ(arcs[0].second, first.second);
        // The arc starts at the first digit's centre and stays above the middle digit.
        EXPECT_NEAR(arc.box.left(), first.first->box.center().x(), 2.0);
        EXPECT_LT(arc.box.bottom(), middle.first->box.top());
        if (g.cut == 0) {
            // For a whole group, the 3 sits above the arc and is centred on it. The arc's code 0
            // marks an arc that is closed at both ends.
            EXPECT_LT(mark[0].first->box.bottom(), arc.box.top() + 1);
            EXPECT_NEAR(mark[0].first->box.center().x(), arc.box.center().x(), 0.5);
            EXPECT_EQ(arc.code, 0);
            EXPECT_NEAR(arc.box.right(), third.first->box.center().x(), 2.0);
            continue;
        }
        // Cut: open towards the break on both systems, the 3 over the middle note.
        EXPECT_NEAR(mark[0].first->box.center().x(), middle.first->box.center().x(), 0.5);
        const view::PrintSystem& s1 = systems[first.second].sys;
        const view::PrintSystem& s2 = systems[third.second].sys;
        EXPECT_EQ(third.second, first.second + 1);
        // The first piece has code 1 and runs to the right end of its system.
        EXPECT_EQ(arc.code, 1);
        EXPECT_NEAR(arc.box.right(), s1.right, 2.0);
        const auto rest = itemsAt(score, PrintItemKind::TripletArc, 1, g.cols[1]);
        ASSERT_EQ(rest.size(), 1u);
        EXPECT_EQ(rest[0].second, third.second);
        // The second piece is recorded at the middle column with code 2. It runs from the next
        // system's left edge to the third digit, at the same height relative to its system: top −
        // s1.y + s2.y.
        EXPECT_EQ(rest[0].first->code, 2);
        EXPECT_NEAR(rest[0].first->box.left(), s2.left, 2.0);
        EXPECT_NEAR(rest[0].first->box.right(), third.first->box.center().x(), 2.0);
        EXPECT_NEAR(rest[0].first->box.top(), arc.box.top() - s1.y + s2.y, 0.01);
        EXPECT_LT(mark[0].first->box.bottom(), rest[0].first->box.top() + 1);
    }
    // Nothing more than the groups.
    int allMarks = 0;
    for (int p = 0; p < score.pageCount(); ++p)
        allMarks += int(itemsOf(score, p, PrintItemKind::TripletMark).size());
    // The total count of 3 marks over all pages equals the groups, so no stray mark appears.
    EXPECT_EQ(allMarks, marks);
}

// A percussion pattern goes on (a continuation line) until the next pattern
// name; after "停止" nothing goes on.
TEST(PrintContent, PercussionGoesOnOnlyWhileAPatternPlays)
{
    // The shared song cases plus one made to test stopping and restarting.
    std::vector<SongCase> cases = songCases();
    cases.push_back({"stop and start", [](Song& song) {
                         song.initGequ();
                         song.line(2).shuxing = kind::percussion();
                         for (int m = 0; m < 16; ++m)
                             test::typeInto(song, 1, m, "1 2 3 4");
                         std::vector<int> beats;
                         for (int c = 0; c < song.GequInfo.EndCOL; ++c)
                             if (song.NoteGrid.note(2, c) == 1)
                                 beats.push_back(c);
                         ASSERT_EQ(beats.size(), 64u);
                         // A pattern, a stop on a later beat, a pattern again, a stop, a last pattern.
                         const int patterns[][2] = {{0, 2}, {13, 1}, {25, 3}, {37, 1}, {53, 4}};
                         for (const auto& [beat, pattern] : patterns)
                             song.NoteGrid.setAttr(2, beats[std::size_t(beat)], std::uint8_t(pattern));
                     }});
    for (const SongCase& c : cases) {
        Song song;
        c.build(song);
        view::PrintOptions options;
        // Full layout only, since the lead sheet shows no pattern names or continuations.
        options.layout = PrintLayout::Full;
        const PrintedScore score(song, options);
        const auto systems = allSystems(score);
        // Pattern names and continuation lines in reading order, per line.
        struct Placed {
            std::size_t system;
            double x;
            const PrintItem* it;
        };
        std::map<int, std::vector<Placed>> byLine;
        // Pattern names and continuations are collected per line, each matched to the system whose
        // span holds it.
        for (std::size_t k = 0; k < systems.size(); ++k)
            for (const PrintItem& it : score.items(systems[k].page))
                if ((it.kind == PrintItemKind::PatternName || it.kind == PrintItemKind::Continuation)
                    && it.box.top() >= systems[k].sys.y && it.box.bottom() <= systems[k].sys.y + systems[k].sys.height)
                    byLine[it.line].push_back({k, it.box.left(), &it});
        int goingOn = 0, stops = 0;
        for (auto& [line, placed] : byLine) {
            std::sort(placed.begin(), placed.end(),
                      [](const Placed& a, const Placed& b) { return std::tie(a.system, a.x) < std::tie(b.system, b.x); });
            const PrintItem* named = nullptr;
            // Each name replaces the current one. A continuation needs a name before it, and that
            // name must not be the stop.
            for (const Placed& p : placed) {
                if (p.it->kind == PrintItemKind::PatternName) {
                    named = p.it;
                    stops += p.it->text == QStringLiteral("停止");
                    continue;
                }
                ++goingOn;
                ASSERT_TRUE(named) << c.name << ": " << describe(*p.it).toStdString();
                EXPECT_NE(named->text, QStringLiteral("停止"))
                    << c.name << ": " << describe(*p.it).toStdString() << " after " << describe(*named).toStdString();
            }
        }
        // Only these two cases are known to hold both; the example files may have neither.
        if (std::string(c.name) == "stress" || std::string(c.name) == "stop and start") {
            EXPECT_GT(goingOn, 0) << c.name;
            EXPECT_GT(stops, 0) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PrintGeometry, ::testing::Values(PrintLayout::Lead, PrintLayout::Full),
                         [](const auto& info) { return info.param == PrintLayout::Lead ? "Lead" : "Full"; });

// The lines and kinds of items that a score shows.
struct Shown {
    std::set<int> lines;
    std::set<PrintItemKind> kinds;
    std::vector<QString> firstNames;   // line names of the first system, top to bottom
    QSet<QString> texts;
};

// Items with a negative line belong to no line and are left out of lines. firstNames keeps item
// order; the full-score test expects it to run top to bottom.
Shown shownBy(const PrintedScore& score)
{
    Shown s;
    for (int p = 0; p < score.pageCount(); ++p)
        for (const PrintItem& it : score.items(p)) {
            if (it.line >= 0)
                s.lines.insert(it.line);
            s.kinds.insert(it.kind);
            if (!it.text.isEmpty())
                s.texts.insert(it.text);
            if (p == 0 && it.kind == PrintItemKind::LineName
                && it.box.bottom() <= score.systems(0)[0].y + score.systems(0)[0].height)
                s.firstNames.push_back(it.text);
        }
    return s;
}

TEST(PrintContent, LeadSheetHoldsMelodyChordsAndLyricsOnly)
{
    Song song;
    buildStressSong(song, 12);
    view::PrintOptions options;
    options.layout = PrintLayout::Lead;
    const PrintedScore score(song, options);
    EXPECT_EQ(score.lines(), (std::vector<int>{0, 1, 2, 3}));
    const Shown s = shownBy(score);
    EXPECT_EQ(s.lines, (std::set<int>{0, 1, 2, 3}));
    for (PrintItemKind k : {PrintItemKind::PatternName, PrintItemKind::Continuation, PrintItemKind::LineName,
                            PrintItemKind::Bracket})
        EXPECT_FALSE(s.kinds.count(k)) << int(k);
    for (PrintItemKind k : {PrintItemKind::ChordName, PrintItemKind::Digit, PrintItemKind::Lyric,
                            PrintItemKind::VerseNumber, PrintItemKind::Tie, PrintItemKind::TripletMark,
                            PrintItemKind::Sign, PrintItemKind::Mark, PrintItemKind::OctaveDot})
        EXPECT_TRUE(s.kinds.count(k)) << int(k);
    EXPECT_TRUE(s.texts.contains(QStringLiteral("1.")));
    EXPECT_TRUE(s.texts.contains(QStringLiteral("2.")));
    // The verse numbers "1." and "2." and a chord name spelled from one of the stress song's chord
    // codes.
    EXPECT_TRUE(s.texts.contains(QStringLiteral("#Fm")));

    // A chord name where a chord starts, never for a beat that only goes on.
    Song plain;
    plain.initGequ();
    test::typeInto(plain, 1, 0, "1 2 3 4");
    // Only column 1, the first beat, gets chord 96. The other beats keep 1, so only one chord name
    // may appear.
    for (int c = 0; c < plain.GequInfo.EndCOL; ++c)
        if (plain.NoteGrid.note(0, c) == 1 && c == 1)
            plain.NoteGrid.setNote(0, c, 96);
    const PrintedScore one(plain, options);
    EXPECT_EQ(itemsOf(one, 0, PrintItemKind::ChordName).size(), 1u);
    // A song with a melody defaults to the lead sheet.
    EXPECT_EQ(view::defaultPrintLayout(plain), PrintLayout::Lead);
}

TEST(PrintContent, FullScoreHoldsEveryLineInUseOnceInOrder)
{
    Song song;
    buildStressSong(song, 12);
    song.line(6).shuxing = kind::melody();   // a line with rests only: not in use
    song.line(6).name = QStringLiteral("空");
    view::PrintOptions options;
    options.layout = PrintLayout::Full;
    const PrintedScore score(song, options);
    EXPECT_EQ(score.lines(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const Shown s = shownBy(score);
    EXPECT_EQ(s.lines, (std::set<int>{0, 1, 2, 3, 4, 5}));
    // The first two names are not set by buildStressSong, so they come from the initialized song.
    EXPECT_EQ(s.firstNames, (std::vector<QString>{QStringLiteral("和声部"), QStringLiteral("主旋律"),
                                                  QStringLiteral("第一段"), QStringLiteral("第二段"),
                                                  QStringLiteral("低声部"), QStringLiteral("鼓")}));
    for (PrintItemKind k : {PrintItemKind::PatternName, PrintItemKind::Continuation, PrintItemKind::Bracket})
        EXPECT_TRUE(s.kinds.count(k)) << int(k);
    // Every system names each line once, the later ones by their short names.
    for (int p = 0; p < score.pageCount(); ++p)
        for (const view::PrintSystem& sys : score.systems(p)) {
            std::map<int, int> names;
            for (const PrintItem* it : itemsOf(score, p, PrintItemKind::LineName))
                if (it->box.top() >= sys.y && it->box.bottom() <= sys.y + sys.height)
                    ++names[it->line];
            // All six lines are named in every system, each exactly once.
            EXPECT_EQ(names.size(), 6u);
            for (const auto& [line, n] : names)
                EXPECT_EQ(n, 1) << line;
        }
    // Percussion: pattern names, no beat dots; the chord line has no continuation dots either.
    EXPECT_FALSE(s.texts.contains(QStringLiteral(".")));

    // A song with no melody line prints as a full score by default.
    Song drums;
    drums.initGequ();
    drums.line(1).shuxing = kind::percussion();
    EXPECT_EQ(view::defaultPrintLayout(drums), PrintLayout::Full);
}

TEST(PrintContent, LayoutNamesParse)
{
    const struct {
        const char* text;
        std::optional<PrintLayout> layout;
    } cases[] = {{"lead", PrintLayout::Lead}, {"FULL", PrintLayout::Full}, {"歌谱", PrintLayout::Lead},
                 {"总谱", PrintLayout::Full}, {"score", std::nullopt}, {"", std::nullopt}};
    // Matching ignores case ("FULL") and accepts the Chinese names. Unknown and empty text give
    // nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(view::parsePrintLayout(QString::fromUtf8(c.text)), c.layout) << c.text;
}

} // namespace
} // namespace jy
