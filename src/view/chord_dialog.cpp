/*
 * Builds the chord and accompaniment-pattern dialog and keeps its radio buttons, text fields and
 * list in step with the ChordChoice held in choice_. A click on any option button reads all four
 * button groups back into choice_ and shows the chord it builds. Choosing a list row sets the
 * pattern. display loads choice_ from the two codes, pushes its state into the widgets and runs
 * the dialog modally. The audition button toggles playback through the MidiOut given at
 * construction or by setAuditionOutput, and every path that closes the dialog or replaces that
 * output stops the audition first.
 */
#include "view/chord_dialog.h"

#include "view/dialog_buttons.h"
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace jy::view {

namespace {

using Accidental = ChordChoice::Accidental;
using Quality = ChordChoice::Quality;

// Ids of the option buttons within their groups.
enum : int { kFlat = 0, kSharp = 1, kNone = 2 };
// The ids follow the order of the captions given to optionGroup, because each button takes its
// index as its id.
enum : int { kMajor = 0, kMinor = 1 };
enum : int { kSeventhYes = 0, kSeventhNo = 1 };

// Each caption gets one radio button with id i and object name names[i], so names needs at least
// as many entries as captions.
QGroupBox* optionGroup(const QString& title, QButtonGroup* group, const QStringList& captions,
    const QStringList& names, bool vertical)
{
    auto* box = new QGroupBox(title);
    QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(box))
                                  : static_cast<QBoxLayout*>(new QHBoxLayout(box));
    for (int i = 0; i < captions.size(); ++i) {
        auto* button = new QRadioButton(captions[i]);
        button->setObjectName(names[i]);
        button->setFocusPolicy(Qt::StrongFocus);
        group->addButton(button, i);
        layout->addWidget(button);
    }
    // The stretch keeps the buttons packed at the start of the box.
    layout->addStretch();
    return box;
}

} // namespace

HeshengSelect::HeshengSelect(MidiOut* audition, QWidget* parent) : QDialog(parent), audition_(audition)
{
    setWindowTitle(QStringLiteral("和弦与演奏指法选择"));
    // Removes the context-help button from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    chordText_ = new QLineEdit;
    chordText_->setObjectName(QStringLiteral("Text1"));
    // Read-only: both fields only show choice_'s state.
    chordText_->setReadOnly(true);
    patternText_ = new QLineEdit;
    patternText_->setObjectName(QStringLiteral("JieZouXingText"));
    patternText_->setReadOnly(true);

    letters_ = new QButtonGroup(this);
    accidentals_ = new QButtonGroup(this);
    qualities_ = new QButtonGroup(this);
    sevenths_ = new QButtonGroup(this);
    QStringList letterNames;
    // Object names A0 to A6, in the same order as the letter ids.
    for (int i = 0; i < 7; ++i)
        letterNames << QStringLiteral("A%1").arg(i);
    auto* letterBox = optionGroup(QStringLiteral("和弦名称"), letters_,
        {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E"),
            QStringLiteral("F"), QStringLiteral("G")},
        letterNames, false);
    auto* accidentalBox = optionGroup(QStringLiteral("升降号"), accidentals_,
        {QStringLiteral("b"), QStringLiteral("#"), QStringLiteral("无")},
        {QStringLiteral("Option1"), QStringLiteral("Option2"), QStringLiteral("Option3")}, true);
    auto* qualityBox = optionGroup(QStringLiteral("大小"), qualities_,
        {QStringLiteral("大和弦"), QStringLiteral("小和弦")},
        {QStringLiteral("Daxiao0"), QStringLiteral("Daxiao1")}, true);
    auto* seventhBox = optionGroup(QStringLiteral("七和弦"), sevenths_,
        {QStringLiteral("是"), QStringLiteral("不是")},
        {QStringLiteral("Option4"), QStringLiteral("Option5")}, true);

    patterns_ = new QListWidget;
    patterns_->setObjectName(QStringLiteral("HeshengJiezhouList"));
    // A row number of this list is the pattern index passed to choosePattern.
    patterns_->addItems(ChordChoice::patternNames());

    auto* confirm = new QPushButton(QStringLiteral("确认"));
    confirm->setObjectName(QStringLiteral("Command2"));
    confirm->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"));
    cancel_->setObjectName(QStringLiteral("Command1"));
    test_ = new QPushButton(QStringLiteral("试听"));
    test_->setObjectName(QStringLiteral("Test"));
    // The checked state is set from choice_.auditionOn() after each click, so it follows whether
    // the audition really runs rather than the plain toggle.
    test_->setCheckable(true);
    auto* continueButton = new QPushButton(QStringLiteral("继续前一和弦"));
    continueButton->setObjectName(QStringLiteral("Command3"));

    // With this as its parent, the grid becomes the dialog's layout.
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("你选中的和弦:")), 0, 0);
    grid->addWidget(chordText_, 0, 1);
    grid->addWidget(letterBox, 1, 0, 1, 3);
    auto* options = new QHBoxLayout;
    options->addWidget(accidentalBox);
    options->addWidget(qualityBox);
    options->addWidget(seventhBox);
    grid->addLayout(options, 2, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("选中的演奏指法:")), 3, 0);
    grid->addWidget(patternText_, 3, 1);
    grid->addWidget(patterns_, 4, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(confirm);
    buttons->addWidget(cancel_);
    buttons->addWidget(test_);
    buttons->addWidget(continueButton);
    buttons->addStretch();
    grid->addLayout(buttons, 4, 2);

    // At first: "A", "无", "不是", neither "大和弦" nor "小和弦".
    showOptions();

    // The focus starts on "取消", so that no option is chosen by taking it.
    setTabOrder(cancel_, test_);
    setTabOrder(test_, continueButton);
    setTabOrder(continueButton, confirm);
    setTabOrder(confirm, patterns_);

    // A click in any group rereads all four groups, so the chord is always built from the full set
    // of options.
    for (QButtonGroup* group : {letters_, accidentals_, qualities_, sevenths_})
        connect(group, &QButtonGroup::idClicked, this, &HeshengSelect::optionClicked);
    connect(patterns_, &QListWidget::currentRowChanged, this, &HeshengSelect::patternChosen);
    // itemClicked also reports a click on the row that is already current, which currentRowChanged
    // does not.
    connect(patterns_, &QListWidget::itemClicked, this,
        [this](QListWidgetItem* item) { patternChosen(patterns_->row(item)); });
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(continueButton, &QPushButton::clicked, this, [this] {
        // continuePrevious changes only choice_; showState refreshes the two text fields, and the
        // radio buttons keep their checks.
        choice_.continuePrevious();
        showState();
    });
    connect(test_, &QPushButton::clicked, this, [this] {
        choice_.toggleAudition(audition_);
        test_->setChecked(choice_.auditionOn());
    });
    dialogFrame(this);
}

HeshengSelect::~HeshengSelect()
{
    // Stops the audition as well when the dialog is destroyed without going through done.
    choice_.stopAudition();
}

void HeshengSelect::setAuditionOutput(MidiOut* out)
{
    choice_.stopAudition();
    // Unchecked because the audition through the old output has just been stopped.
    test_->setChecked(false);
    audition_ = out;
}

bool HeshengSelect::display(std::uint8_t Hexian_zhi, std::uint8_t Jiezou_zhi)
{
    choice_.display(Hexian_zhi, Jiezou_zhi);
    // setChecked does not emit idClicked, so loading the buttons does not rebuild the chord text;
    // showState sets both texts from choice_.
    showOptions();
    showState();
    cancel_->setFocus();
    // Blocks until accept or reject; true only for 确认.
    return exec() == QDialog::Accepted;
}

void HeshengSelect::done(int result)
{
    // The audition never outlasts the dialog.
    choice_.stopAudition();
    test_->setChecked(false);
    QDialog::done(result);
}

void HeshengSelect::optionClicked()
{
    // checkedId is -1 when no button of a group is checked: the default cases turn that into
    // Accidental::None and Quality::Unset, and for the seventh it gives false.
    choice_.selectLetter(letters_->checkedId());
    switch (accidentals_->checkedId()) {
    case kFlat: choice_.selectAccidental(Accidental::Flat); break;
    case kSharp: choice_.selectAccidental(Accidental::Sharp); break;
    default: choice_.selectAccidental(Accidental::None); break;
    }
    switch (qualities_->checkedId()) {
    case kMajor: choice_.selectQuality(Quality::Major); break;
    case kMinor: choice_.selectQuality(Quality::Minor); break;
    default: choice_.selectQuality(Quality::Unset); break;
    }
    choice_.selectSeventh(sevenths_->checkedId() == kSeventhYes);
    chordText_->setText(choice_.buildHexian());
}

void HeshengSelect::patternChosen(int row)
{
    // currentRowChanged passes -1 when the list has no current row.
    if (row < 0)
        return;
    choice_.choosePattern(row);
    patternText_->setText(choice_.patternText());
}

void HeshengSelect::showState()
{
    chordText_->setText(choice_.chordText());
    patternText_->setText(choice_.patternText());
}

void HeshengSelect::showOptions()
{
    // letterIndex must lie in 0..6, since button() gives null for an id no button has.
    letters_->button(choice_.letterIndex())->setChecked(true);
    const int accidental = choice_.accidental() == Accidental::Flat    ? kFlat
                           : choice_.accidental() == Accidental::Sharp ? kSharp
                                                                       : kNone;
    accidentals_->button(accidental)->setChecked(true);
    // With Quality::Unset no quality button is touched.
    if (choice_.quality() != Quality::Unset)
        qualities_->button(choice_.quality() == Quality::Major ? kMajor : kMinor)->setChecked(true);
    sevenths_->button(choice_.seventh() ? kSeventhYes : kSeventhNo)->setChecked(true);
}

} // namespace jy::view
