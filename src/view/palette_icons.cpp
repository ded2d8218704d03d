/*
 * Paints the palette's tool pictures, the dot and duration icons, and the editing pointer, all on
 * transparent square pixmaps. drawPicture picks how to draw a code: codes that have a score glyph
 * go through drawGlyph, rest and degree codes become a digit one less than the code, the three
 * text marks get a labelled box, and anything else gets a drawn arrow. iconOf runs a paint
 * function at 24 and 48 pixels into one QIcon. DongTaiMousePicture reads the editor's tool, dot
 * and underline state and builds a 32-pixel red pointer picture, and dongTaiCursor turns it into a
 * cursor.
 */
#include "view/palette_icons.h"

#include "edit/editor_input.h"
#include "model/note_codes.h"
#include "view/glyphs.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <cstdlib>
#include <functional>

namespace jy::view {

namespace {

// kInk is for digits, glyphs and the arrow; kMarkInk is for the boxed text marks.
const QColor kInk(0x20, 0x20, 0x30);
const QColor kMarkInk(0x1A, 0x50, 0xA0);

QFont pictureFont(qreal pixels, bool bold = false)
{
    QFont f;
    f.setFamilies({QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei")});
    // Rounded and kept at 6 pixels or more, so a very small picture size still gets a readable
    // font.
    f.setPixelSize(qMax(6, qRound(pixels)));
    f.setBold(bold);
    return f;
}

void centredText(QPainter& p, const QRectF& r, const QString& text, qreal pixels, const QColor& ink, bool bold = true)
{
    p.setFont(pictureFont(pixels, bold));
    p.setPen(ink);
    p.drawText(r, Qt::AlignCenter, text);
}

// A boxed text mark: the score's instrument, tempo and octave marks.
void boxedMark(QPainter& p, qreal s, const QString& text)
{
    p.setPen(QPen(kMarkInk, s / 16.0));
    p.setBrush(QColor(0xE8, 0xF0, 0xFF));
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.16, s * 0.76, s * 0.68), s * 0.12, s * 0.12);
    centredText(p, QRectF(0, 0, s, s), text, s * 0.36, kMarkInk);
}

void drawDegree(QPainter& p, qreal s, int degree, int dots, int underlines)
{
    // With underlines the digit is raised to 0.1 of the height, so that the lines fit below it.
    const qreal top = underlines ? 0.1 : 0.28;
    centredText(p, QRectF(0, s * top, s, s * 0.46), QString::number(degree), s * 0.5, kInk);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    const qreal r = s * 0.042;
    for (int i = 0; i < std::abs(dots); ++i) {
        // Positive dots stack upward from 0.22 of the height; negative ones stack downward from
        // 0.8. For example, dots = -2 puts dots at 0.8s and 0.88s.
        const qreal y = dots > 0 ? s * (0.22 - 0.08 * i) : s * (0.8 + 0.08 * i);
        p.drawEllipse(QPointF(s * 0.5, y), r, r);
    }
    p.setPen(QPen(kInk, qMax(1.0, s / 20.0)));
    for (int i = 0; i < underlines; ++i) {
        // Underlines sit at 0.62, 0.72, 0.82 … of the height, each across the middle 40 percent.
        const qreal y = s * (0.62 + 0.1 * i);
        p.drawLine(QPointF(s * 0.3, y), QPointF(s * 0.7, y));
    }
}

// The score's own glyph for signs, the volume wedge, the triplet, eraser and
// slur. The text marks stand stacked in a narrow score column; on a button
// their two characters are laid side by side to stay readable.
int glyphCode(int code)
{
    switch (code) {
    case kToolEraser: return kGlyphEraser;
    case kToolSlur: return kGlyphSlur;
    case kPictureTriplet: return kGlyphTriplet;
    case kMarkInstrument:
    case kMarkTempo:
    case kMarkOctave: return -1;
    // -1 sends the caller on to the digit, box or arrow drawing.
    default: return code >= kSharp && code <= kMarkOctave ? code : -1;
    }
}

void drawPicture(QPainter& p, int code, qreal s)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A glyph fills the central 70 percent of the square.
    if (const int g = glyphCode(code); g >= 0) {
        p.setPen(kInk);
        p.setBrush(kInk);
        drawGlyph(p, g, QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
        return;
    }
    if (code >= kRest && code <= kDegree7) {
        centredText(p, QRectF(0, 0, s, s), QString::number(code - 1), s * 0.72, kInk);
        return;
    }
    switch (code) {
    case kMarkInstrument: boxedMark(p, s, QStringLiteral("乐器")); break;
    case kMarkTempo: boxedMark(p, s, QStringLiteral("速度")); break;
    case kMarkOctave: boxedMark(p, s, QStringLiteral("8度")); break;
    // kPictureNone and any code not handled above end up here.
    default: {
        // No tool: the plain arrow.
        QPainterPath arrow;
        arrow.moveTo(s * 0.3, s * 0.12);
        arrow.lineTo(s * 0.3, s * 0.8);
        arrow.lineTo(s * 0.45, s * 0.64);
        arrow.lineTo(s * 0.58, s * 0.9);
        arrow.lineTo(s * 0.68, s * 0.85);
        arrow.lineTo(s * 0.55, s * 0.6);
        arrow.lineTo(s * 0.76, s * 0.6);
        arrow.closeSubpath();
        p.setPen(QPen(kInk, qMax(1.0, s / 14.0)));
        p.setBrush(Qt::white);
        p.drawPath(arrow);
        break;
    }
    }
}

QPixmap blank(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    return pm;
}

QIcon iconOf(const std::function<void(QPainter&, qreal)>& paint)
{
    QIcon icon;
    // Two sizes, so that QIcon can pick the closer one for small and large buttons.
    for (int size : {24, 48}) {
        QPixmap pm = blank(size);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, size);
        // Painting is ended before the pixmap is added to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

QPixmap toolPicture(int code, int size)
{
    QPixmap pm = blank(size);
    QPainter p(&pm);
    drawPicture(p, code, size);
    return pm;
}

QIcon toolIcon(int code)
{
    return iconOf([code](QPainter& p, qreal s) { drawPicture(p, code, s); });
}

QIcon dotIcon(int dots)
{
    return iconOf([dots](QPainter& p, qreal s) { drawDegree(p, s, 1, dots, 0); });
}

QIcon durationIcon(int exponent)
{
    return iconOf([exponent](QPainter& p, qreal s) { drawDegree(p, s, 1, 0, exponent); });
}

QPixmap DongTaiMousePicture(const EditorInput& input)
{
    const int tool = input.ToolState;
    // No tool means a null pixmap, which dongTaiCursor turns into the standard arrow.
    if (tool == 0)
        return {};
    constexpr int kSize = 32;
    QPixmap pm = blank(kSize);
    if (tool >= kRest && tool <= kDegree7) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont font = pictureFont(19, true);
        p.setFont(font);
        const QFontMetrics fm(font);
        const QRect box = fm.tightBoundingRect(QStringLiteral("1"));
        const int a = fm.horizontalAdvance(QStringLiteral("1"));
        const int b = box.height();
        // The digit is centred by its advance width, and the underlines span that same width.
        const int x = (kSize - a) / 2;
        const int dots = input.DianState;
        const int under = input.TimeState;
        // The digit's top stands at `top`; underlines and dots below it, or dots above.
        const int top = dots < 0 ? 1 : 2 + 3 * std::max(0, dots);
        const QColor red(0xD0, 0x10, 0x10);
        // A white halo keeps the pointer readable on the score's black notes.
        p.setPen(Qt::white);
        // The digit is drawn at the eight one-pixel offsets and in place in white, giving an
        // outline behind the red copy.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                p.drawText(QPoint(x + dx, top - box.top() + dy), QString::number(tool - 1));
        p.setPen(red);
        p.drawText(QPoint(x, top - box.top()), QString::number(tool - 1));
        p.setPen(QPen(red, 1.5));
        // Underlines start 2 pixels below the digit's ink, 3 pixels apart. The below-dots carry on
        // from where they end, 4 pixels apart.
        int y = top + b + 2;
        for (int i = 0; i < under; ++i, y += 3)
            p.drawLine(QPointF(x, y + 0.5), QPointF(x + a, y + 0.5));
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        for (int i = 0; i < -dots; ++i, y += 4)
            p.drawEllipse(QPointF(x + a / 2.0, y + 1.5), 1.6, 1.6);
        for (int i = 0; i < dots; ++i)
            p.drawEllipse(QPointF(x + a / 2.0, top - 2.5 - 3 * i), 1.4, 1.4);
        return pm;
    }
    // Tools that have a picture keep their code; any other tool falls to 0, so the picture is the
    // arrow.
    const int code = tool == kToolEraser || tool == kToolSlur || (tool >= kSharp && tool <= kMarkOctave) ? tool : 0;
    QPainter p(&pm);
    drawPicture(p, code, kSize);
    return pm;
}

QCursor dongTaiCursor(const EditorInput& input)
{
    const QPixmap pm = DongTaiMousePicture(input);
    if (pm.isNull())
        return QCursor(Qt::ArrowCursor);
    // The hot spot lies near the top left of the 32-pixel picture, not at its centre.
    return QCursor(pm, 8, 4);
}

} // namespace jy::view
