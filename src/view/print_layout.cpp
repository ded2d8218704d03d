/*
 * Lays out a song as printed pages and paints them. The constructor copies the song's columns up
 * to EndCOL under the song's lock and then calls layout(). layout() keeps the lines that have
 * content and adds up their row heights in twips, at 15 to the pixel. It shrinks everything if one
 * system does not fit below the first page's header, splits the columns into measures at bar
 * lines, and packs whole measures into systems as wide as the page. It then stacks the systems
 * down pages. drawPage paints the first page's header, each system's rows through RowPainter, and
 * the page number footer.
 */
#include "view/print_layout.h"

#include "accomp/chord_code.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "view/score_draw.h"
#include "view/score_font.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace jy::view {

using namespace detail;

namespace {

// Pixel sizes at 96 to the inch.
constexpr double kHeaderHeight = 84;    // px, first page only
constexpr double kFooterHeight = 24;
constexpr double kSystemGap = 18;
constexpr int kTitlePixelSize = 28;

QString meterText(int jiePai)
{
    const int beats = beatsPerMeasure(jiePai);
    return beats ? QStringLiteral("%1/4").arg(beats) : QString();
}

} // namespace

PrintedScore::PrintedScore(const Song& song, const PrintOptions& options, const ScoreMetrics& metrics)
    : options_(options)
    , metrics_(metrics)
{
    int endCol;
    {
        std::scoped_lock lock(song.mutex);
        endCol = song.GequInfo.EndCOL;
    }
    // At least one column and at most kMaxCol + 1, so an EndCOL of 0 still gives a one-column
    // score.
    endCol_ = std::clamp(endCol, 1, kMaxCol + 1);
    copy_ = std::make_unique<SongCopy>(copySong(song, 0, endCol_ - 1));
    layout();
}

PrintedScore::~PrintedScore() = default;

double PrintedScore::rowHeight(int line) const
{
    // Heights in twips: 675 is 45 pixels and 600 is 40 pixels; melody rows take the metrics'
    // HangGao.
    switch (rowKindOf(*copy_, line, line == 0)) {
    case RowKind::Chord:
    case RowKind::Percussion: return 675;
    case RowKind::Lyrics: return 600;
    case RowKind::Melody: return metrics_.HangGao;
    case RowKind::None: break;
    }
    return 0;
}

void PrintedScore::layout()
{
    const QSizeF inches = options_.pageSize.size(QPageSize::Inch);
    // The page in 96-dpi pixels; for example, A4's 8.27 inches comes to about 794.
    pageSize_ = QSizeF(inches.width() * 96, inches.height() * 96);
    margin_ = options_.marginMm / 25.4 * 96;
    const double contentW = pageSize_.width() - 2 * margin_;
    const double bottom = pageSize_.height() - margin_ - kFooterHeight;

    if (rowKindOf(*copy_, 0, true) == RowKind::Chord)
        lines_.push_back(0);
    for (int l = 1; l < kLineCount; ++l)
        if (rowKindOf(*copy_, l, false) != RowKind::None)
            lines_.push_back(l);
    double systemTwips = 0;
    for (int l : lines_)
        systemTwips += rowHeight(l);
    const double systemPx = systemTwips / 15;
    const double firstRoom = bottom - margin_ - kHeaderHeight;
    // The scale shrinks only when one system plus its gap is taller than the first page's room.
    // For example, with 900 of room and a 1000-pixel system, it is 900/1018 ≈ 0.88.
    scale_ = systemPx + kSystemGap > firstRoom ? firstRoom / (systemPx + kSystemGap) : 1.0;

    // Measures: runs of columns that end with a bar line on any line shown.
    auto isBar = [&](int c) {
        if (copy_->lines[0].noteAt(c) == kBarLine)
            return true;
        for (int l : lines_)
            if (l != 0 && (copy_->lines[std::size_t(l)].noteAt(c) & kFlagsMask) == kBarLine)
                return true;
        return false;
    };
    std::vector<std::pair<int, int>> measures;
    int start = 0;
    for (int c = 0; c < endCol_; ++c) {
        // A measure includes its bar column, and a bar at column 0 starts no measure. For example,
        // bars at 4 and 9 with endCol_ 12 give 0–4 and 5–9; the tail 10–11 is added next.
        if (isBar(c) && c > 0) {
            measures.emplace_back(start, c);
            start = c + 1;
        }
    }
    // Columns after the last bar form one more measure; with no bars at all, the whole song is one
    // measure.
    if (start < endCol_ || measures.empty())
        measures.emplace_back(start, std::max(start, endCol_ - 1));
    if (measures.size() > 1 && measures.front().second == 0)
        measures.erase(measures.begin());

    // Whole measures into systems as wide as the page allows.
    const double colPx = metrics_.ColWid / 15.0 * scale_;
    // How many scaled columns fit across the content width, at least 1.
    const int room = std::max(1, int(contentW / colPx));
    std::vector<PrintSystem> systems;
    // lastCol = firstCol - 1 marks a system that holds no measure yet.
    PrintSystem current{measures.front().first, measures.front().first - 1, 1.0, 0};
    for (const auto& [a, b] : measures) {
        const int width = b - current.firstCol + 1;
        // A measure that would overflow starts a new system, unless the current one is still
        // empty.
        if (current.lastCol >= current.firstCol && width > room) {
            systems.push_back(current);
            current = PrintSystem{a, a - 1, 1.0, 0};
        }
        current.lastCol = b;
        const int cols = current.lastCol - current.firstCol + 1;
        // A lone measure wider than the page is squeezed: 50 columns with room for 40 gives a
        // scale of 0.8.
        if (cols > room)
            current.scale = double(room) / cols;
    }
    systems.push_back(current);

    // Systems down the pages.
    const double height = systemPx * scale_;
    double y = margin_ + kHeaderHeight;
    pages_.emplace_back();
    for (PrintSystem s : systems) {
        const double h = height * s.scale;
        // A page takes at least one system even when it overflows; later pages start at the
        // margin, with no header.
        if (y + h > bottom && !pages_.back().empty()) {
            pages_.emplace_back();
            y = margin_;
        }
        s.y = y;
        pages_.back().push_back(s);
        y += h + kSystemGap * scale_;
    }
}

void PrintedScore::drawPage(QPainter& painter, int page) const
{
    // Page numbers outside the score draw nothing.
    if (page < 0 || page >= pageCount())
        return;
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), pageSize_), Qt::white);
    painter.setPen(QPen(Qt::black, 0));
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    if (page == 0) {
        const SongHeader& h = copy_->header;
        QFont title = scoreFontAt(kTitlePixelSize);
        painter.setFont(title);
        painter.drawText(QRectF(margin_, margin_, pageSize_.width() - 2 * margin_, 40), Qt::AlignHCenter | Qt::AlignTop,
                         h.MingCheng);
        painter.setFont(scoreFontAt(kLabelPixelSize));
        QString info = QStringLiteral("1=%1").arg(getDiaoName(h.Diao));
        const QString meter = meterText(h.JiePai);
        if (!meter.isEmpty())
            info += QStringLiteral("　") + meter;
        info += QStringLiteral("　♩=%1").arg(h.SuDu);
        // The info line sits 48 pixels below the margin, under the 40-pixel title box.
        painter.drawText(QRectF(margin_, margin_ + 48, pageSize_.width() - 2 * margin_, 24), Qt::AlignLeft | Qt::AlignTop,
                         info);
    }

    for (std::size_t i = 0; i < pages_[std::size_t(page)].size(); ++i) {
        const PrintSystem& s = pages_[std::size_t(page)][i];
        // How far back a tie or triplet may begin: the whole previous system.
        int lookback = 0;
        // prevFirst becomes the first column of the latest system that ends before this one. For
        // example, previous 30–59 and this one from 60 give a lookback of 30, passed to drawRow as
        // -30.
        if (s.firstCol > 0) {
            int prevFirst = 0;
            for (const auto& p : pages_)
                for (const PrintSystem& q : p)
                    if (q.lastCol < s.firstCol)
                        prevFirst = std::max(prevFirst, q.firstCol);
            lookback = s.firstCol - prevFirst;
        }
        const int lastV = s.lastCol - s.firstCol;
        painter.save();
        painter.translate(margin_, s.y);
        // The page-wide scale times the system's own squeeze.
        painter.scale(scale_ * s.scale, scale_ * s.scale);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Melody rows end at the system's last column, so that ties and triplet
        // arcs across the break show as open halves; names may run on to the margin.
        const double systemWidth = (lastV + 1) * metrics_.ColWid / 15.0;
        const double pageWidth = (pageSize_.width() - 2 * margin_) / (scale_ * s.scale);
        RowPainter rows(painter, metrics_);
        int rowTop = 0;
        for (int l : lines_) {
            const RowKind kind = rowKindOf(*copy_, l, l == 0);
            const double width = kind == RowKind::Melody ? systemWidth : std::max(systemWidth, pageWidth);
            // Row positions are in twips, turned into pixels here; the clip reaches 6 pixels past
            // each edge so marks beside a row still show.
            painter.setClipRect(QRectF(0, rowTop / 15.0 - 6, width, rowHeight(l) / 15.0 + 12));
            rows.drawRow(copy_->lines[std::size_t(l)], kind, s.firstCol, lastV, -lookback, rowTop);
            // rowTop accumulates twips; the painter's transform applies only the page and system
            // scales.
            rowTop += int(rowHeight(l));
        }
        painter.restore();
    }

    painter.setFont(scoreFontAt(kLyricsPixelSize));
    // The footer is centred across the whole page width, 6 pixels below the start of the footer
    // band.
    painter.drawText(QRectF(0, pageSize_.height() - margin_ - kFooterHeight + 6, pageSize_.width(), kFooterHeight),
                     Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("第 %1 页 / 共 %2 页").arg(page + 1).arg(pageCount()));
    painter.restore();
}

} // namespace jy::view
