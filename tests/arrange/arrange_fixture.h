#pragma once

#include "arrange/arrange_common.h"
#include "edit/layout_check.h"
#include "model/song.h"
#include "support/song_builder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace jy::test {

// Types one string of tokens per measure into a line, measure 0 first.
inline void typeMeasures(Song& song, int line, const std::vector<std::string>& measures)
{
    for (std::size_t m = 0; m < measures.size(); ++m)
        typeInto(song, line, static_cast<int>(m), measures[m]);
}

// Column of the first beat cell of a measure (on the chord line).
inline int beatColumn(const Song& song, int measure)
{
    return firstBeatColumn(song, measureStart(song, measure));
}

inline int chordAt(const Song& song, int measure) { return song.NoteGrid.note(0, beatColumn(song, measure)); }
inline int patternAt(const Song& song, int measure) { return song.NoteGrid.attr(0, beatColumn(song, measure)); }

// What an operation that is refused must leave unchanged.
struct SongState {
    explicit SongState(const Song& song) : header(song.GequInfo), grid(song.NoteGrid)
    {
        for (const auto& line : song.Lines)
            kinds.push_back(line.shuxing + QLatin1Char('/') + line.name + QLatin1Char('/') + QString::number(line.yueqi_bianhao));
    }
    bool operator==(const SongState&) const = default;

    SongHeader header;
    NoteGridData grid;
    std::vector<QString> kinds;
};

} // namespace jy::test
