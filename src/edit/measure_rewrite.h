#pragma once

#include "edit/measure_layout.h"
#include "model/message.h"
#include "model/note_grid.h"

#include <span>
#include <vector>

namespace jy {

class track;

// The rewrite of one line's measure around a new symbol: the measure is
// copied, the new symbol consumes its time from the insertion column on, and
// what is left is split back into note values behind it.
class MeasureRewrite {
public:
    // A and E bound the measure (opening bar line, last column); P is the insertion column.
    MeasureRewrite(const track& line, int A, int E, int P);

    // Consumes L ticks from the insertion column. Returns false when a column
    // to consume belongs to a triplet group: the caller breaks it (del3LianYin)
    // and starts over.
    bool consume(int L);

    // The measure's cells from its opening bar line: those before the
    // insertion column, then `inserted`, then the rest; what is left of the
    // last column consumed is split into note values.
    // Empty entries and signs or marks left after the last timed entry are dropped.
    std::vector<Cell> output(std::span<const Cell> inserted) const;

    int tripletColumn() const { return tripletColumn_; }

    // The note whose remainder the new symbol pushed later (its lyrics follow
    // it): a note it cut into from inside, or any it cut when the new symbol
    // starts no sound of its own (a dot, a dash). After consume.
    LyricsFollow follow(bool newStartsSound) const;
    // Ticks from the measure's start to the insertion column, and the time consumed.
    int insertionOnset() const { return onsetOf(P_ - A_); }
    int consumed() const { return consumed_; }

private:
    const track& line_;
    int A_;
    int E_;
    int P_;
    std::vector<Cell> work_;
    std::vector<int> time_;
    int tripletColumn_ = -1;
    int residue_ = -1;   // index of the last column consumed; its time left is split anew
    std::vector<int> original_;   // the columns' times before consuming
    Cell residueCell_;
    int consumed_ = 0;

    int onsetOf(int index) const;
};

// Writes the rewritten measure A..E of a line and lays it out across all lines.
Refusal commitMeasure(track& line, int A, int E, std::span<const Cell> cells, LyricsFollow follow = {});

} // namespace jy
