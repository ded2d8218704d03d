#pragma once

#include "view/print_score.h"

#include <QString>

class QPrinter;
class QPrintPreviewDialog;
class QWidget;

namespace jy {
class Song;
}

namespace jy::view {

// Paints the song's printed score onto the printer, pages in the printer's
// range; the layout follows the printer's paper. The message on failure.
std::optional<QString> printScore(const Song& song, PrintLayout layout, QPrinter& printer);

// The print dialog with a "版式" tab (歌谱 / 总谱); prints on 打印.
// The message on failure, nothing when printed or cancelled.
std::optional<QString> runPrintDialog(QWidget* parent, const Song& song, PrintLayout& layout);

// The print preview with a 歌谱 / 总谱 choice in its tool bar. Not shown:
// the caller opens it (exec or open).
QPrintPreviewDialog* makePrintPreview(QWidget* parent, const Song& song, PrintLayout& layout);

// A save dialog for the printed score as PDF, its file types naming the two
// layouts. The chosen path (empty when cancelled); `layout` takes the choice.
QString chooseScorePdf(QWidget* parent, const QString& directory, PrintLayout& layout);

} // namespace jy::view
