// Painting of the printed score from its laid-out items.
#include "view/glyphs.h"
#include "view/print_fonts.h"
#include "view/print_score.h"
#include "view/score_font.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <array>
#include <optional>

namespace jy::view {

// Pixel size for each print font role, e.g. 19 for digits against 28 for the title; the trailing
// return gives 16 for a value outside the listed roles.
int printFontPixelSize(PrintFont font)
{
    switch (font) {
    case PrintFont::Title: return 28;
    case PrintFont::Info: return 16;
    case PrintFont::Digit: return 19;
    case PrintFont::Chord: return 15;
    case PrintFont::Pattern: return 12;
    case PrintFont::BarNumber: return 10;
    case PrintFont::Lyric: return 14;
    case PrintFont::LineName: return 13;
    case PrintFont::PageNumber: return 12;
    case PrintFont::Triplet: return 10;
    }
    return 16;
}

namespace {

// Digits, chord names and bar numbers in a bold sans face as engravers set
// them, when DejaVu Sans is there; else the score font.
QFont sansAt(int pixelSize, bool bold)
{
    // QFontInfo reports the family actually matched, so a different name means the requested face
    // was substituted; the score font at the same size is used instead.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Kerning is off so that widths measured character by character add up to what is drawn.
    font.setKerning(false);
    if (QFontInfo(font).family() != QLatin1String("DejaVu Sans"))
        return scoreFontAt(pixelSize);
    return font;
}

// Lyrics and small texts in a face dark enough to read at their size.
QFont heiAt(int pixelSize)
{
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(pixelSize);
    font.setKerning(false);
    if (QFontInfo(font).family() != QLatin1String("WenQuanYi Zen Hei"))
        return scoreFontAt(pixelSize);
    return font;
}

} // namespace

const QFont& printFont(PrintFont font)
{
    // Built on the first call as a function-local static and kept for the program's life, so
    // returned references stay valid; the loop takes roles 0 to 9 to be the ten roles handled
    // below.
    static const std::array<QFont, 10> fonts = [] {
        std::array<QFont, 10> f;
        for (int i = 0; i < 10; ++i) {
            const auto role = PrintFont(i);
            const int px = printFontPixelSize(role);
            switch (role) {
            case PrintFont::Digit: f[std::size_t(i)] = sansAt(px, true); break;
            case PrintFont::Chord:
            case PrintFont::BarNumber:
            case PrintFont::Triplet: f[std::size_t(i)] = sansAt(px, false); break;
            case PrintFont::Lyric:
            case PrintFont::LineName:
            case PrintFont::Pattern:
            case PrintFont::Info: f[std::size_t(i)] = heiAt(px); break;
            // Title, PageNumber and any role not listed above use the score font.
            default: f[std::size_t(i)] = scoreFontAt(px); break;
            }
        }
        return f;
    }();
    return fonts[std::size_t(font)];
}

namespace {

// Item kinds drawn as text get their font; nullopt marks kinds drawn as shapes by drawPage's
// switch.
std::optional<PrintFont> fontOf(PrintItemKind kind)
{
    switch (kind) {
    case PrintItemKind::Title: return PrintFont::Title;
    case PrintItemKind::KeyMeter: return PrintFont::Info;
    case PrintItemKind::PageNumber: return PrintFont::PageNumber;
    case PrintItemKind::LineName: return PrintFont::LineName;
    case PrintItemKind::BarNumber: return PrintFont::BarNumber;
    case PrintItemKind::ChordName: return PrintFont::Chord;
    case PrintItemKind::PatternName: return PrintFont::Pattern;
    case PrintItemKind::Digit: return PrintFont::Digit;
    case PrintItemKind::Lyric:
    case PrintItemKind::VerseNumber: return PrintFont::Lyric;
    case PrintItemKind::TripletMark: return PrintFont::Triplet;
    default: return std::nullopt;
    }
}

// A slur's crescent over the box, both ends on its bottom edge.
QPainterPath crescent(const QRectF& box, double thickness)
{
    // A symmetric cubic whose two controls sit at height c above its ends peaks at 3/4 c, so
    // controls at 4/3 of the box height put the outer peak on the box top. Example: bottom 20, top
    // 10 gives outer controls at y ≈ 6.67 and a peak at y = 10; the inner curve peaks `thickness`
    // lower.
    const double l = box.left(), r = box.right(), b = box.bottom();
    const double w = box.width();
    const double k = 4.0 / 3.0;   // a cubic's controls this much beyond its peak
    const double outer = b - (b - box.top()) * k;
    const double inner = b - (b - box.top() - thickness) * k;
    QPainterPath path;
    path.moveTo(l, b);
    path.cubicTo(l + w * 0.2, outer, r - w * 0.2, outer, r, b);
    path.cubicTo(r - w * 0.22, inner, l + w * 0.22, inner, l, b);
    path.closeSubpath();
    return path;
}

} // namespace

void PrintedScore::drawPage(QPainter& painter, int page) const
{
    // An out-of-range page draws nothing and leaves the painter untouched.
    if (page < 0 || page >= pageCount())
        return;
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), pageSize_), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // No pen, so drawRects below fills exactly each box; the black brush also fills sign glyphs
    // and arc paths.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);

    struct Run {
        QRawFont raw;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    // Text items are batched per font role: glyph indexes and absolute positions gather in one run
    // per role and are drawn once after the loop. `shaped` caches each role's string to glyphs and
    // advances for this call only.
    std::array<Run, 10> runs;
    QHash<QString, std::pair<QList<quint32>, QList<QPointF>>> shaped[10];
    QList<QRectF> rects;
    for (const PrintItem& it : pages_[std::size_t(page)].items) {
        if (const auto font = fontOf(it.kind)) {
            const auto f = std::size_t(*font);
            Run& run = runs[f];
            // The raw font for a role is made on its first item.
            if (!run.raw.isValid())
                run.raw = QRawFont::fromFont(printFont(*font));
            auto cached = shaped[f].find(it.text);
            if (cached == shaped[f].end()) {
                const QList<quint32> glyphs = run.raw.glyphIndexesForString(it.text);
                QList<QPointF> advances = run.raw.advancesForGlyphIndexes(glyphs);
                // Glyph index 0 means a character the font lacks; the cleared advances send the
                // item to drawText below.
                if (glyphs.contains(0u) || glyphs.isEmpty())
                    advances.clear();   // not all in the score font: Qt finds a face
                cached = shaped[f].insert(it.text, {glyphs, advances});
            }
            const auto& [glyphs, advances] = *cached;
            // Only unscaled, fully mapped text joins a batched run; the rest is drawn at once,
            // translated to its baseline and scaled so glyphs shrink with their system.
            if (it.scale == 1 && !advances.isEmpty()) {
                double x = it.box.left();
                for (qsizetype i = 0; i < glyphs.size(); ++i) {
                    run.glyphs.append(glyphs[i]);
                    run.positions.append(QPointF(x, it.baseline));
                    // Positions come from summed advances from the box's left edge, matching the
                    // unkerned fonts.
                    x += advances[i].x();
                }
            } else {
                painter.save();
                painter.setPen(Qt::black);
                painter.translate(it.box.left(), it.baseline);
                painter.scale(it.scale, it.scale);
                painter.setFont(printFont(*font));
                painter.drawText(QPointF(0, 0), it.text);
                painter.restore();
            }
            continue;
        }
        switch (it.kind) {
        case PrintItemKind::Sign:
        case PrintItemKind::Mark:
            painter.save();
            painter.setPen(Qt::black);
            drawGlyph(painter, it.code, it.box);
            painter.restore();
            break;
        case PrintItemKind::Tie:
        case PrintItemKind::TripletArc: {
            QRectF box = it.box;
            // An arc cut by a system break is the part of a wider one: its open end goes on.
            const double w = box.width();
            if (it.code & 1)
                box.setRight(box.right() + w);
            if (it.code & 2)
                box.setLeft(box.left() - w);
            painter.save();
            painter.setClipRect(it.box.adjusted(0, -1, 0, 1));
            // Ties are 1.4 thick and triplet arcs 0.9, both times the item's scale.
            painter.drawPath(crescent(box, (it.kind == PrintItemKind::Tie ? 1.4 : 0.9) * it.scale));
            painter.restore();
            break;
        }
        // Every other kind (bar lines, dots, underlines, dashes, brackets) is a filled rectangle,
        // gathered for one call.
        default: rects.append(it.box); break;
        }
    }
    // Rectangles and then the batched glyph runs are drawn last, over whatever was drawn inside
    // the loop.
    painter.drawRects(rects);
    for (Run& run : runs) {
        if (run.glyphs.isEmpty())
            continue;
        QGlyphRun glyphRun;
        glyphRun.setRawFont(run.raw);
        glyphRun.setGlyphIndexes(run.glyphs);
        glyphRun.setPositions(run.positions);
        painter.setPen(Qt::black);
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
    }
    // Matches the save at the top, undoing the pen, brush and hints set here.
    painter.restore();
}

} // namespace jy::view
