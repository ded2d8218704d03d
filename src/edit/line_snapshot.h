/*
 * Saves both grid layers of one line's cells when constructed and writes them back unchanged on
 * restore(). Lyrics, line properties and the other lines are not touched.
 */
#pragma once

#include "model/note_grid.h"
#include "model/song.h"

#include <algorithm>
#include <array>
#include <vector>

namespace jy {

// A copy of one line's cells, to put back when a write is refused.
class LineSnapshot {
public:
    // Keeps a reference to the line's song, so the song must outlive the snapshot. Copies all
    // kColCount bytes of each layer, not only the columns up to EndCOL.
    explicit LineSnapshot(track& line)
        : song_(*line.song()), lineNo_(line.LineHao)
    {
        for (int layerIndex = 0; layerIndex < 2; ++layerIndex) {
            const std::uint8_t* bytes = song_.NoteGrid.layer(layerIndex, lineNo_);
            layers_[static_cast<std::size_t>(layerIndex)].assign(bytes, bytes + kColCount);
        }
    }

    void restore()
    {
        for (int layerIndex = 0; layerIndex < 2; ++layerIndex) {
            const auto& saved = layers_[static_cast<std::size_t>(layerIndex)];
            std::copy(saved.begin(), saved.end(), song_.NoteGrid.layer(layerIndex, lineNo_));
        }
    }

private:
    Song& song_;
    int lineNo_;
    std::array<std::vector<std::uint8_t>, 2> layers_;
};

} // namespace jy
