/*
 * Builds the key dialog around one key code, Diao: the low four bits hold the letter 1..7 (A to G)
 * and the code divided by 16 the sign 0..2 (none, sharp, flat). Each radio click rewrites its part
 * of Diao and refreshes the red label through getDiaoName; display loads a code into the buttons
 * and returns IsOK after the modal exec.
 */
#include "view/key_dialog.h"

#include "accomp/chord_code.h"
#include "view/dialog_buttons.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace jy::view {

KeyDialog::KeyDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("调"));
    auto* layout = new QVBoxLayout(this);

    auto* letterBox = new QGroupBox(QStringLiteral("调名"), this);
    auto* letterRow = new QHBoxLayout(letterBox);
    // Index 0 is never used, so letters_[i] and the code's letter share the numbers 1..7.
    const char* names[] = {"", "A", "B", "C", "D", "E", "F", "G"};
    for (int i = 1; i <= 7; ++i) {
        letters_[i] = new QRadioButton(QString::fromLatin1(names[i]), letterBox);
        letterRow->addWidget(letters_[i]);
        connect(letters_[i], &QRadioButton::clicked, this, [this, i] {
            // e.g. Diao 0x13 with E clicked: 0x10 + 5 = 0x15; the sign stays.
            Diao = (Diao & 0xF0) + i;
            showKey();
        });
    }
    layout->addWidget(letterBox);

    auto* signBox = new QGroupBox(QStringLiteral("升降号"), this);
    auto* signRow = new QHBoxLayout(signBox);
    const QString signNames[] = {QStringLiteral("无"), QStringLiteral("升号(#)"), QStringLiteral("降号(b)")};
    for (int i = 0; i < 3; ++i) {
        signs_[i] = new QRadioButton(signNames[i], signBox);
        signRow->addWidget(signs_[i]);
        connect(signs_[i], &QRadioButton::clicked, this, [this, i] {
            // e.g. Diao 0x13 with 降号 clicked: 0x03 | 32 = 0x23; the letter stays.
            Diao = (Diao & 0x0F) | (i * 16);
            showKey();
        });
    }
    layout->addWidget(signBox);

    auto* labelRow = new QHBoxLayout;
    labelRow->addWidget(new QLabel(QStringLiteral("您选中的调："), this));
    label_ = new QLabel(this);
    label_->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    labelRow->addWidget(label_);
    labelRow->addStretch();
    layout->addLayout(labelRow);

    const auto [ok, cancel] = addConfirmCancelRow(layout, this);
    connect(ok, &QPushButton::clicked, this, [this] { IsOK = -1; accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { IsOK = 0; reject(); });
    layout->setSizeConstraint(QLayout::SetFixedSize);
    dialogFrame(this);
}

int KeyDialog::display(int diaozhi)
{
    Diao = diaozhi;
    const int letter = diaozhi & 0x0F;
    const int sign = diaozhi / 16;
    // Codes outside these ranges leave the radio buttons as the last use left them.
    if (letter >= 1 && letter <= 7)
        letters_[letter]->setChecked(true);
    if (sign >= 0 && sign <= 2)
        signs_[sign]->setChecked(true);
    showKey();
    // Reset before exec so closing by Esc or the title bar returns 0.
    IsOK = 0;
    exec();
    return IsOK;
}

void KeyDialog::showKey()
{
    label_->setText(getDiaoName(Diao));
}

} // namespace jy::view
