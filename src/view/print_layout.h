#pragma once

#include "view/print_score.h"
#include "view/score_renderer.h"

#include <QPageSize>
#include <QSizeF>
#include <QStringList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace jy {
class Song;
}

namespace jy::view {

// The song as a PDF file, written whole or not at all. The message on failure.
std::optional<QString> exportPdf(const Song& song, const QString& path, const PrintOptions& options = {});
// The song as PNG images, one per page: `path` for one page, else path's
// base name with "-1", "-2"... Written all or none. The message on failure.
std::optional<QString> exportPng(const Song& song, const QString& path, const PrintOptions& options = {});
// The files exportPng writes for a score of `pages` pages.
QStringList pngPagePaths(const QString& path, int pages);
// By the suffix of path: .pdf or .png.
std::optional<QString> exportScore(const Song& song, const QString& path, const PrintOptions& options = {});

} // namespace jy::view
