#include "view/score_widget.h"

#include "view/score_renderer.h"

#include <QPainter>

namespace jy::view {

ScoreWidget::ScoreWidget(const Song& song, QWidget* parent) : QWidget(parent), song_(song)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(scoreFont());
}

void ScoreWidget::setFirstCol(int col)
{
    firstCol_ = col;
    MPaintAll();
}

void ScoreWidget::setVScroll(int v)
{
    vscroll_ = v;
    MPaintAll();
}

void ScoreWidget::MPaintAll()
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (pixels.isEmpty())
        return;
    if (page_.size() != pixels) {
        page_ = QPixmap(pixels);
        page_.setDevicePixelRatio(dpr);
    }
    QPainter painter(&page_);
    drawScorePage(painter, song_, scoreMetrics(),
                  PageSpec{firstCol_, vscroll_, width() * 15, height() * 15});
    painter.end();
    update();
}

void ScoreWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (page_.isNull()) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    painter.drawPixmap(0, 0, page_);
    // The part a larger window has not drawn yet.
    const QSizeF drawn = QSizeF(page_.size()) / page_.devicePixelRatio();
    if (drawn.width() < width())
        painter.fillRect(QRectF(drawn.width(), 0, width() - drawn.width(), height()), Qt::white);
    if (drawn.height() < height())
        painter.fillRect(QRectF(0, drawn.height(), width(), height() - drawn.height()), Qt::white);
}

void ScoreWidget::resizeEvent(QResizeEvent*)
{
    // A new size needs a page of its own size.
    MPaintAll();
}

} // namespace jy::view
