#pragma once

#include <QPixmap>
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const Song& song_;
    QPixmap page_;
    int firstCol_ = 0;
    int vscroll_ = 0;
};

} // namespace jy::view
