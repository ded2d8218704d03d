#pragma once

#include <QDialog>

class QLabel;
class QListWidget;

namespace jy::view {

// The percussion pattern dialog: chooses the pattern that starts at one beat
// of a percussion line. Create it once and keep it; the list keeps its
// selection from one use to the next.
//
//   if (dialog.display(attrByte)) attrByte = dialog.JieZou();
class Select_DaJi_jiezou : public QDialog {
    Q_OBJECT
public:
    explicit Select_DaJi_jiezou(QWidget* parent = nullptr);

    // Shows the dialog modally for the cell's pattern number. True after
    // "确认"; false after "取消", Escape or the title bar's close.
    bool display(int Jiezou_zhi);

    // The pattern chosen: the cell's own until a name is picked.
    int JieZou() const { return jieZou_; }

    // The names of the percussion patterns, in pattern order (38).
    static QStringList patternNames();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int row);

    int jieZou_ = 0;
    QListWidget* list_ = nullptr;
    QLabel* chosen_ = nullptr;
};

} // namespace jy::view
