/*
 * Draws the score's accidentals, bar line, dot, dash, mark labels and tool pictures as vector
 * shapes scaled into any rectangle. Each shape is laid out on a small design grid that Grid maps
 * onto the target, so one drawing serves score cells, PDF and icons. drawGlyph saves and restores
 * the painter and draws in its pen colour; glyphIcon renders it at 1x and 2x into transparent
 * pixmaps.
 */
#include "view/glyphs.h"

#include "model/note_codes.h"
#include "view/score_font.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace jy::view {

namespace {

// Maps a shape drawn on a w x h design grid onto the rectangle.
struct Grid {
    // Held by reference: a Grid must not outlive the rectangle it was built from.
    const QRectF& r;
    double w, h;
    // Each axis scales on its own: on a 12 x 24 grid in a 24 x 48 rectangle at the origin, p(4.5,
    // 5) is (9, 10).
    QPointF p(double x, double y) const { return {r.left() + x * r.width() / w, r.top() + y * r.height() / h}; }
    QRectF rect(double x, double y, double rw, double rh) const { return QRectF(p(x, y), p(x + rw, y + rh)); }
};

// Characters turned into outlines and fitted into the rectangle, one above the other.
void drawStackedText(QPainter& painter, const QString& text, const QRectF& rect)
{
    QPainterPath path;
    const QFont font = scoreFontAt(64);
    double y = 0;
    // Each character is laid out at 64 points, moved so its box starts at x 0 and at the running
    // y, and the next goes 6 units below; the 1-unit floor keeps a character without height from
    // collapsing the stack.
    for (const QChar ch : text) {
        QPainterPath one;
        one.addText(0, 0, font, QString(ch));
        const QRectF b = one.boundingRect();
        one.translate(-b.left(), y - b.top());
        path.addPath(one);
        y += std::max(b.height(), 1.0) + 6;
    }
    const QRectF b = path.boundingRect();
    // Nothing to scale when no character gave an outline.
    if (b.isEmpty())
        return;
    // One factor for both axes keeps the text's proportions: the tighter fit wins, and the stack
    // is centred in the rectangle.
    const double scale = std::min(rect.width() / b.width(), rect.height() / b.height());
    QTransform t;
    t.translate(rect.center().x(), rect.center().y());
    t.scale(scale, scale);
    t.translate(-b.center().x(), -b.center().y());
    painter.fillPath(t.map(path), painter.pen().color());
}

QPen strokePen(const QPainter& painter, double width)
{
    QPen pen(painter.pen().color(), width);
    // Flat caps and mitred joins end strokes at their grid points instead of overshooting by half
    // the width.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

} // namespace

QRectF barLineRect(const QRectF& rect)
{
    // A thick bar through the middle of the cell, at least a pixel wide.
    const double w = std::max(rect.width() / 6.0, 1.0);
    // e.g. a 12-wide cell gives a 2-wide bar; a 3-wide one gives 1.
    return QRectF(rect.center().x() - w / 2, rect.top(), w, rect.height());
}

bool hasGlyph(int code)
{
    return (code >= kSharp && code <= kMarkOctave) || code == kGlyphTriplet || code == kGlyphEraser
        || code == kGlyphSlur;
}

void drawGlyph(QPainter& painter, int code, const QRectF& rect)
{
    // Unknown codes and empty rectangles return before the painter is touched.
    if (!hasGlyph(code) || rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink = painter.pen().color();
    const Grid g{rect, 12, 24};
    // The stroke width follows the cell: 24 px wide gives 2, and it never drops below 0.6.
    const double thin = std::max(rect.width() / 12.0, 0.6);
    switch (code) {
    case kSharp: {
        painter.setPen(strokePen(painter, thin));
        painter.drawLine(g.p(4.5, 5), g.p(4.5, 21));
        painter.drawLine(g.p(7.5, 3), g.p(7.5, 19));
        painter.setPen(strokePen(painter, 2.2 * thin));
        // The thick bars rise to the right, as y falls from 10 to 8 across the glyph.
        painter.drawLine(g.p(2, 10), g.p(10, 8));
        painter.drawLine(g.p(2, 16), g.p(10, 14));
        break;
    }
    case kFlat: {
        painter.setPen(strokePen(painter, thin));
        painter.drawLine(g.p(3.5, 3), g.p(3.5, 21));
        QPainterPath bowl;
        bowl.moveTo(g.p(3.5, 21));
        bowl.cubicTo(g.p(8, 18), g.p(11, 14.5), g.p(8.5, 12.5));
        bowl.cubicTo(g.p(7, 11.5), g.p(5, 12.5), g.p(3.5, 14.5));
        painter.setPen(strokePen(painter, 1.6 * thin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(bowl);
        break;
    }
    case kNatural: {
        painter.setPen(strokePen(painter, thin));
        painter.drawLine(g.p(3.5, 3), g.p(3.5, 17));
        painter.drawLine(g.p(8.5, 7), g.p(8.5, 21));
        painter.setPen(strokePen(painter, 2.2 * thin));
        painter.drawLine(g.p(3.5, 10), g.p(8.5, 8.5));
        painter.drawLine(g.p(3.5, 15.5), g.p(8.5, 14));
        break;
    }
    case kBarLine:
        // Without antialiasing the filled bar gets crisp pixel edges.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(barLineRect(rect), ink);
        break;
    case kDot: {
        const double side = std::max(rect.width() / 4.0, 1.5);
        painter.fillRect(QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side), ink);
        break;
    }
    case kDash: {
        const double h = std::max(rect.height() / 12.0, 1.0);
        painter.fillRect(QRectF(rect.left() + rect.width() * 0.15, rect.center().y() - h / 2, rect.width() * 0.7, h),
                         ink);
        break;
    }
    case kMarkInstrument:
        // A 1-pixel inset keeps the stacked characters off the cell's edges.
        drawStackedText(painter, QStringLiteral("乐器"), rect.adjusted(1, 1, -1, -1));
        break;
    case kMarkTempo:
        drawStackedText(painter, QStringLiteral("速度"), rect.adjusted(1, 1, -1, -1));
        break;
    case kMarkOctave:
        drawStackedText(painter, QStringLiteral("8度"), rect.adjusted(1, 1, -1, -1));
        break;
    case kMarkVolume: {
        painter.setPen(strokePen(painter, thin));
        // Two strokes from one point at the left, opening to the right.
        painter.drawLine(g.p(1, 12), g.p(11, 7));
        painter.drawLine(g.p(1, 12), g.p(11, 17));
        break;
    }
    case kGlyphTriplet: {
        // A digit 3 of two bowls, in the whole rectangle.
        const Grid t{rect, 5, 5};
        QPainterPath three;
        three.moveTo(t.p(0.6, 0.5));
        three.lineTo(t.p(4.2, 0.5));
        three.lineTo(t.p(2.2, 2.3));
        three.cubicTo(t.p(4.8, 2.3), t.p(4.8, 4.5), t.p(2.4, 4.5));
        three.lineTo(t.p(0.5, 4.2));
        painter.setPen(strokePen(painter, std::max(rect.width() / 5.0, 0.8)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(three);
        break;
    }
    case kGlyphEraser: {
        const Grid e{rect, 24, 24};
        QPolygonF body{{e.p(3, 15), e.p(13, 5), e.p(21, 13), e.p(11, 23)}};
        QPolygonF tip{{e.p(3, 15), e.p(7, 11), e.p(15, 19), e.p(11, 23)}};
        painter.setPen(strokePen(painter, std::max(rect.width() / 16.0, 0.8)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(body);
        // Only the tip is filled, so the brush becomes the ink after the body is outlined.
        painter.setBrush(ink);
        painter.drawPolygon(tip);
        break;
    }
    case kGlyphSlur: {
        const Grid s{rect, 24, 24};
        QPainterPath arc;
        arc.moveTo(s.p(2, 16));
        arc.cubicTo(s.p(7, 6), s.p(17, 6), s.p(22, 16));
        painter.setPen(strokePen(painter, std::max(rect.width() / 14.0, 0.8)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arc);
        break;
    }
    default:
        break;
    }
    // Restoring undoes the pen, brush and antialias changes the cases made.
    painter.restore();
}

QIcon glyphIcon(int code, int size)
{
    QIcon icon;
    // The 2x pixmap has twice the pixels but the same logical size through its device pixel ratio,
    // so both are painted in size-by-size coordinates.
    for (const int ratio : {1, 2}) {
        QPixmap pixmap(size * ratio, size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setPen(Qt::black);
        // Score glyphs are tall cells (one column by two digit heights for the
        // bar line); icons show them in the middle of a square.
        QRectF rect(0, 0, size, size);
        // For size 32, score glyphs get (8, 2, 16, 28) and the triplet (6.4, 6.4, 19.2, 19.2); the
        // tools fill the square.
        if (code >= kSharp && code <= kMarkOctave)
            rect = QRectF(size * 0.25, size * 0.0625, size * 0.5, size * 0.875);
        else if (code == kGlyphTriplet)
            rect = QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6);
        drawGlyph(painter, code, rect);
        // Painting must end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace jy::view
