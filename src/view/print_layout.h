#pragma once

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

namespace detail {
struct SongCopy;
}

struct PrintOptions {
    QPageSize pageSize{QPageSize::A4};   // portrait
    double marginMm = 15;
    int pngDpi = 300;
};

// One system: song columns firstCol..lastCol drawn at `scale`, top at y
// (logical pixels, 96 to the inch, from the page's top edge).
struct PrintSystem {
    int firstCol = 0;
    int lastCol = 0;
    double scale = 1;
    double y = 0;
};

// The whole song laid out as a printable score: a header, then systems of
// whole measures stacked down the pages. The song is copied once, under its
// lock; drawing works on the copy.
class PrintedScore {
public:
    explicit PrintedScore(const Song& song, const PrintOptions& options = {},
                          const ScoreMetrics& metrics = scoreMetrics());
    ~PrintedScore();

    int pageCount() const { return int(pages_.size()); }
    // The page size in logical pixels (96 to the inch).
    QSizeF pageSize() const { return pageSize_; }
    const std::vector<PrintSystem>& systems(int page) const { return pages_[std::size_t(page)]; }
    // The lines each system shows, top to bottom (0 for the chord row).
    const std::vector<int>& lines() const { return lines_; }

    // Draws page `page` (from 0) in logical pixels with its top left at the origin.
    void drawPage(QPainter& painter, int page) const;

private:
    void layout();
    double rowHeight(int line) const;   // twips

    PrintOptions options_;
    ScoreMetrics metrics_;
    std::unique_ptr<detail::SongCopy> copy_;
    int endCol_ = 1;
    QSizeF pageSize_;
    double margin_ = 0;
    double scale_ = 1;   // the whole score, when a system is taller than a page
    std::vector<int> lines_;
    std::vector<std::vector<PrintSystem>> pages_;
};

} // namespace jy::view
