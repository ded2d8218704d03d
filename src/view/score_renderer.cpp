/*
 * Draws one page of the score: rows of chord names, melody digits with underlines, dots, ties and
 * triplets, percussion names and lyrics. Metrics are measured once from the score font and kept in
 * twips (15 per logical pixel), so most geometry is divided by 15 and rounded with nearest.
 * drawScorePage works out which lines the page shows, copySong takes those columns under the
 * song's lock in one pass, and a RowPainter then draws the chord row at the top and each shown
 * line in its row band without the lock. LineCopy answers note, attribute and next-note queries
 * from that copy, including the two notes just past its right edge, so ties and triplets can reach
 * off the page.
 */
#include "view/score_renderer.h"

#include "accomp/banzou_tables.h"
#include "accomp/chord_code.h"
#include "model/note_codes.h"
#include "view/glyphs.h"
#include "view/score_draw.h"
#include "view/score_font.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace jy::view {

using namespace detail;

// Rounds the step down to whole pixels: ZiGao 360 gives c = 54, 54 % 15 = 9, so the step is 45
// twips, 3 pixels.
int ScoreMetrics::strokeStep() const
{
    const double c = ZiGao * 0.15;
    return nearest(c - nearest(c) % 15);
}

const QFont& scoreFont()
{
    static const QFont font = scoreFontAt(kScorePixelSize);
    return font;
}

const ScoreMetrics& scoreMetrics()
{
    static const ScoreMetrics metrics = [] {
        checkScoreFont();
        const QFontMetricsF fm(scoreFont());
        ScoreMetrics m;
        // Font measures are in pixels; times 15 they become twips, e.g. height 24 gives 360.
        m.ZiGao = nearest(fm.height() * 15);
        // At least 15 twips keeps every column at least one pixel wide; a 12-pixel "2" gives 180.
        m.ColWid = std::max(15, nearest(fm.horizontalAdvance(QLatin1Char('2')) * 15));
        return m;
    }();
    return metrics;
}

namespace detail {

int nearest(double x)
{
    // std::nearbyint follows the current rounding mode; in the default mode 2.5 gives 2 and 3.5
    // gives 4.
    return static_cast<int>(std::nearbyint(x));
}

// A column outside the copy reads as 0, which the row painters treat as an empty cell.
std::uint8_t LineCopy::noteAt(int col) const
{
    const int i = col - lo;
    return i >= 0 && i < int(note.size()) ? note[std::size_t(i)] : 0;
}

std::uint8_t LineCopy::attrAt(int col) const
{
    const int i = col - lo;
    return i >= 0 && i < int(attr.size()) ? attr[std::size_t(i)] : 0;
}

// Inside the copy the precomputed table answers; just past it only the copied `after` column is
// known, whose successor is afterAfter; anything else is -1.
int LineCopy::nextYin(int col) const
{
    const int i = col - lo;
    if (i >= 0 && i < int(next.size()))
        return next[std::size_t(i)];
    if (col >= 0 && col == after)
        return afterAfter;
    return -1;
}

SongCopy copySong(const Song& song, int from, int to, std::uint32_t which)
{
    // `to` is clamped to at least `from`, so at least one column is always copied for a selected
    // line.
    from = std::clamp(from, 0, kMaxCol);
    to = std::clamp(to, from, kMaxCol);
    const auto n = std::size_t(to - from + 1);
    SongCopy copy;
    {
    std::scoped_lock lock(song.mutex);
    copy.header = song.GequInfo;
    for (int l = 0; l < kLineCount; ++l) {
        LineCopy& c = copy.lines[std::size_t(l)];
        const track& t = song.line(l);
        c.kind = t.shuxing;
        c.geci = t.geci;
        // Kind and lyrics are taken for every line, so rowKindOf and lyricsRow work for all; notes
        // and attributes only for selected lines with a kind, leaving the others empty.
        if (!(which & (1u << l)) || c.kind.isEmpty())
            continue;
        c.lo = from;
        const std::uint8_t* notes = song.NoteGrid.layer(0, l) + from;
        const std::uint8_t* attrs = song.NoteGrid.layer(1, l) + from;
        c.note.assign(notes, notes + n);
        c.attr.assign(attrs, attrs + n);
        // The next note past the copied range, and the one after it, let a tie or triplet that
        // starts on the page end beyond it.
        c.after = t.nextYin(to);
        c.afterAfter = c.after >= 0 ? t.nextYin(c.after) : -1;
    }
    }
    // Built after the lock is released, right to left: each column gets the nearest rest or note
    // strictly after it. With lo = 10, notes at 10 and 13, five columns and after = 20, next is
    // {13, 13, 13, 20, 20}.
    for (LineCopy& c : copy.lines) {
        c.next.resize(c.note.size());
        int following = c.after;
        for (std::size_t i = c.note.size(); i-- > 0;) {
            c.next[i] = following;
            if (isRestOrNote(c.note[i]))
                following = c.lo + int(i);
        }
    }
    return copy;
}

// Outside the chord row, any non-empty kind other than percussion or lyrics, including the chord
// kind, is drawn as melody.
RowKind rowKindOf(const SongCopy& copy, int line, bool chordRow)
{
    if (line < 0 || line >= kLineCount)
        return RowKind::None;
    const QString& k = copy.lines[std::size_t(line)].kind;
    if (k.isEmpty())
        return RowKind::None;
    if (chordRow)
        return k == kind::chord() ? RowKind::Chord : RowKind::None;
    if (k == kind::percussion())
        return RowKind::Percussion;
    if (k == kind::lyrics())
        return RowKind::Lyrics;
    return RowKind::Melody;
}

QString GetHexianText(std::uint8_t code)
{
    if (code == kBarLine)
        return QStringLiteral("|");
    if (code == chord::kContinue)
        return QStringLiteral(".");
    return getHexianName(code);
}

// '!'..'~' shift by the same offset into U+FF01..U+FF5E ('A', 0x41, becomes U+FF21); a space
// becomes the ideographic space U+3000; other characters pass unchanged.
QString fullWidth(const QString& text)
{
    QString out = text;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u == u' ')
            ch = QChar(0x3000);
        else if (u >= 0x21 && u <= 0x7E)
            ch = QChar(char16_t(u - 0x21 + 0xFF01));
    }
    return out;
}

RowPainter::RowPainter(QPainter& painter, const ScoreMetrics& metrics)
    : p_(painter)
    , m_(metrics)
    , s_(metrics.strokeStep())
    , digitFont_(scoreFontAt(kScorePixelSize))
    , labelFont_(scoreFontAt(kLabelPixelSize))
    , lyricsFont_(scoreFontAt(kLyricsPixelSize))
    , digitAscent_(QFontMetrics(digitFont_).ascent())
    , lyricsAscent_(QFontMetrics(lyricsFont_).ascent())
{
    digitRaw_ = QRawFont::fromFont(digitFont_);
    lyricsRaw_ = QRawFont::fromFont(lyricsFont_);
    // digitGlyphs_[i] holds the glyph of digit i; any digit the font does not return keeps glyph
    // 0.
    const QList<quint32> glyphs = digitRaw_.glyphIndexesForString(QStringLiteral("01234567"));
    for (int i = 0; i < 8 && i < glyphs.size(); ++i)
        digitGlyphs_[std::size_t(i)] = glyphs[i];
}

void RowPainter::label(int x, int y, const QString& s)
{
    // Each distinct string is laid out once per RowPainter, with the painter transform in force at
    // its first use.
    auto it = labels_.find(s);
    if (it == labels_.end()) {
        QStaticText t(s);
        t.setTextFormat(Qt::PlainText);
        t.prepare(p_.transform(), labelFont_);
        it = labels_.insert(s, t);
    }
    // QStaticText places the top of its line at y, as the text cell's top.
    p_.drawStaticText(QPoint(x, y), *it);
}

void RowPainter::drawRow(const LineCopy& line, RowKind kind, int F, int lastV, int tieStart, int rowTop)
{
    switch (kind) {
    case RowKind::Chord: labelRow(line, true, F, lastV, rowTop); break;
    case RowKind::Percussion: labelRow(line, false, F, lastV, rowTop); break;
    case RowKind::Melody: melodyRow(line, F, lastV, tieStart, rowTop); break;
    case RowKind::Lyrics: lyricsRow(line, F, lastV, rowTop); break;
    case RowKind::None: break;
    }
}

void RowPainter::labelRow(const LineCopy& line, bool chord, int F, int lastV, int rowTop)
{
    const BanzouTables& tables = banzouTables();
    p_.setFont(labelFont_);
    // y in pixels: the row's twips over 15 plus the margin, so the chord row at rowTop 0 sits at y
    // = 10.
    const int y = m_.TopMargin + nearest(rowTop / 15.0);
    for (int v = 0; v <= lastV; ++v) {
        const std::uint8_t a = line.noteAt(F + v);
        const std::uint8_t b = line.attrAt(F + v);
        const int x = nearest(double(v) * m_.ColWid / 15.0);
        if (a != 0)
            label(x, y, GetHexianText(a));
        // A rhythm name from the tables is drawn 15 pixels below the code's text, in full-width
        // characters.
        if (b != 0) {
            const QString& name = chord ? tables.HeshengJieZouNames(b) : tables.DaJiJieZouNames(b);
            if (!name.isEmpty())
                label(x, y + 15, fullWidth(name));
        }
    }
}

// Digits are gathered into one glyph run and underlines, dots and bar lines into rectangle lists,
// all drawn after the column loop; ties and triplets come last.
void RowPainter::melodyRow(const LineCopy& line, int F, int lastV, int tieStart, int rowTop)
{
    const int TM = m_.TopMargin;
    const int CW = m_.ColWid;
    // y0 is the digit cell's top in twips: rowTop 1050 and ZiGao 360 give 1230, so digitY = 10 +
    // 82 = 92 pixels.
    const double y0 = rowTop + m_.ZiGao / 2.0;
    const int A = nearest(y0);
    const int digitY = TM + nearest(y0 / 15.0);
    QList<quint32> glyphs;
    QList<QPointF> positions;
    QList<QRect> strokes;
    QList<QRectF> bars;
    auto stroke = [&](int y, int x1, int x2) {
        if (x2 > x1)
            strokes.append(QRect(x1, y, x2 - x1, 1));
    };
    for (int v = 0; v <= lastV; ++v) {
        const std::uint8_t n = line.noteAt(F + v);
        const std::uint8_t t = line.attrAt(F + v);
        if (n == 0 && t == 0)
            continue;
        const int code = n & kFlagsMask;
        const int x = nearest(double(v) * CW / 15.0);
        // Codes past the degrees are marks: a bar line is collected as a rectangle over twice the
        // cell height, the others up to kMarkOctave are drawn as glyphs at once.
        if (code > kDegree7) {
            const QRectF cell(double(v) * CW / 15.0, (15.0 * TM + y0) / 15.0, CW / 15.0, m_.ZiGao / 15.0);
            if (code == kBarLine)
                bars.append(barLineRect(cell.adjusted(0, 0, 0, cell.height())));
            else if (code <= kMarkOctave)
                drawGlyph(p_, code, cell);
        } else if (code >= kRest) {
            // code - 1 indexes the digit glyph table, for codes from kRest to kDegree7.
            glyphs.append(digitGlyphs_[std::size_t(code - 1)]);
            positions.append(QPointF(x, digitY + digitAscent_));
        }
        // A flag on an empty code has no digit (its "code - 1" would be -1).
        // Underlines and dots follow the attribute byte in every column.
        const int d = t & kDurationMask;
        const int x2 = nearest(double(v + 1) * CW / 15.0);
        for (int k = 0; k < d; ++k)
            stroke(TM + nearest((A + m_.ZiGao + k * s_) / 15.0), x, x2);
        // The high nibble places dots as short strokes in the middle fifth of the column: 8 draws
        // none, h > 8 draws h - 8 below the underlines, h < 8 draws h at and above the digit
        // cell's top.
        const int h = t >> 4;
        const int dx1 = nearest((double(v) * CW + 2.0 * CW / 5.0) / 15.0);
        const int dx2 = nearest((double(v) * CW + 3.0 * CW / 5.0) / 15.0);
        if (h > 8) {
            for (int k = d; k <= d + h - 9; ++k)
                stroke(TM + nearest((A + m_.ZiGao + k * s_) / 15.0), dx1, dx2);
        } else if (h < 8) {
            for (int k = 1 - h; k <= 0; ++k)
                stroke(TM + (A + k * s_ + 15) / 15, dx1, dx2);
        }
    }
    if (!glyphs.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(digitRaw_);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        p_.drawGlyphRun(QPointF(0, 0), run);
    }
    // Rectangles are filled with no pen so each is exactly its size; the thin cosmetic pen is set
    // back for the arcs.
    p_.setPen(Qt::NoPen);
    p_.setBrush(Qt::black);
    p_.drawRects(strokes);
    p_.drawRects(bars);
    p_.setBrush(Qt::NoBrush);
    p_.setPen(QPen(Qt::black, 0));

    // Ties, from up to -tieStart columns left of the page.
    for (int v = tieStart; v <= lastV; ++v) {
        if (F + v < 0 || !(line.noteAt(F + v) & kTieFlag))
            continue;
        const int next = line.nextYin(F + v);
        // The arc spans from this page column to the tied-to note's page column, next - F.
        if (next >= 0)
            drawArc(rowTop, v, next - F - v);
    }
    // Triplets: the mark over the middle of the group and an arc over all three.
    for (int v = tieStart; v <= lastV; ++v) {
        if (F + v < 0 || !(line.noteAt(F + v) & kTripletFlag))
            continue;
        const int second = line.nextYin(F + v);
        // A triplet needs both following notes; when the third is unknown, nothing is drawn for
        // it.
        const int c3 = second >= 0 ? line.nextYin(second) : -1;
        if (c3 < 0)
            continue;
        // mx is the midpoint between the first and third notes in twips, plus 75 (5 pixels); the
        // mark goes in a 5 × 5 pixel box.
        const double mx = (double(v) + c3 - F) * CW / 2.0 + 75;
        const double my = rowTop + 60.0;
        drawGlyph(p_, kGlyphTriplet, QRectF(mx / 15.0, my / 15.0, 5, 5));
        drawArc(rowTop, v, c3 - F - v);
        v = c3 - F;   // the scan goes on after the third note
    }
}

// The arc is half an ellipse 10 pixels high whose center is midway between the two note columns'
// centers and whose half-width is half their distance: col 2, span 2, 12-pixel columns give unit
// 6, a = 12, xc = 24 + 12 + 6 = 42.
void RowPainter::drawArc(int rowTop, int col, int span)
{
    if (span <= 0)
        return;
    // Half a column per column of span: 6 pixels for the usual 12-pixel column.
    const double unit = m_.ColWid / 30.0;
    const int yb = m_.TopMargin + nearest(rowTop / 15.0) + 6;
    const double a = unit * span;
    const int xc = nearest(col * m_.ColWid / 15.0 + unit * span + unit);
    // ColWid is at least 15, so a is at least 0.5 and last at least 0; for a = 12, last = 11 and
    // the polyline has 23 points.
    const int last = nearest(a - 1);
    // Both halves as one line, from the left end over the top to the right end.
    QPolygon arc(2 * last + 1);
    for (int i = 0; i <= last; ++i) {
        // The ellipse height at offset i: 10 at the center, 4 at i = 11 when a = 12.
        const int dy = nearest(std::sqrt(std::max(0.0, 100.0 - 100.0 * i * i / (a * a))));
        arc[last + i] = QPoint(xc + i, yb - dy);
        arc[last - i] = QPoint(xc - i, yb - dy);
    }
    p_.drawPolyline(arc);
}

void RowPainter::lyricsRow(const LineCopy& line, int F, int lastV, int rowTop)
{
    // Character k (from 1) belongs to column k - 1; each stands in its own column.
    const int y = m_.TopMargin + nearest((rowTop + m_.ZiGao / 2.0) / 15.0);
    QList<quint32> glyphs;
    QList<QPointF> positions;
    p_.setFont(lyricsFont_);
    for (int v = 0; v <= lastV; ++v) {
        // Character k of the lyrics sits under song column k, so the scan ends where the text
        // does.
        const int k = F + v;
        if (k < 0 || k >= line.geci.size())
            break;
        const QChar ch = line.geci.at(k);
        // Whitespace, including the full-width space, leaves its column empty.
        if (ch == QChar(0x3000) || ch.isSpace())
            continue;
        const QPoint at(nearest(double(v) * m_.ColWid / 15.0), y + lyricsAscent_);
        quint32 glyph = 0;
        int count = 1;
        // Surrogates and characters the raw font maps to glyph 0 take the slower drawText path,
        // where Qt may pick another face.
        if (!ch.isSurrogate() && lyricsRaw_.glyphIndexesForChars(&ch, 1, &glyph, &count) && count == 1 && glyph != 0) {
            glyphs.append(glyph);
            positions.append(at);
        } else {
            p_.drawText(at, QString(ch));   // not in the score font: let Qt find a face
        }
    }
    if (!glyphs.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(lyricsRaw_);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        p_.drawGlyphRun(QPointF(0, 0), run);
    }
}

} // namespace detail

void drawScorePage(QPainter& painter, const Song& song, const ScoreMetrics& metrics, const PageSpec& page)
{
    painter.save();
    // The white fill covers the whole page in pixels, its twips divided by 15 and rounded up.
    painter.fillRect(QRectF(0, 0, std::ceil(page.widthTwips / 15.0), std::ceil(page.heightTwips / 15.0)), Qt::white);
    painter.setPen(QPen(Qt::black, 0));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    const int F = std::clamp(page.firstCol, 0, kMaxCol + 1);
    // One column more than fits, so a part column at the right edge is drawn: 12000 twips over 180
    // gives 66 + 1 = 67.
    const int lastV = std::max(0, page.widthTwips) / std::max(1, metrics.ColWid) + 1;
    // Up to 15 columns left of the page are scanned for ties and triplets, but never before song
    // column 0.
    const int tieStart = F >= 15 ? -15 : -F;
    const int rows = std::max(0, page.heightTwips) / std::max(1, metrics.HangGao);

    // Which lines the page shows, by row.
    std::vector<std::pair<int, int>> rowLines;   // (row, line)
    std::uint32_t which = 1u;
    for (int r = 1; r <= rows; ++r) {
        const long L = r == 1 ? 1 : long(page.vscroll) + r;
        if (L < 1 || L >= kLineCount)
            continue;
        rowLines.emplace_back(r, int(L));
        which |= 1u << L;
    }
    // One copy, under one lock, covers every column and line the page draws.
    const SongCopy copy = copySong(song, F + tieStart, F + lastV, which);

    RowPainter rowPainter(painter, metrics);
    if (rowKindOf(copy, 0, true) == RowKind::Chord)
        rowPainter.drawRow(copy.lines[0], RowKind::Chord, F, lastV, tieStart, 0);
    for (const auto& [r, L] : rowLines) {
        const RowKind kind = rowKindOf(copy, L, false);
        rowPainter.drawRow(copy.lines[std::size_t(L)], kind, F, lastV, tieStart, r * metrics.HangGao);
    }
    painter.restore();
}

} // namespace jy::view
