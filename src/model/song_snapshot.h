#pragma once

#include "model/song.h"

#include <array>

namespace jy {

// The document part of a song (header, note grid, the lines' members), to put
// back when an operation that changes several places is refused halfway.
class SongSnapshot {
public:
    explicit SongSnapshot(const Song& song) : header_(song.GequInfo), grid_(song.NoteGrid)
    {
        for (int i = 0; i < kLineCount; ++i)
            lines_[static_cast<std::size_t>(i)] = LineMembers::of(song.line(i));
    }

    void restore(Song& song) const
    {
        song.GequInfo = header_;
        song.NoteGrid = grid_;
        for (int i = 0; i < kLineCount; ++i)
            lines_[static_cast<std::size_t>(i)].to(song.line(i));
    }

private:
    struct LineMembers {
        std::int16_t Volume = 0;
        std::int16_t yueqi_bianhao = 0;
        QString shuxing;
        QString geci;
        std::uint8_t Chanel = 0;
        QString name;

        static LineMembers of(const track& t) { return {t.Volume, t.yueqi_bianhao, t.shuxing, t.geci, t.Chanel, t.name}; }
        void to(track& t) const
        {
            t.Volume = Volume;
            t.yueqi_bianhao = yueqi_bianhao;
            t.shuxing = shuxing;
            t.geci = geci;
            t.Chanel = Chanel;
            t.name = name;
        }
    };

    SongHeader header_;
    NoteGridData grid_;
    std::array<LineMembers, kLineCount> lines_;
};

// Runs op on the song; when it is refused, the song is put back as it was.
template <class Op>
Refusal wholeOrNothing(Song& song, Op&& op)
{
    const SongSnapshot before(song);
    Refusal refusal = op();
    if (refusal)
        before.restore(song);
    return refusal;
}

} // namespace jy
