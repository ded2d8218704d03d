#pragma once

// The printed score written to files: PDF, or PNG images one per page. Every
// file is written whole or not at all (model/file_writing.h).

#include "view/print_score.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace jy {
class Song;
}

namespace jy::view {

// The song as a PDF file, written whole or not at all. The message on failure.
std::optional<QString> exportPdf(const Song& song, const QString& path, const PrintOptions& options = {});
// The song as PNG images, one per page: `path` for one page, else path's
// base name with "-1", "-2"... Written all or none. Once the new pages are in
// place, pages of an earlier export to the same name that the new one does
// not have are removed (its "-N" pages past the new count; the numbered set
// when the new export has one page; the plain name when it has several).
// The message on failure.
std::optional<QString> exportPng(const Song& song, const QString& path, const PrintOptions& options = {});
// The files exportPng writes for a score of `pages` pages.
QStringList pngPagePaths(const QString& path, int pages);
// As `kind` says ("pdf" or "png"), else by the suffix of path.
std::optional<QString> exportScore(const Song& song, const QString& path, const PrintOptions& options = {},
                                   const QString& kind = {});

} // namespace jy::view
