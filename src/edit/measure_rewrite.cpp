#include "edit/measure_rewrite.h"

#include "edit/measure_layout.h"
#include "model/note_codes.h"
#include "model/song.h"

namespace jy {

MeasureRewrite::MeasureRewrite(const track& line, int A, int E, int P)
    : line_(line), A_(A), E_(E), P_(P)
{
    const Song& song = *line.song();
    const int n = E - A + 1;
    work_.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        work_[static_cast<std::size_t>(k)] = Cell{song.NoteGrid.note(line.LineHao, A + k), song.NoteGrid.attr(line.LineHao, A + k)};
    time_ = line.getTimes(A, E);
    original_ = time_;
}

int MeasureRewrite::onsetOf(int index) const
{
    int t = 0;
    for (int k = 1; k < index && k < static_cast<int>(original_.size()); ++k)
        t += original_[static_cast<std::size_t>(k)];
    return t;
}

LyricsFollow MeasureRewrite::follow(bool newStartsSound) const
{
    if (residue_ < 0 || time_[static_cast<std::size_t>(residue_)] == 0 || !isRestOrNote(residueCell_.note))
        return {};
    const int tP = onsetOf(P_ - A_);
    if (newStartsSound && onsetOf(residue_) <= tP)
        return {};
    return LyricsFollow{A_ + residue_, tP + consumed_};
}

bool MeasureRewrite::consume(int L)
{
    if (L <= 0)
        return true;   // a symbol without time takes nothing from the measure
    consumed_ = L;
    const Song& song = *line_.song();
    const int last = E_ - A_;
    int k = P_ - A_;
    int R = L;
    Cell remembered;
    while (R > 0 && k <= last) {
        const auto ku = static_cast<std::size_t>(k);
        // A triplet group in the way is broken first. A triplet note outside
        // any whole group (only a damaged file holds one) is taken as it is.
        if ((song.NoteGrid.note(line_.LineHao, A_ + k) & kTripletFlag) && line_.tripletGroupAt(A_ + k)) {
            tripletColumn_ = A_ + k;
            return false;
        }
        Cell& cell = work_[ku];
        const int code = cell.note & kFlagsMask;
        if (code == kDot && time_[ku] == 0) {
            // A dot that lasts nothing (after a one-tick note) would take half
            // of the new symbol: it goes.
            cell = Cell{};
        } else if (code == kDot || code == kDash) {
            // A consumed dot or dash leaves a silent rest of its duration.
            cell.note = kRest;
            cell.attr &= kDurationMask;
        }
        remembered = cell;
        if (time_[ku] != 0 && R >= time_[ku])
            cell = Cell{};
        R -= time_[ku];
        ++k;
    }

    // What the new symbol leaves of the last column it reached, plus the dots
    // that belonged to that column, goes back into it.
    const int g = k - 1;
    const auto gu = static_cast<std::size_t>(g);
    residue_ = g;
    time_[gu] = -R;
    for (int j = k; j <= last; ++j) {
        Cell& cell = work_[static_cast<std::size_t>(j)];
        if (isRestOrNote(cell.note))
            break;
        if (cell.note == kDot) {
            time_[gu] += time_[static_cast<std::size_t>(j)];
            cell = Cell{};
        }
    }
    if (time_[gu] != 0)
        work_[gu] = remembered;
    residueCell_ = remembered;
    return true;
}

std::vector<Cell> MeasureRewrite::output(std::span<const Cell> inserted) const
{
    std::vector<Cell> out;
    out.reserve(work_.size() + inserted.size() + 8);
    const int p = P_ - A_;
    for (int k = 0; k < p; ++k)
        out.push_back(work_[static_cast<std::size_t>(k)]);
    out.insert(out.end(), inserted.begin(), inserted.end());
    for (int j = p; j <= E_ - A_; ++j) {
        const Cell cell = work_[static_cast<std::size_t>(j)];
        const int t = time_[static_cast<std::size_t>(j)];
        if ((cell.note & kFlagsMask) == kDot || (t == 0 && !cell.empty())) {
            out.push_back(cell);
            continue;
        }
        if (j != residue_) {
            if (t != 0)
                out.push_back(cell);
            continue;
        }
        // Split the time left of the last column reached into note values,
        // longest first. Every time splits exactly: the shortest values last
        // one and two ticks (only a damaged file holds times that need them).
        const auto note = static_cast<std::uint8_t>(cell.note & ~kTripletFlag);
        int left = t;
        for (int exponent = 0; left > 0 && exponent <= kShortestExponent; ++exponent) {
            const int value = baseLength(exponent);
            for (; left >= value; left -= value)
                out.push_back(Cell{note, static_cast<std::uint8_t>((cell.attr & 0xF0) + exponent)});
        }
    }

    // Only cells with a note byte are packed back.
    std::erase_if(out, [](const Cell& c) { return c.note == 0; });
    // A sign or mark may not stand directly before the closing bar line.
    const std::vector<int> times = cellTimes(line_, out);
    std::size_t keep = out.size();
    while (keep > 1 && times[keep - 1] == 0 && out[keep - 1].note != kBarLine)
        --keep;
    out.resize(keep);
    return out;
}

Refusal commitMeasure(track& line, int A, int E, std::span<const Cell> cells, LyricsFollow follow)
{
    return layoutMeasure(*line.song(), A, E, line.LineHao, cells, follow);
}

} // namespace jy
