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

} // namespace jy::bench
