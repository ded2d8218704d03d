/*
 * Draws the toolbar and application pictures with QPainter instead of loading image files. Each
 * toolbar picture is drawn at each size on a 32-unit grid scaled to the pixmap, once normally and
 * once at reduced opacity for the disabled state. Both sets go into one QIcon, so Qt can pick the
 * nearest size and state. The application icon is drawn the same way on a 64-unit grid.
 */
#include "view/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstring>

namespace jy::view {

namespace {

// Draws a sheet with its top-right corner folded. The cut is 30% of the width, so a page 19 units
// wide gets a 5.7-unit fold. It strokes with the caller's pen and leaves the brush set to fill.
void page(QPainter& p, QRectF r, const QColor& fill)
{
    QPainterPath path;
    const qreal fold = r.width() * 0.3;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setBrush(fill);
    p.drawPath(path);
    // The two extra lines draw the crease: down from where the top edge stops, then across to the
    // right edge.
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// Chooses the picture by comparing name with each known word; an unknown name draws nothing and
// leaves the pixmap transparent. Coordinates are in the 32-unit grid set up by picture().
void draw(QPainter& p, const char* name)
{
    const QColor ink(0x30, 0x30, 0x40);
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (!std::strcmp(name, "new")) {
        page(p, QRectF(6, 3, 19, 26), Qt::white);
        // The plus sign gets its own pen and is drawn after the page, so it lies on top of the
        // page's lower corner.
        p.setPen(QPen(QColor(0xE0, 0xA0, 0x00), 2));
        p.drawLine(QPointF(24, 20), QPointF(24, 28));
        p.drawLine(QPointF(20, 24), QPointF(28, 24));
    } else if (!std::strcmp(name, "open")) {
        p.setBrush(QColor(0xE8, 0xC0, 0x60));
        p.drawPolygon(QPolygonF({QPointF(3, 8), QPointF(12, 8), QPointF(14, 11), QPointF(25, 11), QPointF(25, 27), QPointF(3, 27)}));
        p.setBrush(QColor(0xF8, 0xDC, 0x88));
        p.drawPolygon(QPolygonF({QPointF(3, 27), QPointF(8, 15), QPointF(30, 15), QPointF(25, 27)}));
    } else if (!std::strcmp(name, "save")) {
        p.setBrush(QColor(0x40, 0x60, 0xA8));
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 4, 14, 9));
        p.setBrush(QColor(0xD0, 0xD0, 0xD8));
        p.drawRect(QRectF(8, 18, 16, 10));
        p.setBrush(ink);
        p.drawRect(QRectF(18, 6, 3, 5));
    } else if (!std::strcmp(name, "cut")) {
        // With no brush, the two finger rings stay hollow.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(10, 24), 4, 4);
        p.drawEllipse(QPointF(22, 24), 4, 4);
        p.setPen(QPen(QColor(0x70, 0x70, 0x80), 2));
        p.drawLine(QPointF(12, 21), QPointF(22, 4));
        p.drawLine(QPointF(20, 21), QPointF(10, 4));
    } else if (!std::strcmp(name, "copy")) {
        page(p, QRectF(4, 3, 15, 20), Qt::white);
        page(p, QRectF(13, 10, 15, 20), QColor(0xF0, 0xF4, 0xFF));
    } else if (!std::strcmp(name, "paste")) {
        p.setBrush(QColor(0xB0, 0x80, 0x50));
        p.drawRoundedRect(QRectF(5, 5, 20, 24), 2, 2);
        p.setBrush(QColor(0xC0, 0xC0, 0xC8));
        p.drawRect(QRectF(10, 3, 10, 5));
        page(p, QRectF(14, 12, 14, 17), Qt::white);
    } else if (!std::strcmp(name, "play")) {
        p.setBrush(QColor(0x20, 0xA0, 0x40));
        p.drawPolygon(QPolygonF({QPointF(9, 5), QPointF(26, 16), QPointF(9, 27)}));
    } else if (!std::strcmp(name, "forward")) {
        p.setBrush(QColor(0x20, 0x70, 0xC0));
        p.drawPolygon(QPolygonF({QPointF(3, 7), QPointF(16, 16), QPointF(3, 25)}));
        p.drawPolygon(QPolygonF({QPointF(16, 7), QPointF(29, 16), QPointF(16, 25)}));
    } else if (!std::strcmp(name, "stop")) {
        p.setBrush(QColor(0xC0, 0x30, 0x30));
        p.drawRect(QRectF(8, 8, 16, 16));
    } else if (!std::strcmp(name, "pause")) {
        p.setBrush(QColor(0x20, 0x70, 0xC0));
        p.drawRect(QRectF(8, 7, 6, 18));
        p.drawRect(QRectF(18, 7, 6, 18));
    }
}

QPixmap picture(const char* name, int size, bool disabled)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 32-unit grid onto the pixmap. At size 16 the factor is 0.5, so the 24-unit save
    // disk becomes 12 px.
    p.scale(size / 32.0, size / 32.0);
    // Opacity set before drawing fades every stroke and fill alike, to 35%.
    if (disabled)
        p.setOpacity(0.35);
    draw(p, name);
    return pm;
}

} // namespace

QIcon toolbarIcon(const char* name)
{
    QIcon icon;
    // Each of the four sizes gets a normal and a disabled pixmap, eight in all.
    for (int size : {16, 24, 32, 48}) {
        icon.addPixmap(picture(name, size, false), QIcon::Normal);
        icon.addPixmap(picture(name, size, true), QIcon::Disabled);
    }
    return icon;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Uses a 64-unit grid here, so at 16 px everything shrinks to a quarter, including the
        // 20-unit digits.
        p.scale(size / 64.0, size / 64.0);
        p.setPen(QPen(QColor(0x20, 0x30, 0x60), 2));
        p.setBrush(QColor(0xFF, 0xFD, 0xF4));
        p.drawRoundedRect(QRectF(8, 4, 48, 56), 4, 4);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0xB0, 0x20, 0x20));
        p.drawText(QRectF(8, 10, 48, 24), Qt::AlignCenter, QStringLiteral("1 2 3"));
        p.setPen(QPen(QColor(0x20, 0x30, 0x60), 2));
        p.drawLine(QPointF(16, 40), QPointF(48, 40));
        p.drawLine(QPointF(16, 46), QPointF(48, 46));
        p.drawEllipse(QPointF(32, 53), 2, 2);
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace jy::view
