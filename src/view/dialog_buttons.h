#pragma once

class QBoxLayout;
class QPushButton;
class QWidget;

namespace jy::view {

struct ConfirmCancel {
    QPushButton* confirm = nullptr;
    QPushButton* cancel = nullptr;
};

// The dialogs' bottom row: "确认" and "取消" at the right. The default button
// (taken by Enter) is 确认 unless cancelIsDefault.
ConfirmCancel addConfirmCancelRow(QBoxLayout* layout, QWidget* dialog, bool cancelIsDefault = false);

} // namespace jy::view
