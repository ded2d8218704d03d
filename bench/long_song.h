#pragma once

#include "model/note_codes.h"
#include "model/song.h"

#include <cstdlib>
#include <memory>

namespace jy::bench {

// 1000 measures of 4/4 with every line in use: melodies of quarters on lines
// 1..19, lyrics spaces on line 20.
inline std::unique_ptr<Song> makeLongSong()
{
    auto song = std::make_unique<Song>();
    for (int l = 2; l < kLineCount; ++l)
        song->line(l).shuxing = kind::melody();
    song->line(20).shuxing = kind::lyrics();
    for (int m = 0; m < 1000; ++m) {
        if (song->line(1).writeYin(song->GequInfo.EndCOL, 0, 0))
            std::abort();
    }
    for (int l = 1; l < 20; ++l) {
        for (int c = 1; c < song->GequInfo.EndCOL; ++c) {
            if (song->NoteGrid.note(l, c) == kRest)
                song->NoteGrid.setNote(l, c, static_cast<std::uint8_t>(kDegree1 + (c + l) % 7));
        }
    }
    return song;
}

// `measures` measures of 4/4: quarter notes on line 1, the same an octave
// below on line 2, a chord with an accompaniment pattern and a percussion
// pattern in every measure.
inline std::unique_ptr<Song> makeArrangedSong(int measures, int tempo = 120)
{
    auto song = std::make_unique<Song>();
    song->GequInfo.SuDu = static_cast<std::int16_t>(tempo);
    song->line(2).shuxing = kind::melody();
    song->line(3).shuxing = kind::percussion();
    for (int m = 0; m < measures; ++m) {
        if (song->line(1).writeYin(song->GequInfo.EndCOL, 0, 0))
            std::abort();
    }
    static constexpr int kChords[] = {96, 192, 226, 36};
    static constexpr int kPatterns[] = {2, 3, 10, 6};
    static constexpr int kDrums[] = {5, 17, 30, 2};
    int measure = 0;
    for (int c = 1; c < song->GequInfo.EndCOL; ++c) {
        if (song->NoteGrid.note(1, c) == kBarLine) {
            ++measure;
            continue;
        }
        if (song->NoteGrid.note(1, c) != kRest)
            continue;
        song->NoteGrid.setNote(1, c, static_cast<std::uint8_t>(kDegree1 + c % 7));
        song->NoteGrid.setCell(2, c, static_cast<std::uint8_t>(kDegree1 + (c + 3) % 7), 0x90);  // one octave down
        if (song->NoteGrid.note(1, c - 1) == kBarLine) {
            song->NoteGrid.setCell(0, c, kChords[measure % 4], kPatterns[measure % 4]);
            song->NoteGrid.setAttr(3, c, kDrums[measure % 4]);
        }
    }
    return song;
}

} // namespace jy::bench
