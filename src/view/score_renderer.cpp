#include "view/score_renderer.h"

#include <QPainter>

namespace jy::view {

int ScoreMetrics::strokeStep() const
{
    return 45;
}

const QFont& scoreFont()
{
    static const QFont font(QStringLiteral("AR PL UMing CN"), 18);
    return font;
}

const ScoreMetrics& scoreMetrics()
{
    static const ScoreMetrics metrics;
    return metrics;
}

void drawScorePage(QPainter& painter, const Song&, const ScoreMetrics&, const PageSpec& page)
{
    painter.fillRect(0, 0, page.widthTwips / 15, page.heightTwips / 15, Qt::white);
}

} // namespace jy::view
