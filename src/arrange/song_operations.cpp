/*
 * Carries out the whole-song commands: resetting the song to a new empty one, moving the chord
 * line's chords when the key changes, and giving a line a new kind and rewriting its notes from
 * the chord line. The two commands that change a live song take song.mutex themselves; CreateGequ
 * leaves locking to the caller.
 */
#include "arrange/song_operations.h"

#include "accomp/chord_code.h"
#include "arrange/arrange_common.h"
#include "edit/measure_layout.h"
#include "model/song.h"
#include "model/song_snapshot.h"

#include <mutex>

namespace jy {

void CreateGequ(Song& song, const QString& title, int jiePai, int diao)
{
    // The header fields below are written after initGequ, so these values win over whatever it
    // sets.
    song.initGequ();
    song.GequInfo.Diao = static_cast<std::int16_t>(diao);
    song.GequInfo.MingCheng = title;
    song.GequInfo.JiePai = static_cast<std::int16_t>(jiePai);
    song.GequInfo.SuDu = 120;
    song.GequInfo.EndCOL = 1;
    song.GequInfo.BeiYong.clear();
    song.GequFile = QStringLiteral("无标题.MUS");
}

QString keyButtonText(int diao)
{
    return QStringLiteral("1=") + getDiaoName(diao);
}

void changeSongKey(Song& song, int newKey)
{
    // One lock covers both the chord rewrite and the key store, so playback never sees chords of
    // one key with the other key.
    std::scoped_lock lock(song.mutex);
    // YiDiaoHeshengBu takes the old key as an argument, so it must run before Diao is overwritten.
    if (newKey != song.GequInfo.Diao)
        YiDiaoHeshengBu(song, song.GequInfo.Diao, newKey);
    song.GequInfo.Diao = static_cast<std::int16_t>(newKey);
}

Refusal setLineKind(Song& song, int L, const QString& kind)
{
    if (L < 2 || L >= kLineCount)
        return std::nullopt;
    std::scoped_lock lock(song.mutex);
    // The kind, the lyrics and the rewritten notes are handed to wholeOrNothing together, with the
    // refusal from ResetLineFromHesheng as the lambda's result.
    return wholeOrNothing(song, [&] {
        track& t = song.line(L);
        t.shuxing = kind;
        if (kind == kind::lyrics())
            t.geci = getKongGe(song.GequInfo.EndCOL + 1);
        return ResetLineFromHesheng(song, L);
    });
}

} // namespace jy
