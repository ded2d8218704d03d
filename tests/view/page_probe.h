#pragma once

// Rendering a page into an image and probing its pixels.

#include "model/song.h"
#include "view/score_renderer.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <cmath>

namespace jy::test {

inline QImage renderPage(const Song& song, int firstCol, int vscroll = 0, int widthPx = 480, int heightPx = 400)
{
    QImage image(widthPx, heightPx, QImage::Format_RGB32);
    image.fill(Qt::red);   // the renderer must clear it
    QPainter painter(&image);
    view::drawScorePage(painter, song, view::scoreMetrics(),
                        view::PageSpec{firstCol, vscroll, widthPx * 15, heightPx * 15});
    painter.end();
    if (!qEnvironmentVariableIsEmpty("JY_RENDER_DUMP"))
        image.save(qEnvironmentVariable("JY_RENDER_DUMP") + QStringLiteral("/page-%1-%2.png").arg(firstCol).arg(vscroll));
    return image;
}

inline bool dark(const QImage& image, int x, int y)
{
    return image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 160;
}

inline int darkIn(const QImage& image, const QRect& rect)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += dark(image, x, y);
    return n;
}

// Pixels with any ink (thin antialiased text strokes included).
inline int inkIn(const QImage& image, const QRect& rect)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 230;
    return n;
}

// Pixels that are dark in `a` and not in `b`, as (x, y).
inline QSet<QPair<int, int>> gained(const QImage& a, const QImage& b)
{
    QSet<QPair<int, int>> set;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (dark(a, x, y) && !dark(b, x, y))
                set.insert({x, y});
    return set;
}

// The geometry's rounding: halves to even.
inline int nearestPx(double x) { return int(std::nearbyint(x)); }

} // namespace jy::test
