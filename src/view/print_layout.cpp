#include "view/print_layout.h"

#include "accomp/chord_code.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "view/score_draw.h"
#include "view/score_font.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace jy::view {

std::optional<QString> exportPdf(const Song& song, const QString& path, const PrintOptions& options)
{
    const PrintedScore score(song, options);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("无法写入文件：%1").arg(file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setPageSize(options.pageSize);
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(1200);
        writer.setTitle(song.GequInfo.MingCheng);
        writer.setCreator(QStringLiteral("简韵工坊"));
        QPainter painter;
        if (!painter.begin(&writer))
            return QStringLiteral("无法生成 PDF。");
        const double ratio = writer.resolution() / 96.0;
        for (int page = 0; page < score.pageCount(); ++page) {
            if (page > 0 && !writer.newPage())
                return QStringLiteral("无法生成 PDF 的第 %1 页。").arg(page + 1);
            painter.save();
            painter.scale(ratio, ratio);
            score.drawPage(painter, page);
            painter.restore();
        }
        if (!painter.end())
            return QStringLiteral("无法生成 PDF。");
    }
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("无法写入文件：%1").arg(file.errorString());
    if (!file.commit())
        return QStringLiteral("无法写入文件：%1").arg(file.errorString());
    return std::nullopt;
}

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
    const QStringList paths = pngPagePaths(path, score.pageCount());
    const double ratio = options.pngDpi / 96.0;
    const QSize size(int(std::ceil(score.pageSize().width() * ratio)), int(std::ceil(score.pageSize().height() * ratio)));
    // Every page goes to its own temporary file; they are committed only when all were written.
    std::vector<std::unique_ptr<QSaveFile>> files;
    for (int page = 0; page < score.pageCount(); ++page) {
        QImage image(size, QImage::Format_RGB32);
        image.setDotsPerMeterX(int(std::lround(options.pngDpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(options.pngDpi / 0.0254)));
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.scale(ratio, ratio);
            score.drawPage(painter, page);
        }
        auto file = std::make_unique<QSaveFile>(paths[page]);
        if (!file->open(QIODevice::WriteOnly) || !image.save(file.get(), "PNG"))
            return QStringLiteral("无法写入文件 %1：%2").arg(paths[page], file->errorString());
        files.push_back(std::move(file));
    }
    for (auto& file : files)
        if (!file->commit())
            return QStringLiteral("无法写入文件 %1：%2").arg(file->fileName(), file->errorString());
    return std::nullopt;
}

std::optional<QString> exportScore(const Song& song, const QString& path, const PrintOptions& options)
{
    // A headless run may come without an application object: fonts need a
    // graphical one, on the offscreen platform when nothing else is asked for.
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "jianyun";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return QStringLiteral("导出乐谱需要图形环境（QGuiApplication）。");
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return exportPdf(song, path, options);
    if (suffix == QLatin1String("png"))
        return exportPng(song, path, options);
    return QStringLiteral("不认识乐谱文件的类型：%1（可用 .pdf、.png）").arg(path);
}

} // namespace jy::view
