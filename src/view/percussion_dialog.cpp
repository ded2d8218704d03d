/*
 * Lets the user pick a percussion pattern by name. The names come from banzouTables in order, so
 * the list row is the pattern number. display() loads the cell's number into jieZou_, shows its
 * name in the red label and runs the dialog modally. A click, or a key release in the list, calls
 * choose(), which updates jieZou_ and the label. jieZou_ also holds the last pick after a cancel,
 * so callers read JieZou() only when display returns true.
 */
#include "view/percussion_dialog.h"

#include "view/dialog_buttons.h"
#include "accomp/banzou_tables.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace jy::view {

namespace {
// The dialog's sizes are given in twips and divided by this; 4590 × 8520 comes to 306 × 568
// pixels, and the list's 7575 to 505.
constexpr int kTwipsPerPixel = 15;
} // namespace

QStringList Select_DaJi_jiezou::patternNames()
{
    QStringList names;
    for (int i = 0; i < kPatternNameCount; ++i) {
        const QString& name = banzouTables().DaJiJieZouNames(i);
        // The first empty name ends the list, so it may hold fewer than kPatternNameCount entries.
        if (name.isEmpty())
            break;
        names << name;
    }
    return names;
}

Select_DaJi_jiezou::Select_DaJi_jiezou(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("鼓点选择与编辑"));
    // Fixed size, with no help, minimise or maximise buttons.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint)
        & ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinMaxButtonsHint));
    setFixedSize(4590 / kTwipsPerPixel, 8520 / kTwipsPerPixel);

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("DaJiJiezhouList"));
    list_->addItems(patternNames());
    list_->setFixedHeight(7575 / kTwipsPerPixel);
    list_->installEventFilter(this);

    chosen_ = new QLabel;
    chosen_->setObjectName(QStringLiteral("Lable1"));
    QFont font = chosen_->font();
    font.setPointSize(12);
    chosen_->setFont(font);
    QPalette palette = chosen_->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    chosen_->setPalette(palette);

    auto* confirm = new QPushButton(QStringLiteral("确认"));
    confirm->setObjectName(QStringLiteral("Command1"));
    confirm->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("Command2"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 6);
    layout->addWidget(list_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("你选中的节奏是:")));
    row->addWidget(chosen_, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    dialogFrame(this);
}

bool Select_DaJi_jiezou::display(int Jiezou_zhi)
{
    jieZou_ = Jiezou_zhi;
    // Only the label follows the cell's pattern; the list row is not moved to it.
    chosen_->setText(banzouTables().DaJiJieZouNames(jieZou_));
    list_->setFocus();
    // jieZou_ may have changed even when this returns false.
    return exec() == QDialog::Accepted;
}

bool Select_DaJi_jiezou::eventFilter(QObject* watched, QEvent* event)
{
    // A key released in the list takes its current item, as a click does.
    if (watched == list_ && event->type() == QEvent::KeyRelease && isVisible() && list_->currentRow() >= 0)
        choose(list_->currentRow());
    // The event is never consumed, so the list still handles its keys normally.
    return QDialog::eventFilter(watched, event);
}

void Select_DaJi_jiezou::choose(int row)
{
    // A row of -1 means no item and is ignored.
    if (row < 0)
        return;
    jieZou_ = row;
    chosen_->setText(banzouTables().DaJiJieZouNames(jieZou_));
}

} // namespace jy::view
