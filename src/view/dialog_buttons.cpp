#include "view/dialog_buttons.h"

#include <QBoxLayout>
#include <QPushButton>

namespace jy::view {

ConfirmCancel addConfirmCancelRow(QBoxLayout* layout, QWidget* dialog, bool cancelIsDefault)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    ConfirmCancel buttons{new QPushButton(QStringLiteral("确认"), dialog), new QPushButton(QStringLiteral("取消"), dialog)};
    buttons.confirm->setAutoDefault(false);
    buttons.cancel->setAutoDefault(false);
    (cancelIsDefault ? buttons.cancel : buttons.confirm)->setDefault(true);
    row->addWidget(buttons.confirm);
    row->addWidget(buttons.cancel);
    layout->addLayout(row);
    return buttons;
}

} // namespace jy::view
