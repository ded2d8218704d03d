/*
 * Prints the song and previews the print, both with the layout the window keeps in the optional
 * printLayout_. When nothing is stored yet, printLayout() falls back to the default derived from
 * the song. The print dialog edits a copy of that layout. The preview is handed the stored layout
 * itself, so that a choice made in its tool bar stays with the window.
 */
#include "view/main_window.h"

#include "model/song_file.h"
#include "view/print_dialogs.h"

#include <QPrintPreviewDialog>

// The main window's printing: the print dialog and the print preview.

namespace jy::view {

PrintLayout MainWindow::printLayout() const
{
    return printLayout_.value_or(defaultPrintLayout(song_));
}

void MainWindow::printCommand()
{
    PrintLayout layout = printLayout();
    const auto problem = runPrintDialog(this, song_, layout);
    // Stored even after a cancel or a failure: runPrintDialog changes `layout` only on acceptance,
    // so a cancel keeps the default, which is stored from then on.
    printLayout_ = layout;
    if (problem)
        showMessage(Message{applicationTitle(), *problem});
}

void MainWindow::printPreviewCommand()
{
    // The preview keeps a pointer to *printLayout_ and writes its tool bar choice there, so the
    // optional must hold a value before the pointer is taken.
    if (!printLayout_)
        printLayout_ = printLayout();
    QPrintPreviewDialog* preview = makePrintPreview(this, song_, *printLayout_);
    preview->setObjectName(QStringLiteral("printPreview"));
    // Non-modal; makePrintPreview sets the dialog to delete itself when closed, and its printer
    // goes with it.
    preview->open();
}

} // namespace jy::view
