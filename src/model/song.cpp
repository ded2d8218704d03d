/*
 * Builds and resets the empty song document. The constructor runs initGequ(), which resets the
 * header, grid, read cursors and play state, then rebinds and sets up all 21 lines.
 */
#include "model/song.h"

namespace jy {

Song::Song()
{
    initGequ();
}

void Song::resetLines()
{
    // Each line is replaced by a fresh track bound to this song.
    for (auto& l : Lines)
        l = track(this);
}

void Song::initGequ()
{
    GequInfo = SongHeader{};
    GequInfo.JiePai = 0;
    GequInfo.MingCheng = QStringLiteral("无标题");
    GequInfo.EndCOL = 1;
    GequInfo.Diao = 3;
    GequInfo.SuDu = 120;
    GequInfo.BeiYong.clear();

    NoteGrid.clear();
    NextCOL.fill(0);
    play.MaxPlayCOL.store(0);
    play.LinePlaying.fill(0);

    resetLines();
    for (int i = 0; i < kLineCount; ++i) {
        track& t = line(i);
        t.LineHao = static_cast<std::int16_t>(i);
        // Code 12 is the bar line in column 0 that EndCOL = 1 follows.
        NoteGrid.setNote(i, 0, 12);
        t.geci = QStringLiteral("｜");
        t.Volume = 100;
        t.Chanel = static_cast<std::uint8_t>(i % 16);
    }
    line(0).shuxing = kind::chord();
    line(0).name = QStringLiteral("和声部");
    line(1).shuxing = kind::mainMelody();
    line(1).name = QStringLiteral("主旋律");

    GequFile = QStringLiteral("无标题.MUS");
}

} // namespace jy
