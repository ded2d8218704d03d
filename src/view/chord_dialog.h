#pragma once

#include "accomp/chord_choice.h"

#include <QDialog>
#include <cstdint>

class QButtonGroup;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace jy {
class MidiOut;
}

namespace jy::view {

// The chord dialog: chooses the chord code and accompaniment pattern of one
// beat of the chord line. Create it once and keep it: the options, the list
// and the audition output stay from one use to the next.
//
//   if (dialog.display(noteByte, attrByte)) { note = dialog.hexian(); attr = dialog.JieZou(); }
class HeshengSelect : public QDialog {
    Q_OBJECT
public:
    // audition: where "试听" sounds the chord (may be null: silent). It must
    // outlive the dialog, or be replaced by setAuditionOutput(nullptr) first.
    explicit HeshengSelect(MidiOut* audition = nullptr, QWidget* parent = nullptr);
    ~HeshengSelect() override;

    void setAuditionOutput(MidiOut* out);

    // Shows the dialog modally for a column's chord code and pattern number.
    // True after "确认"; false after "取消", Escape or the title bar's close.
    bool display(std::uint8_t Hexian_zhi, std::uint8_t Jiezou_zhi);

    std::uint8_t hexian() const { return choice_.hexian; }
    std::uint8_t JieZou() const { return choice_.JieZou; }
    const ChordChoice& choice() const { return choice_; }

    void done(int result) override;

private:
    void optionClicked();
    void patternChosen(int row);
    void showState();
    void showOptions();

    ChordChoice choice_;
    MidiOut* audition_ = nullptr;

    QLineEdit* chordText_ = nullptr;
    QLineEdit* patternText_ = nullptr;
    QButtonGroup* letters_ = nullptr;
    QButtonGroup* accidentals_ = nullptr;
    QButtonGroup* qualities_ = nullptr;
    QButtonGroup* sevenths_ = nullptr;
    QListWidget* patterns_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace jy::view
