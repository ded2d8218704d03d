#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;

namespace jy::view {

struct ConfirmCancel {
    QPushButton* confirm = nullptr;
    QPushButton* cancel = nullptr;
};

// The dialogs' bottom row: "确认" and "取消" at the right. Enter takes 确认,
// Esc 取消.
ConfirmCancel addConfirmCancelRow(QBoxLayout* layout, QWidget* dialog);

// A dialog's frame: a title and a close button, no minimise or maximise
// buttons, and at least as wide as its title needs. Call once its layout is set.
void dialogFrame(QDialog* dialog);

} // namespace jy::view
