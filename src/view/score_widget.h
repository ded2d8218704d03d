#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace jy {
class Song;
}

namespace jy::view {

// The score window: shows one page of the song, drawn into a cached pixmap
// by the page renderer and redrawn when the song, the first column or the
// first scrolled line changes.
class ScoreWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScoreWidget(const Song& song, QWidget* parent = nullptr);

    int firstCol() const { return firstCol_; }
    int vscroll() const { return vscroll_; }
    void setFirstCol(int col);     // F, the HSCROLL value; redraws
    void setVScroll(int v);        // V, the VSCROLL value; redraws
    // MPaintAll: draws the page anew and shows it.
    void MPaintAll();

    const QPixmap& page() const { return page_; }

    // Columns and rows the page shows (whole or cut at the edge).
    int pageColumns() const;
    int pageRows() const;

    // MPaintAll_TEMP: draws the page for first column col ahead, off screen.
    void prepareNext(int col);
    int preparedCol() const { return nextCol_; }
    // Shows the page drawn ahead (its first column becomes firstCol()); false
    // when none is ready for col, and the page is then drawn anew.
    bool showPrepared(int col);
    // The first column without redrawing (the play view has drawn the page).
    void setFirstColQuiet(int col) { firstCol_ = col; }

    // The play marker at page column c (-1: none), 2 px, inverting.
    void setMarker(int pageCol);
    int marker() const { return marker_; }
    // The edit position's frame at page column and row (-1: none).
    void setEditFrame(int col, int row);
    QRect editFrameRect() const;
    // Selected measures: song columns from..to (bar lines), drawn highlighted; -1: none.
    void setSelection(int fromCol, int toCol);
    QRect selectionRect() const;

signals:
    void mouseDown(QPoint pos);
    void clicked(QPoint pos);
    // The mouse moved with the left button held since a mouse-down; held left
    // or right of the window, repeated while it stays there.
    void dragged(QPoint pos);
    // A key the window's key map may want (Qt key code).
    void keyDown(int qtKey, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    void drawPage(QPixmap& pixmap, int firstCol);
    QRect markerRect(int pageCol) const;

    const Song& song_;
    QPixmap page_;
    QPixmap next_;
    int nextCol_ = -1;
    int marker_ = -1;
    int frameCol_ = -1;
    int frameRow_ = -1;
    int selFrom_ = -1;
    int selTo_ = -1;
    bool pressed_ = false;
    QTimer dragRepeat_;
    QPoint dragPos_;
    int firstCol_ = 0;
    int vscroll_ = 0;
};

} // namespace jy::view
