#pragma once

#include "edit/lyrics_text.h"

#include <QLineEdit>

namespace jy {
class Song;
}

namespace jy::view {

struct ScoreMetrics;

// The lyrics field: a borderless line edit laid over one measure of a lyrics
// line in the score widget, its parent. Typing becomes full-width at once;
// when the field loses the focus (or commit() is called) its text goes into
// the line and measure it was opened on, whatever the view shows by then.
class GeCiEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit GeCiEdit(QWidget* scoreWidget);

    // Where the field lies over the measure B..E of page row pageRow, with
    // song column hscroll in page column 0: pixels in the score widget.
    static QRect fieldGeometry(const ScoreMetrics& metrics, const LyricsMeasure& m, int hscroll, int pageRow,
        int height);

    // Opens the field on the measure holding song column col of lyrics line
    // lineNo, shown at page row pageRow. Does nothing (returns false) for a
    // column at or past the final bar line. A field still open is stored first.
    // The song must outlive the open field (it stores when the window goes).
    bool open(Song& song, int lineNo, int col, int hscroll, int pageRow);

    bool isOpen() const { return song_ != nullptr; }
    int lineNo() const { return lineNo_; }
    LyricsMeasure measure() const { return measure_; }

public slots:
    // Stores the text into the line (if the song still has that measure),
    // hides the field and emits stored().
    void commit();
    // Hides the field without storing.
    void cancel();

signals:
    // The line's lyrics were written (hook undo and redraw here).
    void stored(int lineNo);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void convert();

    Song* song_ = nullptr;
    int lineNo_ = -1;
    LyricsMeasure measure_;
};

} // namespace jy::view
