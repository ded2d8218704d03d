#pragma once

// The printed score: lead sheet or full score, laid out as placed items with
// boxes on pages (layout), then painted from those items.

#include <QPageSize>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace jy {
class Song;
}

namespace jy::view {

enum class PrintLayout {
    Lead,   // 歌谱: the main melody with chord names above and its lyrics under it
    Full,   // 总谱: every line in use
};

// "歌谱" or "总谱".
QString printLayoutName(PrintLayout layout);
// "lead" or "full" (as the command line takes them); nothing for anything else.
std::optional<PrintLayout> parsePrintLayout(const QString& text);
// Lead sheet when the song has a melody line, else full score.
PrintLayout defaultPrintLayout(const Song& song);

struct PrintOptions {
    QPageSize pageSize{QPageSize::A4};   // portrait
    double marginMm = 15;
    int pngDpi = 300;
    std::optional<PrintLayout> layout;   // nothing: defaultPrintLayout
};

enum class PrintItemKind {
    Title,
    KeyMeter,      // "1=C 4/4 ♩=120"
    PageNumber,
    LineName,
    Bracket,       // joins the lines of a full-score system
    BarNumber,
    ChordName,
    PatternName,   // accompaniment pattern (chord line) or percussion pattern
    Continuation,  // a percussion pattern going on
    Digit,         // a note or a rest
    Sign,          // sharp, flat, natural: code
    Mark,          // instrument, tempo, volume, octave marks: code
    OctaveDot,
    Underline,
    AugmentationDot,
    Dash,
    Tie,           // code: 0 whole arc, 1 open at its right end, 2 open at its left end
    TripletMark,
    TripletArc,    // code: as Tie, and 3 open at both ends
    Lyric,
    VerseNumber,
    BarLine,
    FinalBarThin,
    FinalBarThick,
};

// One drawn thing, in page coordinates (logical pixels, 96 to the inch).
struct PrintItem {
    PrintItemKind kind;
    QRectF box;           // what it covers: ink of strokes, the text's line box
    QString text;         // texts
    double baseline = 0;  // texts: the baseline's y
    double scale = 1;     // texts and glyphs: the size against the natural one
    int code = 0;         // signs, marks, ties and triplet arcs: see the kinds
    int line = -1;        // the score line it belongs to, -1 for none
    int col = -1;         // the song column it stands for, -1 for none
};

// One system: song columns firstCol..lastCol (lastCol its closing bar line).
struct PrintSystem {
    int firstCol = 0;
    int lastCol = 0;
    int firstMeasure = 1;   // counted from 1
    int measures = 0;
    double scale = 1;       // below 1 when a measure is wider than the page
    double y = 0;           // top, page coordinates
    double left = 0;        // where the music starts (after line names)
    double right = 0;       // the right edge of its last bar line
    double height = 0;
    bool justified = false;
};

// The whole song laid out for printing. The song is copied once, under its
// lock; layout and drawing work on the copy.
class PrintedScore {
public:
    explicit PrintedScore(const Song& song, const PrintOptions& options = {});
    ~PrintedScore();

    PrintLayout layout() const { return layout_; }
    int pageCount() const { return int(pages_.size()); }
    // The page size in logical pixels (96 to the inch).
    QSizeF pageSize() const { return pageSize_; }
    // The area between the margins.
    QRectF contentRect() const { return content_; }
    const std::vector<PrintSystem>& systems(int page) const { return pages_[std::size_t(page)].systems; }
    const std::vector<PrintItem>& items(int page) const { return pages_[std::size_t(page)].items; }
    // The lines each system shows, top to bottom (0 for the chord line).
    const std::vector<int>& lines() const { return lines_; }

    // Draws page `page` (from 0) in logical pixels with its top left at the origin.
    void drawPage(QPainter& painter, int page) const;

    struct Page {
        std::vector<PrintSystem> systems;
        std::vector<PrintItem> items;
    };

private:
    PrintLayout layout_ = PrintLayout::Lead;
    QSizeF pageSize_;
    QRectF content_;
    std::vector<int> lines_;
    std::vector<Page> pages_;
};

} // namespace jy::view
