#pragma once

#include "model/song.h"

namespace jy::fuzz {

// True when everything a file open may change is the same in both songs.
inline bool sameSong(const Song& a, const Song& b)
{
    if (!(a.GequInfo == b.GequInfo) || a.GequFile != b.GequFile || !(a.NoteGrid == b.NoteGrid))
        return false;
    for (int i = 0; i < kLineCount; ++i) {
        const track& x = a.line(i);
        const track& y = b.line(i);
        if (x.LineHao != y.LineHao || x.Volume != y.Volume || x.yueqi_bianhao != y.yueqi_bianhao
            || x.shuxing != y.shuxing || x.geci != y.geci || x.Chanel != y.Chanel || x.name != y.name
            || x.CurrentPlayCOL != y.CurrentPlayCOL || x.song() != &a)
            return false;
    }
    return true;
}

} // namespace jy::fuzz
