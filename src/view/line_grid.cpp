/*
 * Shows and edits the song's 21 lines as a table of two rows per line: grid row 2i+1 holds line
 * i's name, instrument and channel, row 2i+2 its volume and attributes. Grid rows count from 1,
 * row 0 meaning the header, so the helpers subtract one for the table. clicked opens an in-place
 * name editor, a volume slider or kind list below the cell, or a modal instrument or channel
 * dialog; changes go into the song and are announced by edited. An application-wide event filter
 * hides open editors on outside clicks, Escape or lost focus.
 */
#include "view/line_grid.h"

#include "accomp/banzou_tables.h"
#include "arrange/song_operations.h"
#include "model/song.h"
#include "view/instrument_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <array>
#include <QComboBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QSlider>
#include <QToolTip>
#include <QWheelEvent>
#include <mutex>

namespace jy::view {

namespace {

QFont gridFont(double points)
{
    QFont f(QStringLiteral("AR PL UMing CN"));
    // The fallback families let the Chinese headers and names draw from whichever of these fonts
    // is installed.
    f.setFamilies({QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(points);
    return f;
}

// 314 pixels in all, before columnsWidth adds the frame.
const int kColumnWidths[4] = {28, 96, 150, 40};

} // namespace

LineGrid::LineGrid(Song& song, QWidget* parent) : QTableWidget(kRows - 1, 4, parent), song_(song)
{
    setFont(gridFont(9));
    setHorizontalHeaderLabels({QStringLiteral("  "), QStringLiteral("名称/音量"), QStringLiteral("乐器/属性"),
                               QStringLiteral("通道")});
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setFixedHeight(28);
    for (int c = 0; c < 4; ++c)
        setColumnWidth(c, kColumnWidths[c]);
    // Scroll bars stay off: scrolling is done by hiding rows in setFirstScrolledLine.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    // The editors take the focus; the grid itself only takes clicks.
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QTableWidget { background: #C0C0C0; color: black; gridline-color: #808080; }"
                                 "QTableWidget::item:selected { background: #A0A0A0; color: black; }"));
    verticalHeader()->setMinimumSectionSize(1);
    for (int r = 0; r < rowCount(); ++r) {
        setRowHeight(r, kRowHeight);
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (c == 0)
                item->setTextAlignment(Qt::AlignCenter);
            setItem(r, c, item);
        }
    }
    // Line numbers 1..21 (22 for the spare rows), one cell for both rows of a line.
    for (int r = 1; r < kRows; r += 2) {
        // Grid row r is table row r - 1, so the span covers table rows r - 1 and r: grid row 3
        // gets number 2 across table rows 2 and 3.
        setCell(r, 0, QString::number((r + 1) / 2));
        setSpan(r - 1, 0, 2, 1);
    }

    nameText_ = new QLineEdit(viewport());
    nameText_->setFont(gridFont(10.5));
    nameText_->setFrame(false);
    nameText_->setStyleSheet(QStringLiteral("background: #E0E0E0;"));
    kindCombo_ = new QComboBox(viewport());
    kindCombo_->setFont(gridFont(10.5));
    kindCombo_->addItems({kind::melody(), kind::percussion(), kind::lyrics()});
    slider_ = new QSlider(Qt::Horizontal, viewport());
    slider_->setRange(0, 127);
    // Each editor starts hidden and takes its own focus, so losing it can close the editor through
    // eventFilter.
    for (QWidget* w : {static_cast<QWidget*>(nameText_), static_cast<QWidget*>(kindCombo_), static_cast<QWidget*>(slider_)}) {
        w->hide();
        w->installEventFilter(this);
        w->setFocusPolicy(Qt::StrongFocus);
    }
    // A click anywhere else closes an open editor.
    qApp->installEventFilter(this);

    instrumentDialog_ = new InstrumentDialog(this);
    channelDialog_ = new ChannelDialog(this);

    connect(this, &QTableWidget::cellClicked, this, [this](int r, int c) { clicked(r + 1, c); });
    // textEdited fires only on typing, not on the setText in clicked, so opening the editor writes
    // nothing to the song.
    connect(nameText_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int row = currentGridRow();
        if (row < 1 || row > 42)
            return;
        setCell(row, 1, text);
        std::scoped_lock lock(song_.mutex);
        song_.line(row / 2).name = text;
    });
    connect(nameText_, &QLineEdit::editingFinished, this, &LineGrid::edited);
    connect(slider_, &QSlider::sliderReleased, this, &LineGrid::edited);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        slider_->setToolTip(QString::number(v));
        const int row = currentGridRow();
        if (row < 2 || row > 42)
            return;
        setCell(row, 1, QStringLiteral("音量=%1").arg(v));
        {
            std::scoped_lock lock(song_.mutex);
            song_.line(row / 2 - 1).Volume = static_cast<std::int16_t>(v);
        }
        // During a drag only the song is updated; sliderReleased announces the edit once.
        if (!slider_->isSliderDown())
            emit edited();
    });
    connect(kindCombo_, &QComboBox::textActivated, this, [this](const QString& kind) {
        const int row = currentGridRow();
        if (row < 6 || row > 42)
            return;
        setCell(row, 2, kind);
        // A refusal still closes the list and announces the edit; its text goes out through
        // message.
        if (Refusal r = setLineKind(song_, row / 2 - 1, kind))
            emit message(*r);
        kindCombo_->hide();
        emit edited();
        emit linesRewritten();
    });
}

void LineGrid::grid_refresh()
{
    const BanzouTables& tables = banzouTables();
    std::scoped_lock lock(song_.mutex);
    // One lock covers all 21 lines, so the grid shows a single consistent state of the song.
    for (int i = 0; i < 21; ++i) {
        const track& t = song_.line(i);
        setCell(2 * i + 1, 1, t.name);
        setCell(2 * i + 1, 2, tables.YueqiNames(t.yueqi_bianhao));
        setCell(2 * i + 1, 3, QString::number(t.Chanel));
        setCell(2 * i + 2, 1, QStringLiteral("音量=%1").arg(t.Volume));
        setCell(2 * i + 2, 2, t.shuxing);
    }
}

void LineGrid::setFirstScrolledLine(int v)
{
    // Table rows 4.. are lines 2..; the first 2 * v of them are scrolled away.
    for (int r = 4; r < rowCount(); ++r)
        setRowHidden(r, r < 4 + 2 * v);
    // Open editors would sit over rows that have moved, so all are hidden.
    for (QWidget* w : {static_cast<QWidget*>(nameText_), static_cast<QWidget*>(kindCombo_), static_cast<QWidget*>(slider_)})
        w->hide();
}

int LineGrid::columnsWidth() const
{
    int w = 0;
    for (int c = 0; c < columnCount(); ++c)
        w += columnWidth(c);
    // e.g. 314 plus a frame on each side.
    return w + 2 * frameWidth();
}

int LineGrid::headerHeight() const
{
    return horizontalHeader()->height() + frameWidth();
}

QString LineGrid::cellText(int row, int col) const
{
    if (row == 0)
        return horizontalHeaderItem(col)->text();
    const QTableWidgetItem* it = item(row - 1, col);
    return it ? it->text() : QString();
}

QRect LineGrid::cellRect(int row, int col) const
{
    return visualRect(model()->index(row - 1, col));
}

void LineGrid::setCell(int row, int col, const QString& text)
{
    // Rows outside the table have no item and are skipped.
    if (QTableWidgetItem* it = item(row - 1, col))
        it->setText(text);
}

void LineGrid::placeBelow(QWidget* editor, int row, int col)
{
    const QRect cell = cellRect(row, col);
    // The editor opens one row below the cell; the slider takes the cell's height, the other
    // editors their own.
    editor->setGeometry(cell.left(), cell.top() + kRowHeight, cell.width(), editor == slider_ ? cell.height() : editor->sizeHint().height());
    editor->show();
    editor->raise();
    editor->setFocus();
}

void LineGrid::clicked(int row, int col)
{
    if (row < 1 || row > 42)
        return;
    const int line = row % 2 == 1 ? row / 2 : row / 2 - 1;
    // The key joins column and row parity: row 5, column 3 gives 31, the channel; even rows give
    // 10 for volume and 20 for kind, odd rows 11 for name and 21 for instrument.
    const int key = col * 10 + row % 2;
    // The lock is held only to read the track and is released before any editor or modal dialog
    // runs, then taken again briefly to write a result.
    std::unique_lock lock(song_.mutex);
    track& t = song_.line(line);
    switch (key) {
    case 10: {
        const int volume = t.Volume;
        lock.unlock();
        {
            // Blocking signals keeps this preset from writing the song and emitting edited.
            const QSignalBlocker block(slider_);
            slider_->setValue(volume);
        }
        // Kept so Escape can put the volume back.
        sliderStart_ = volume;
        slider_->setToolTip(QString::number(volume));
        placeBelow(slider_, row, col);
        break;
    }
    case 11: {
        lock.unlock();
        const QRect cell = cellRect(row, col);
        nameText_->setText(cellText(row, col));
        // The name editor covers the cell itself rather than opening below it.
        nameText_->setGeometry(cell.left(), cell.top(), cell.width() - 2, cell.height() - 2);
        nameText_->show();
        nameText_->raise();
        nameText_->setFocus();
        break;
    }
    case 20:
        lock.unlock();
        if (row == 2 || row == 4)
            return;
        kindCombo_->setCurrentText(cellText(row, col));
        placeBelow(kindCombo_, row, col);
        break;
    case 21: {
        const int instrument = t.yueqi_bianhao;
        const int channel = t.Chanel;
        lock.unlock();
        // -1 means 确认; the dialog's value is then the chosen program.
        if (instrumentDialog_->display(instrument, channel) == -1) {
            {
                std::scoped_lock relock(song_.mutex);
                song_.line(line).yueqi_bianhao = instrumentDialog_->value;
            }
            setCell(row, col, banzouTables().YueqiNames(instrumentDialog_->value));
            emit edited();
        }
        break;
    }
    case 31: {
        const int channel = t.Chanel;
        lock.unlock();
        const int chosen = channelDialog_->display(channel);
        if (chosen != -1) {
            setCell(row, col, QString::number(chosen));
            {
                std::scoped_lock relock(song_.mutex);
                song_.line(line).Chanel = static_cast<std::uint8_t>(chosen);
            }
            emit edited();
        }
        break;
    }
    default:
        break;
    }
}

bool LineGrid::eventFilter(QObject* watched, QEvent* event)
{
    const std::array<QWidget*, 3> editors{nameText_, kindCombo_, slider_};
    // Clicks while a popup is open, such as the kind list's, are left alone so choosing an entry
    // does not hide the list first.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && !QApplication::activePopupWidget()) {
        auto* target = static_cast<QWidget*>(watched);
        for (QWidget* e : editors) {
            // A click on an editor or its children keeps that editor open; every other open editor
            // is hidden.
            if (e->isVisible() && e != target && !e->isAncestorOf(target))
                e->hide();
        }
    }
    if (event->type() == QEvent::KeyPress && std::find(editors.begin(), editors.end(), watched) != editors.end()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        for (QWidget* e : editors) {
            if (watched != e || !e->isVisible())
                continue;
            // Setting the value back runs valueChanged, which restores the song's volume and emits
            // edited since the slider is not held.
            if (e == slider_ && slider_->value() != sliderStart_)
                slider_->setValue(sliderStart_);
            e->hide();
            // Returning true consumes the Escape so nothing else handles it.
            return true;
        }
    }
    const bool isEditor = std::find(editors.begin(), editors.end(), watched) != editors.end();
    if (event->type() == QEvent::FocusOut && isEditor) {
        auto* fe = static_cast<QFocusEvent*>(event);
        // The kind list's own popup takes the focus while it is open.
        if (fe->reason() != Qt::PopupFocusReason)
            static_cast<QWidget*>(watched)->hide();
    }
    return QTableWidget::eventFilter(watched, event);
}

void LineGrid::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120: a notch up gives 1 and emits scrollLines(-1); smaller deltas round
    // to 0 and are dropped.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        emit scrollLines(-steps);
    // Accepted even when dropped, so the table does not scroll by itself.
    event->accept();
}

} // namespace jy::view
