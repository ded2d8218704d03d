/*
 * Builds the pieces the dialogs share: the right-hand 确认/取消 row, added while the layout is built,
 * and the frame, set afterwards, whose minimum width comes from the title.
 */
#include "view/dialog_buttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFontMetrics>
#include <QPushButton>
#include <algorithm>

namespace jy::view {

ConfirmCancel addConfirmCancelRow(QBoxLayout* layout, QWidget* dialog)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    ConfirmCancel buttons{new QPushButton(QStringLiteral("确认"), dialog), new QPushButton(QStringLiteral("取消"), dialog)};
    // Only 确认 is the default button, so Enter presses it whichever button has the focus; Esc
    // reaches QDialog's own reject.
    buttons.confirm->setAutoDefault(false);
    buttons.cancel->setAutoDefault(false);
    buttons.confirm->setDefault(true);
    row->addWidget(buttons.confirm);
    row->addWidget(buttons.cancel);
    layout->addLayout(row);
    return buttons;
}

} // namespace jy::view

namespace jy::view {

void dialogFrame(QDialog* dialog)
{
    // setWindowFlags hides a shown widget, so the visibility is kept here and restored at the end.
    const bool visible = dialog->isVisible();
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    // The title bar also holds the window's icon and the close button.
    const int titleWidth = QFontMetrics(dialog->font()).horizontalAdvance(dialog->windowTitle()) * 3 / 2 + 120;
    // For the vertical layouts the dialogs use, the strut is a minimum width; e.g. a title 48 px
    // wide asks 48 * 3 / 2 + 120 = 192.
    if (auto* box = qobject_cast<QBoxLayout*>(dialog->layout()))
        box->addStrut(titleWidth);
    else
        dialog->setMinimumWidth(std::max(dialog->minimumWidth(), std::min(titleWidth, dialog->maximumWidth())));
    if (visible)
        dialog->show();
}

} // namespace jy::view
