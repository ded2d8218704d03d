/*
 * Connects the printed score to Qt's printing. preparePrinter sets the paper to A4 portrait, full
 * page, and takes the document name from the song. printScore builds a PrintedScore for the
 * printer's page size and paints the pages in the chosen range, scaled from 96-dpi pixels to the
 * printer's resolution. The print dialog and the preview each add a layout choice, Lead or Full,
 * and pass it on to printScore. The preview keeps a pointer to the caller's layout and repaints
 * when its combo changes. chooseScorePdf uses the save dialog's name filter as the layout choice.
 */
#include "view/print_dialogs.h"

#include "model/song.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace jy::view {

namespace {

PrintOptions optionsFor(const QPrinter& printer, PrintLayout layout)
{
    PrintOptions options;
    options.pageSize = printer.pageLayout().pageSize();
    options.layout = layout;
    return options;
}

void preparePrinter(QPrinter& printer, const Song& song)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    // The title is read while the song's mutex is held.
    std::scoped_lock lock(song.mutex);
    printer.setDocName(song.GequInfo.MingCheng);
    printer.setCreator(QStringLiteral("简韵工坊"));
}

} // namespace

std::optional<QString> printScore(const Song& song, PrintLayout layout, QPrinter& printer)
{
    // Set again here, because the preview hands in its own printer; the origin must be at the
    // paper's corner, where the score puts its margins.
    printer.setFullPage(true);
    const PrintedScore score(song, optionsFor(printer, layout));
    int from = 1, to = score.pageCount();
    // A fromPage of 0 means no range was chosen. Otherwise the end is clamped to the page count.
    // For example, a range of 3–10 on a 5-page score prints pages 3–5, and a range starting past
    // the last page prints nothing.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = std::max(1, printer.fromPage());
        to = std::min(to, std::max(from, printer.toPage()));
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return QStringLiteral("无法开始打印。");
    // A full-page printer's origin is the paper's top left corner.
    const double ratio = printer.resolution() / 96.0;
    for (int page = from; page <= to; ++page) {
        // A new page is started before each page but the first.
        if (page > from && !printer.newPage())
            return QStringLiteral("无法打印第 %1 页。").arg(page);
        // save and restore keep the scale from compounding from one page to the next.
        painter.save();
        painter.scale(ratio, ratio);
        score.drawPage(painter, page - 1);
        painter.restore();
    }
    if (!painter.end())
        return QStringLiteral("打印没有完成。");
    return std::nullopt;
}

std::optional<QString> runPrintDialog(QWidget* parent, const Song& song, PrintLayout& layout)
{
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, song);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印"));
    auto* tab = new QWidget;
    tab->setWindowTitle(QStringLiteral("版式"));
    tab->setObjectName(QStringLiteral("printLayoutTab"));
    auto* box = new QVBoxLayout(tab);
    auto* group = new QButtonGroup(tab);
    for (PrintLayout l : {PrintLayout::Lead, PrintLayout::Full}) {
        auto* button = new QRadioButton(l == PrintLayout::Lead ? QStringLiteral("歌谱（主旋律、和弦、歌词）")
                                                               : QStringLiteral("总谱（所有用到的声部）"));
        button->setObjectName(l == PrintLayout::Lead ? QStringLiteral("layoutLead") : QStringLiteral("layoutFull"));
        button->setChecked(l == layout);
        // The button ids are PrintLayout's int values, so checkedId() converts straight back.
        group->addButton(button, int(l));
        box->addWidget(button);
    }
    box->addStretch();
    dialog.setOptionTabs({tab});
    // Cancelled: `layout` is untouched and there is no message.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    layout = PrintLayout(group->checkedId());
    return printScore(song, layout, printer);
}

QPrintPreviewDialog* makePrintPreview(QWidget* parent, const Song& song, PrintLayout& layout)
{
    // On the heap, because the dialog outlives this call; it is deleted when the dialog is
    // destroyed, and WA_DeleteOnClose makes closing the dialog destroy it.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    preparePrinter(*printer, song);
    auto* dialog = new QPrintPreviewDialog(printer, parent);
    dialog->setWindowTitle(QStringLiteral("打印预览"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QObject::destroyed, [printer] { delete printer; });
    // The caller's layout and song are both referenced, not copied, so they must stay alive as
    // long as the dialog.
    PrintLayout* chosen = &layout;
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [&song, chosen](QPrinter* p) {
        printScore(song, *chosen, *p);
    });
    // The combo is added only when the preview has a tool bar.
    if (auto* bar = dialog->findChild<QToolBar*>()) {
        auto* combo = new QComboBox(bar);
        combo->setObjectName(QStringLiteral("printLayout"));
        combo->addItem(printLayoutName(PrintLayout::Lead), int(PrintLayout::Lead));
        combo->addItem(printLayoutName(PrintLayout::Full), int(PrintLayout::Full));
        // Row 1 holds Full; any other layout shows as Lead.
        combo->setCurrentIndex(layout == PrintLayout::Full ? 1 : 0);
        bar->addSeparator();
        bar->addWidget(new QLabel(QStringLiteral("版式："), bar));
        bar->addWidget(combo);
        QObject::connect(combo, &QComboBox::currentIndexChanged, dialog, [dialog, combo, chosen](int) {
            *chosen = PrintLayout(combo->currentData().toInt());
            // updatePreview makes the preview emit paintRequested again, so the pages are painted
            // with the new *chosen.
            if (auto* preview = dialog->findChild<QPrintPreviewWidget*>())
                preview->updatePreview();
        });
    }
    return dialog;
}

QString chooseScorePdf(QWidget* parent, const QString& directory, PrintLayout& layout)
{
    // Both filters match *.pdf, so only the filter's text tells the two layouts apart.
    const QString lead = QStringLiteral("PDF文件，歌谱 (*.pdf)");
    const QString full = QStringLiteral("PDF文件，总谱 (*.pdf)");
    QFileDialog dialog(parent, QStringLiteral("将歌曲存为PDF文件"));
    dialog.setObjectName(QStringLiteral("scorePdfDialog"));
    dialog.setNameFilters({lead, full});
    dialog.selectNameFilter(layout == PrintLayout::Full ? full : lead);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (!directory.isEmpty())
        dialog.setDirectory(directory);
    // Cancelling, or ending with no file chosen, returns an empty path and leaves `layout` alone.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Any filter other than the full one counts as the lead layout.
    layout = dialog.selectedNameFilter() == full ? PrintLayout::Full : PrintLayout::Lead;
    return dialog.selectedFiles().front();
}

} // namespace jy::view
