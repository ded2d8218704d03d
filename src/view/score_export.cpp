/*
 * Turns a Song into a PDF file or a set of PNG files by asking PrintedScore for its pages and
 * drawing each on a painter scaled from 96-dpi logical pixels to the target's resolution.
 * exportScore picks the format from `kind` or the path's suffix, after making sure a
 * QGuiApplication exists, since fonts need one. Both exporters build every byte in memory first
 * and only then hand it to writeWhole or writeAllWhole, whose Refusal text becomes the returned
 * message. After PNG pages are in place, removeOldPages deletes numbered pages of an earlier
 * export that the new set did not overwrite.
 */
#include "view/score_export.h"

#include "model/file_writing.h"
#include "model/song.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace jy::view {

namespace {

// A page of an earlier export that may be removed: a regular file, not a
// symlink, a folder or a device.
bool isOldPage(const QString& path)
{
    // QFileInfo::isFile follows symlinks, so a link to a regular file passes it; the isSymLink
    // test is what keeps such links from being removed.
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// "-N" pages of an earlier export from `first` on, as long as they follow on.
void removeOldPages(const QString& path, int first)
{
    // Stem and suffix are built exactly as pngPagePaths builds them, so the names probed here are
    // the ones an earlier export wrote.
    const QFileInfo info(path);
    const QString stem = info.path() + u'/' + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    // The scan stops at the first gap: an earlier export of 5 pages replaced by 3 gives first = 4,
    // removes "-4" and "-5", then stops because "-6" is not an old page.
    for (int i = first;; ++i) {
        const QString page = QStringLiteral("%1-%2.%3").arg(stem).arg(i).arg(suffix);
        if (!isOldPage(page))
            break;
        QFile::remove(page);
    }
}

} // namespace

std::optional<QString> exportPdf(const Song& song, const QString& path, const PrintOptions& options)
{
    // The layout is made before any output exists; nothing reaches `path` until the whole PDF sits
    // in `pdf`.
    const PrintedScore score(song, options);
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(options.pageSize);
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 1200 dpi the ratio below is 1200 / 96 = 12.5 device dots per logical pixel.
        writer.setResolution(1200);
        {
            // The lock covers only reading the title and is released before any page is drawn.
            std::scoped_lock lock(song.mutex);
            writer.setTitle(song.GequInfo.MingCheng);
        }
        writer.setCreator(QStringLiteral("简韵工坊"));
        QPainter painter;
        // Returning here destroys the painter, writer and buffer in scope; the file at `path` is
        // untouched.
        if (!painter.begin(&writer))
            return QStringLiteral("无法生成 PDF。");
        const double ratio = writer.resolution() / 96.0;
        for (int page = 0; page < score.pageCount(); ++page) {
            // The first page exists once begin() succeeds; only later pages need newPage().
            if (page > 0 && !writer.newPage())
                return QStringLiteral("无法生成 PDF 的第 %1 页。").arg(page + 1);
            // save/restore keeps the scale from piling up: without it the second page would be
            // drawn at 12.5 × 12.5.
            painter.save();
            painter.scale(ratio, ratio);
            score.drawPage(painter, page);
            painter.restore();
        }
        if (!painter.end())
            return QStringLiteral("无法生成 PDF。");
    }
    // The in-memory PDF is written in one call; a Refusal that tests true carries the message
    // returned to the caller.
    if (Refusal r = writeWhole(pdf, path))
        return r->text;
    return std::nullopt;
}

// For "out/score.png" and 3 pages this gives "out/score-1.png" to "out/score-3.png"; a path
// without suffix gets ".png". A count of 1 or less returns the path unchanged.
QStringList pngPagePaths(const QString& path, int pages)
{
    if (pages <= 1)
        return {path};
    const QFileInfo info(path);
    const QString stem = info.path() + u'/' + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    QStringList paths;
    for (int i = 1; i <= pages; ++i)
        paths << QStringLiteral("%1-%2.%3").arg(stem).arg(i).arg(suffix);
    return paths;
}

std::optional<QString> exportPng(const Song& song, const QString& path, const PrintOptions& options)
{
    const PrintedScore score(song, options);
    // A device or FIFO takes one image: several pages need files of their own.
    if (score.pageCount() > 1 && isSpecialTarget(path))
        return QStringLiteral("乐谱有 %1 页，不能作为一张 PNG 图片写入 %2：请写到 .png 文件名，每页一个文件。")
            .arg(score.pageCount())
            .arg(path);
    const QStringList paths = pngPagePaths(path, score.pageCount());
    // At 300 dpi the ratio is 3.125, so a page 794 logical pixels wide becomes ceil(2481.25) =
    // 2482 image pixels.
    const double ratio = options.pngDpi / 96.0;
    const QSize size(int(std::ceil(score.pageSize().width() * ratio)), int(std::ceil(score.pageSize().height() * ratio)));
    // Every page is encoded first; the files are written together, all or none.
    std::vector<std::pair<QString, QByteArray>> files;
    for (int page = 0; page < score.pageCount(); ++page) {
        QImage image(size, QImage::Format_RGB32);
        // The dpi is stored in the image as dots per meter: 300 / 0.0254 = 11811.02, rounded to
        // 11811.
        image.setDotsPerMeterX(int(std::lround(options.pngDpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(options.pngDpi / 0.0254)));
        // A new RGB32 image holds undefined pixels, so the page background is set before drawing.
        image.fill(Qt::white);
        {
            // The painter lives only in this block, so it has finished with the image before the
            // image is encoded.
            QPainter painter(&image);
            painter.scale(ratio, ratio);
            score.drawPage(painter, page);
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return QStringLiteral("无法生成第 %1 页的 PNG 图片。").arg(page + 1);
        // paths holds one name per page here, so paths[page] is the file for this page.
        files.emplace_back(paths[page], std::move(png));
    }
    if (Refusal r = writeAllWhole(files))
        return r->text;
    // The new pages are in place: an earlier export's extra pages go.
    if (paths.size() == 1) {
        // A single new page: any "-1", "-2"... set from a multi-page export is stale.
        removeOldPages(path, 1);
    } else {
        // Several new pages: stale pages begin past the new count, and a plain-named single page
        // from before is removed too.
        removeOldPages(path, int(paths.size()) + 1);
        if (isOldPage(path))
            QFile::remove(path);
    }
    return std::nullopt;
}

std::optional<QString> exportScore(const Song& song, const QString& path, const PrintOptions& options,
                                   const QString& kind)
{
    // A headless run may come without an application object: fonts need a
    // graphical one, on the offscreen platform when nothing else is asked for.
    std::unique_ptr<QGuiApplication> app;
    // The application made here is owned by `app` and destroyed when this function returns.
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps references to argc and argv, so they are static and outlive it.
        static int argc = 1;
        static char name[] = "jianyun";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return QStringLiteral("导出乐谱需要图形环境（QGuiApplication）。");
    }
    // An explicit kind wins over the suffix; both are compared in lower case, so "Score.PDF"
    // exports as PDF.
    const QString suffix = (kind.isEmpty() ? QFileInfo(path).suffix() : kind).toLower();
    if (suffix == QLatin1String("pdf"))
        return exportPdf(song, path, options);
    if (suffix == QLatin1String("png"))
        return exportPng(song, path, options);
    return QStringLiteral("不认识乐谱文件的类型：%1（可用 .pdf、.png）").arg(path);
}

} // namespace jy::view
