#pragma once

#include <QDialog>

class QLabel;
class QRadioButton;

namespace jy::view {

// The key dialog "调": a letter and a sign; the chosen key shows in red.
class KeyDialog : public QDialog {
    Q_OBJECT
public:
    explicit KeyDialog(QWidget* parent = nullptr);

    // Shows the dialog for the key code diaozhi; -1 when confirmed (the key is
    // then in Diao), 0 when cancelled.
    int display(int diaozhi);

    int Diao = 3;

    QRadioButton* letterOption(int letter) const { return letters_[letter]; }
    QRadioButton* signOption(int sign) const { return signs_[sign]; }
    QLabel* keyLabel() const { return label_; }

private:
    void showKey();

    QRadioButton* letters_[8] = {};
    QRadioButton* signs_[3] = {};
    QLabel* label_ = nullptr;
    int IsOK = 0;
};

} // namespace jy::view
