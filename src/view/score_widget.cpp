/*
 * Shows the score in a widget by keeping the page as a pixmap at the widget's size and device
 * pixel ratio, drawn by drawScorePage, and painting overlays over it. paintEvent copies page_ and
 * then adds the selection tint, the edit frame and the inverted play marker, so changing those
 * repaints only their areas without redrawing the score. A second pixmap, next_, can be drawn
 * ahead with prepareNext and swapped in by showPrepared when its column still matches. Changes of
 * first column, vertical scroll or size redraw the whole page through MPaintAll; mouse and key
 * input go out as signals.
 */
#include "view/score_widget.h"

#include "view/score_renderer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace jy::view {

ScoreWidget::ScoreWidget(const Song& song, QWidget* parent) : QWidget(parent), song_(song)
{
    // paintEvent covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(scoreFont());
    setFocusPolicy(Qt::StrongFocus);
    // While the button is held and the pointer is beyond the left or right edge, dragged is
    // re-sent every 80 ms at the last position; the timer stops itself once the button is up.
    dragRepeat_.setInterval(80);
    connect(&dragRepeat_, &QTimer::timeout, this, [this] {
        if (pressed_)
            emit dragged(dragPos_);
        else
            dragRepeat_.stop();
    });
}

int ScoreWidget::pageColumns() const
{
    const int colPx = std::max(1, scoreMetrics().ColWid / 15);
    // Rounds up so a partly visible column counts: 100 pixels of 12-pixel columns give 9.
    return (width() + colPx - 1) / colPx;
}

int ScoreWidget::pageRows() const
{
    const int rowPx = std::max(1, scoreMetrics().HangGao / 15);
    return (height() + rowPx - 1) / rowPx;
}

void ScoreWidget::drawPage(QPixmap& pixmap, int firstCol)
{
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels: 800 × 600 at ratio 1.5 gives 1200 × 900; with its
    // ratio set, drawing stays in logical pixels.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // An empty widget draws nothing and leaves the pixmap as it was.
    if (pixels.isEmpty())
        return;
    if (pixmap.size() != pixels) {
        pixmap = QPixmap(pixels);
        pixmap.setDevicePixelRatio(dpr);
    }
    QPainter painter(&pixmap);
    // Width and height go to the page in twips, 15 per logical pixel.
    drawScorePage(painter, song_, scoreMetrics(), PageSpec{firstCol, vscroll_, width() * 15, height() * 15});
}

void ScoreWidget::prepareNext(int col)
{
    drawPage(next_, col);
    // A pixmap that was never drawn marks no column as prepared.
    nextCol_ = next_.isNull() ? -1 : col;
}

bool ScoreWidget::showPrepared(int col)
{
    firstCol_ = col;
    // When next_ was not drawn for this column or the size changed since, the page is drawn now
    // instead and false is returned.
    if (nextCol_ != col || next_.size() != page_.size()) {
        MPaintAll();
        return false;
    }
    // The shown page becomes next_, marked as prepared for no column.
    std::swap(page_, next_);
    nextCol_ = -1;
    update();
    return true;
}

QRect ScoreWidget::markerRect(int pageCol) const
{
    const int colPx = scoreMetrics().ColWid / 15;
    // The marker is a 2-pixel strip at the left edge of the page column, full height.
    return QRect(pageCol * colPx, 0, 2, height());
}

void ScoreWidget::setMarker(int pageCol)
{
    if (pageCol == marker_)
        return;
    // Only the old and new strips are repainted.
    if (marker_ >= 0)
        update(markerRect(marker_));
    marker_ = pageCol;
    if (marker_ >= 0)
        update(markerRect(marker_));
}

QRect ScoreWidget::editFrameRect() const
{
    if (frameCol_ < 0 || frameRow_ < 0)
        return {};
    const ScoreMetrics& m = scoreMetrics();
    const int colPx = m.ColWid / 15;
    const int rowPx = m.HangGao / 15;
    return QRect(frameCol_ * colPx, frameRow_ * rowPx, colPx, rowPx);
}

QRect ScoreWidget::selectionRect() const
{
    if (selFrom_ < 0 || selTo_ < selFrom_)
        return {};
    const int colPx = scoreMetrics().ColWid / 15;
    // The selection is in song columns, turned into page pixels through firstCol_ and clipped to
    // the widget.
    const QRect r((selFrom_ - firstCol_) * colPx, 0, (selTo_ - selFrom_ + 1) * colPx, height());
    return r.intersected(rect());
}

void ScoreWidget::setSelection(int fromCol, int toCol)
{
    if (fromCol == selFrom_ && toCol == selTo_)
        return;
    selFrom_ = fromCol;
    selTo_ = toCol;
    update();
}

void ScoreWidget::setEditFrame(int col, int row)
{
    // Old and new frame areas are repainted, grown by 2 pixels so the frame's edges are covered.
    update(editFrameRect().adjusted(-2, -2, 2, 2));
    frameCol_ = col;
    frameRow_ = row;
    update(editFrameRect().adjusted(-2, -2, 2, 2));
}

void ScoreWidget::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    emit mouseDown(event->position().toPoint());
}

void ScoreWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || !(event->buttons() & Qt::LeftButton))
        return;
    dragPos_ = event->position().toPoint();
    // The repeat timer runs only while the pointer is left or right of the widget.
    if (dragPos_.x() < 0 || dragPos_.x() >= width())
        dragRepeat_.start();
    else
        dragRepeat_.stop();
    emit dragged(dragPos_);
}

void ScoreWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    dragRepeat_.stop();
    // A press that ends outside the widget emits no click.
    if (rect().contains(event->position().toPoint()))
        emit clicked(event->position().toPoint());
}

void ScoreWidget::keyPressEvent(QKeyEvent* event)
{
    emit keyDown(event->key(), event->modifiers());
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
    drawPage(page_, firstCol_);
    update();
}

void ScoreWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (page_.isNull()) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    // The pixmap carries its pixel ratio, so it is drawn at logical size.
    painter.drawPixmap(0, 0, page_);
    // The part a larger window has not drawn yet.
    const QSizeF drawn = QSizeF(page_.size()) / page_.devicePixelRatio();
    if (drawn.width() < width())
        painter.fillRect(QRectF(drawn.width(), 0, width() - drawn.width(), height()), Qt::white);
    if (drawn.height() < height())
        painter.fillRect(QRectF(0, drawn.height(), width(), height() - drawn.height()), Qt::white);
    if (const QRect sel = selectionRect(); !sel.isEmpty())
        painter.fillRect(sel, QColor(0x20, 0x70, 0xE0, 48));
    const QRect frame = editFrameRect();
    if (!frame.isNull()) {
        painter.setPen(QPen(QColor(0x20, 0x70, 0xE0), 1, Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
    if (marker_ >= 0) {
        // Inverts what lies under it, as the marker always has.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // A white fill under XOR flips every bit of the strip, which inverts its colors.
        painter.fillRect(markerRect(marker_), Qt::white);
    }
}

// Any size change redraws the page, since drawPage replaces a pixmap of the wrong size.
void ScoreWidget::resizeEvent(QResizeEvent*)
{
    // A new size needs a page of its own size.
    MPaintAll();
}

} // namespace jy::view
