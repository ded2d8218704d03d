#pragma once

#include "model/message.h"

#include <QTableWidget>

class QComboBox;
class QLineEdit;
class QSlider;

namespace jy {
class Song;
}

namespace jy::view {

class ChannelDialog;
class InstrumentDialog;

// The line property grid: two rows a line (name, instrument, channel; volume,
// kind) beside the line's score row, the header above. Rows are numbered as in
// the song's grid: row 0 the header, line i in rows 2i + 1 and 2i + 2, rows 43
// and 44 spare; the table's own row is one less (the header is its header).
class LineGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 45;
    static constexpr int kRowHeight = 35;   // HangGao / 2 = 525 twips

    explicit LineGrid(Song& song, QWidget* parent = nullptr);

    // Writes every line's cells from the song.
    void grid_refresh();
    // Shows lines 0 and 1, then the lines from V + 2 on (the VSCROLL value V).
    void setFirstScrolledLine(int v);
    // Width of the four columns together, frame included.
    int columnsWidth() const;
    int headerHeight() const;

    // The text of a cell, by grid row (0 the header).
    QString cellText(int row, int col) const;
    // Where a cell stands in the viewport, by grid row (1..44).
    QRect cellRect(int row, int col) const;

    InstrumentDialog* instrumentDialog() const { return instrumentDialog_; }
    ChannelDialog* channelDialog() const { return channelDialog_; }
    QLineEdit* nameEditor() const { return nameText_; }
    QComboBox* kindEditor() const { return kindCombo_; }
    QSlider* volumeEditor() const { return slider_; }

signals:
    // A line's notes changed (kind): the score needs a redraw.
    void linesRewritten();
    // A line property or kind was changed (one undo step).
    void edited();
    // A message for the user.
    void message(const jy::Message& message);
    // The wheel over the grid: rows of lines to scroll by.
    void scrollLines(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The grid never scrolls by itself: VSCROLL hides the scrolled lines' rows.
    void scrollTo(const QModelIndex&, ScrollHint) override {}

private:
    void clicked(int row, int col);
    void setCell(int row, int col, const QString& text);
    void placeBelow(QWidget* editor, int row, int col);
    int currentGridRow() const { return currentRow() + 1; }

    Song& song_;
    QLineEdit* nameText_ = nullptr;
    QComboBox* kindCombo_ = nullptr;
    QSlider* slider_ = nullptr;
    int sliderStart_ = 0;   // the volume when the slider opened, back on Esc
    InstrumentDialog* instrumentDialog_ = nullptr;
    ChannelDialog* channelDialog_ = nullptr;
};

} // namespace jy::view
