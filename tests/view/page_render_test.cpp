/*
 * Renders score pages into images through the page_probe helpers and checks pixel geometry: the
 * bar line, underline ladders, octave dots, ties, triplets, lyrics, pattern labels, scrolling,
 * high-DPI painting and the glyph pictures. The metrics are in units of which 15 make one pixel,
 * so the helpers below divide by 15 and round with nearestPx (halves to even) to predict where
 * each stroke lands. Many tests render the same song twice, with and without a feature, and
 * compare the sets of dark pixels with gained. The result is that exactly the pixels the feature
 * adds are checked and nothing else may change.
 */
#include "model/note_codes.h"
#include "page_probe.h"
#include "support/song_builder.h"
#include "view/glyphs.h"
#include "view/score_draw.h"
#include "view/score_font.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPixmap>
#include <gtest/gtest.h>
#include <thread>

namespace jy {
namespace {

using test::dark;
using test::darkIn;
using test::nearestPx;

const view::ScoreMetrics& M() { return view::scoreMetrics(); }
// Column width in pixels: ColWid 180 / 15 = 12, which the font test asserts.
int cw() { return M().ColWid / 15; }
// Top of row r's digit cell, in pixels.
int digitTop(int r) { return M().TopMargin + nearestPx((r * M().HangGao + M().ZiGao / 2.0) / 15); }
// Row r's digit-cell top in units, without TopMargin. digitTop rounds after dividing by 15, while
// this rounds in units so that rung offsets can be added before the final division.
int A(int r) { return nearestPx(r * M().HangGao + M().ZiGao / 2.0); }
// Pixel y of rung k of the underline ladder of row r.
int ladderY(int r, int k) { return M().TopMargin + nearestPx((A(r) + M().ZiGao + k * M().strokeStep()) / 15.0); }
// Rung k above row r's digit. Adding 15 units before the integer division puts it one pixel lower
// than a plain truncation, and for k = 0 it lands one pixel below digitTop, as asserted at the end
// of the octave test.
int aboveY(int r, int k) { return M().TopMargin + (A(r) + k * M().strokeStep() + 15) / 15; }

// Each test starts from a song freshly set up by initGequ.
class PageRender : public ::testing::Test {
protected:
    void SetUp() override { song.initGequ(); }
    void set(int line, int col, int note, int attr = 0)
    {
        // Note and attribute are narrowed to uint8_t, so only their low 8 bits reach the grid.
        song.NoteGrid.setCell(line, col, std::uint8_t(note), std::uint8_t(attr));
    }
    Song song;
};

// checkScoreFont yields nullopt for an acceptable face. A digit's advance must be half the pixel
// size, so two digits fill one em.
TEST(ScoreFont, IsAnExpectedFaceWithHalfEmDigits)
{
    EXPECT_EQ(view::checkScoreFont(), std::nullopt);
    const QFont font = view::scoreFontAt(view::kScorePixelSize);
    EXPECT_EQ(QFontMetrics(font).horizontalAdvance(QLatin1Char('2')) * 2, QFontInfo(font).pixelSize());
    // A full-width character at half size is one column wide: lyrics stand under their notes.
    EXPECT_EQ(QFontMetrics(view::scoreFontAt(view::kLyricsPixelSize)).horizontalAdvance(QStringLiteral("你")), cw());
    // The 180 units behind cw() = 12 pixels.
    EXPECT_EQ(M().ColWid, 180);

    // A face with wide digits is reported.
    QFont wide(QStringLiteral("DejaVu Serif"));
    // Pixel size 24 for the probe. The reported problem must name the family, checked through
    // "DejaVu".
    wide.setPixelSize(24);
    const auto problem = view::scoreFontProblem(wide);
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->contains(QStringLiteral("DejaVu")));
}

TEST(ScoreMetrics, StrokeStepIsWholePixels)
{
    // Each pair is a ZiGao and the strokeStep it must yield. The ZiGao is streamed on failure to
    // tell the cases apart.
    for (const auto& [zigao, step] : std::vector<std::pair<int, int>>{{360, 45}, {375, 45}, {390, 46}, {300, 45}, {240, 30}, {420, 60}}) {
        view::ScoreMetrics m;
        m.ZiGao = zigao;
        EXPECT_EQ(m.strokeStep(), step) << zigao;
    }
}

TEST_F(PageRender, NewSongShowsTheBarLineAndTheChordRowBarOnly)
{
    // The rendering is full HD, so anything drawn anywhere outside the two rectangles is caught.
    const QImage page = test::renderPage(song, 0, 0, 1920, 1080);
    const QRect bar(0, digitTop(1), cw(), 2 * M().ZiGao / 15);
    const QRect chordBar(0, M().TopMargin, cw(), 20);
    // The tolerance of 4 pixels allows for antialiased ends of the bar.
    EXPECT_GT(darkIn(page, bar), 2 * M().ZiGao / 15 - 4);   // a bar through two digit heights
    EXPECT_GT(test::inkIn(page, chordBar), 4);   // a thin text stroke
    int elsewhere = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (!bar.contains(x, y) && !chordBar.contains(x, y))
                elsewhere += qGray(page.pixel(x, y)) < 250;
    // The threshold of 250 is stricter than inkIn's 230. The red fill from renderPage has qGray
    // 87, so any area the renderer failed to clear also counts here.
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(PageRender, UnderlinesJoinAcrossColumnsAndStepDown)
{
    set(1, 3, kDegree1 + 2, 1);   // two eighths side by side
    set(1, 4, kDegree1 + 3, 1);
    set(1, 6, kDegree1 + 4, 2);   // a sixteenth
    // Attribute 1 gives one rung and 2 gives two. Rendering again with attribute 0 leaves only the
    // underlines in the difference.
    const QImage lined = test::renderPage(song, 0);
    set(1, 3, kDegree1 + 2, 0);
    set(1, 4, kDegree1 + 3, 0);
    set(1, 6, kDegree1 + 4, 0);
    const QImage plain = test::renderPage(song, 0);

    QSet<QPair<int, int>> expected;
    // Columns 3 and 4 share one rung, 24 unbroken pixels from x = 36 to 59, with no gap at the
    // column seam.
    for (int x = 3 * cw(); x < 5 * cw(); ++x)
        expected.insert({x, ladderY(1, 0)});
    for (int k = 0; k < 2; ++k)
        for (int x = 6 * cw(); x < 7 * cw(); ++x)
            expected.insert({x, ladderY(1, k)});
    EXPECT_EQ(test::gained(lined, plain), expected);
    // The rungs are strokeStep/15 pixels apart.
    EXPECT_EQ(ladderY(1, 1) - ladderY(1, 0), M().strokeStep() / 15);
}

TEST_F(PageRender, OctaveDotsContinueTheLadderBelowAndRiseAbove)
{
    // Each case pairs an attribute with a plain one that differs only in the dot count in bits 4
    // to 5. For example, 8 << 4 | 1 keeps the 0x80 bit and the eighth.
    struct Case {
        int attr;          // with dots
        int plainAttr;     // same value, no dots
        std::vector<int> ys;
    };
    // An eighth already uses rung 0, so its dots continue on rungs 1 and 2. A quarter has no rung,
    // so its dot takes rung 0.
    const std::vector<Case> cases = {
        {0x80 | (2 << 4) | 1, 8 << 4 | 1, {ladderY(1, 1), ladderY(1, 2)}},   // two octaves down, an eighth
        {0x80 | (1 << 4), 8 << 4, {ladderY(1, 0)}},                          // one down, a quarter
        {2 << 4, 0, {aboveY(1, -1), aboveY(1, 0)}},                           // two octaves up
    };
    const int v = 5;
    for (const Case& c : cases) {
        set(1, v, kDegree1 + 4, c.attr);
        const QImage dotted = test::renderPage(song, 0);
        set(1, v, kDegree1 + 4, c.plainAttr);
        const QImage plain = test::renderPage(song, 0);
        QSet<QPair<int, int>> expected;
        // Dots span the middle fifth of the column. For v = 5: x1 = nearestPx((900 + 72) / 15) =
        // 65 and x2 = nearestPx(67.2) = 67, giving pixels 65 and 66.
        const int x1 = nearestPx((v * M().ColWid + 2.0 * M().ColWid / 5) / 15);
        const int x2 = nearestPx((v * M().ColWid + 3.0 * M().ColWid / 5) / 15);
        for (int y : c.ys)
            for (int x = x1; x < x2; ++x)
                expected.insert({x, y});
        EXPECT_EQ(test::gained(dotted, plain), expected) << "attr " << c.attr;
    }
    EXPECT_EQ(aboveY(1, 0), digitTop(1) + 1);
}

TEST_F(PageRender, TiesEnterFromUpToFifteenColumnsLeft)
{
    set(1, 20, (kDegree1 + 2) | kTieFlag);
    set(1, 50, kDegree1 + 2);
    // A 12-pixel band starting 4 pixels above the top of row 1, where tie arcs are drawn.
    const QRect arcBand(0, M().TopMargin + M().HangGao / 15 - 4, 480, 12);
    // First note 10 columns left of the page: the arc's right part shows.
    const QImage entering = test::renderPage(song, 30);
    EXPECT_GT(darkIn(entering, arcBand), 40);
    // The arc's top (10 pixels above the base line) is at the middle of the two notes.
    const int yb = M().TopMargin + M().HangGao / 15 + 6;
    // At firstCol 30 the tied notes sit at x = -120 and x = 240. The centres of the two notes are
    // 6 pixels further right, and their midpoint is -120 + 180 + 6 = 66. Either of two pixels is
    // accepted for rounding.
    const int xc = nearestPx(-10 * M().ColWid / 15.0 + 6 * 30 + 6);
    EXPECT_TRUE(dark(entering, xc, yb - 10) || dark(entering, xc + 1, yb - 10));
    // 16 columns left: not drawn.
    EXPECT_EQ(darkIn(test::renderPage(song, 36), arcBand), 0);
    // On the page: the arc is there too.
    EXPECT_GT(darkIn(test::renderPage(song, 18), arcBand), 40);
}

TEST_F(PageRender, TripletMarkAndArcOverTheGroup)
{
    set(1, 2, (kDegree1 + 0) | kTripletFlag, 1);
    set(1, 3, (kDegree1 + 1) | kTripletFlag, 1);
    set(1, 4, (kDegree1 + 2) | kTripletFlag, 1);
    const QImage page = test::renderPage(song, 0);
    // Midpoint of columns 2 and 4 in units, (6 × 180) / 2 = 540, plus 75, then divided by 15: 615
    // / 15 = 41.
    const int mx = nearestPx(((2 + 4) * M().ColWid / 2.0 + 75) / 15);
    const int my = nearestPx((M().HangGao + 60) / 15.0);
    EXPECT_GT(darkIn(page, QRect(mx, my, 5, 5)), 3);
    // The arc from the first note to the third, 10 pixels high above its base line.
    const int yb = M().TopMargin + M().HangGao / 15 + 6;
    // The arc spans the three columns, 36 pixels, in a 6-pixel strip from 10 pixels above the base
    // line. The threshold of 14 needs more than a few stray pixels.
    EXPECT_GT(darkIn(page, QRect(2 * cw(), yb - 10, 3 * cw(), 6)), 14);
}

TEST_F(PageRender, TripletWithoutThirdNoteDrawsNoArcAndEnds)
{
    // A lone flagged note at the song's end: nextYin runs out.
    set(1, 9990, (kDegree1 + 1) | kTripletFlag, 1);
    // The test needs rendering to end at the song's last columns; the band must hold no arc.
    const QImage page = test::renderPage(song, 9980);
    EXPECT_EQ(darkIn(page, QRect(0, M().TopMargin + M().HangGao / 15, 480, 12)), 0);
}

TEST_F(PageRender, FlagsOnAnEmptyCodeDrawNoDigit)
{
    const QImage plain = test::renderPage(song, 0);
    set(1, 4, kTieFlag);
    set(1, 6, kTripletFlag);
    // gained being empty means the page gains no dark pixel.
    EXPECT_TRUE(test::gained(test::renderPage(song, 0), plain).isEmpty());
}

TEST_F(PageRender, VerticalScrollShowsLinesUpToTwenty)
{
    // Every line from 2 on becomes a melody line with a digit in column 2.
    for (int l = 2; l < kLineCount; ++l) {
        song.line(l).shuxing = kind::melody();
        set(l, 2, kDegree1 + 4);
    }
    // A vertical scroll of 16 with an 800-pixel page leaves far more room than rows 2 to 4 need.
    const QImage page = test::renderPage(song, 0, 16, 480, 800);
    auto rowInk = [&](int r) { return darkIn(page, QRect(2 * cw(), digitTop(r), cw(), M().ZiGao / 15)); };
    for (int r = 2; r <= 4; ++r)
        EXPECT_GT(rowInk(r), 5) << "row " << r;
    // Below row 4's bar line (which reaches a little into row 5's band) nothing is drawn.
    const int end4 = digitTop(4) + 2 * M().ZiGao / 15 + 1;
    EXPECT_EQ(test::inkIn(page, QRect(0, end4, 480, 800 - end4)), 0);
}

TEST_F(PageRender, LyricsCharacterStandsUnderItsColumn)
{
    song.line(2).shuxing = kind::lyrics();
    // Row 2's digit top, the same value as digitTop(2).
    const int y = M().TopMargin + nearestPx((2 * M().HangGao + M().ZiGao / 2.0) / 15);
    struct Case {
        int k;   // 1-based position in the lyrics
        int F;
    };
    for (const Case c : {Case{1, 0}, Case{5, 0}, Case{12, 3}, Case{30, 29}}) {
        // The padding is the ideographic space U+3000, which must draw nothing; only the one
        // character at position k is visible.
        QString geci(40, QChar(0x3000));
        geci[c.k - 1] = QChar(u'唱');
        song.line(2).geci = geci;
        const QImage page = test::renderPage(song, c.F);
        const QRect band(0, y, 480, 14);
        // The page column of the character. For k = 12 and F = 3 this is v = 8, so the cell spans
        // x = 96 to 107.
        const int v = c.k - 1 - c.F;
        const QRect cell(v * cw(), y, cw(), 14);
        EXPECT_GT(darkIn(page, cell), 10) << c.k << " " << c.F;
        // Equal counts over the whole band and the cell mean the character shows nowhere else in
        // the row.
        EXPECT_EQ(darkIn(page, band), darkIn(page, cell)) << c.k << " " << c.F;
    }
    // Lyrics shorter than F: nothing.
    song.line(2).geci = QStringLiteral("你好");
    // Two characters with the page starting at column 5 leave nothing to show.
    EXPECT_EQ(darkIn(test::renderPage(song, 5), QRect(0, y, 480, 14)), 0);
}

TEST_F(PageRender, PatternNameDrawnFullWidth)
{
    // fullWidth maps ASCII letters, digits, spaces and the tilde to their full-width forms.
    EXPECT_EQ(view::detail::fullWidth(QStringLiteral("节奏1 A~")), QStringLiteral("节奏１　Ａ～"));
    set(0, 0, 0, 3);   // pattern 3, "节奏1"
    const QImage page = test::renderPage(song, 0);
    const QRect band(0, M().TopMargin + 15, 80, 20);
    auto drawn = [&](const QString& text) {
        QImage image(page.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const QFont font = view::scoreFontAt(view::kLabelPixelSize);
        painter.setFont(font);
        // The baseline sits at the band top plus the ascent, as the page's label is expected to
        // sit, so a pixel-exact comparison is possible.
        painter.drawText(QPoint(0, M().TopMargin + 15 + QFontMetrics(font).ascent()), text);
        painter.end();
        return image.copy(band);
    };
    EXPECT_EQ(page.copy(band), drawn(QStringLiteral("节奏１")));
    // This shows the comparison actually tells the full-width label from the ASCII one.
    EXPECT_NE(page.copy(band), drawn(QStringLiteral("节奏1")));
}

TEST_F(PageRender, DrawsWhileAPlayThreadEditsTheSong)
{
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        int i = 0;
        // The atomic stop flag lets the loop see the main thread's request to end.
        while (!stop) {
            std::scoped_lock lock(song.mutex);
            song.NoteGrid.setCell(1, 1 + i % 40, std::uint8_t(kDegree1 + i % 7) | kTieFlag, std::uint8_t(i % 3));
            song.line(2).geci = QString(i % 50, QChar(u'啊'));
            ++i;
        }
    });
    song.line(2).shuxing = kind::lyrics();
    for (int i = 0; i < 20; ++i)
        test::renderPage(song, i % 3);
    stop = true;
    editor.join();
}

TEST_F(PageRender, HighDpiPixmapKeepsTheLogicalGeometry)
{
    QPixmap pixmap(480 * 2, 200 * 2);
    // A device pixel ratio of 2: the PageSpec stays in logical units (480 × 15), while the image
    // has twice the pixels each way.
    pixmap.setDevicePixelRatio(2);
    {
        QPainter painter(&pixmap);
        view::drawScorePage(painter, song, M(), view::PageSpec{0, 0, 480 * 15, 200 * 15});
    }
    const QImage image = pixmap.toImage();
    // The bar line stands in column 0 of row 1, twice as many device pixels.
    EXPECT_GT(darkIn(image, QRect(0, 2 * digitTop(1), 2 * cw(), 4 * M().ZiGao / 15)), 2 * 2 * M().ZiGao / 15 - 8);
    EXPECT_EQ(darkIn(image, QRect(2 * cw(), 2 * digitTop(1), 100, 100)), 0);
}

TEST(Glyphs, EveryPictureDrawsInsideItsRectangle)
{
    // Every code from kSharp through kMarkOctave, plus the three view-only glyphs.
    std::vector<int> codes;
    for (int c = kSharp; c <= kMarkOctave; ++c)
        codes.push_back(c);
    codes.insert(codes.end(), {view::kGlyphTriplet, view::kGlyphEraser, view::kGlyphSlur});
    for (int code : codes) {
        QImage image(60, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        const QRect inner(18, 20, 24, 48);
        view::drawGlyph(painter, code, inner);
        painter.end();
        // The one-pixel margin lets antialiasing touch the rectangle's edge.
        const int inside = darkIn(image, inner.adjusted(-1, -1, 1, 1));
        EXPECT_GT(inside, 4) << code;
        // A whole-image count equal to the inside count proves nothing is drawn outside the
        // rectangle.
        EXPECT_EQ(darkIn(image, image.rect()), inside) << code;
        EXPECT_FALSE(view::glyphIcon(code).isNull()) << code;
    }
    EXPECT_FALSE(view::hasGlyph(kDegree1));
}

} // namespace
} // namespace jy
