#pragma once

#include "model/message.h"

#include <QString>
#include <cstdint>

namespace jy {

class Song;

// One score line. Its queries walk the line of the note grid whose number is
// LineHao; its writing operations change that line and lay measures out anew.
class track {
public:
    track() = default;
    explicit track(Song* song) : song_(song) {}

    // Public members, in the order of the song file.
    std::int16_t LineHao = 0;
    std::int16_t Volume = 128;
    std::int16_t yueqi_bianhao = 0;
    QString shuxing;
    QString geci;
    std::uint8_t Chanel = 0;
    QString name;
    std::int16_t CurrentPlayCOL = 0;

    // Line navigation and timing.
    int getTime(int col) const;
    int getTimeYin(int col) const;
    int getTimeHesheng(int col) const;
    int nextChar(int col) const;
    int nextYin(int col) const;
    int getXiaoJieBegin(int col) const;
    int getXiaoJieEnd(int col) const;
    int MGetnext() const;
    int IsYinPlay(int col) const;
    int getYinGao(int col) const;
    int getDiaoPianYi() const;

    // Note writing. A refusal carries the message for the user.
    Refusal writeYin(int COL, std::uint8_t Myin, std::uint8_t Mtime);
    Refusal write3LianYin(int COL, std::uint8_t Myin, std::uint8_t Mtime);
    void AddXiaoJie();
    void del3LianYin(int COL);

    Song* song() const { return song_; }

private:
    friend class Song;
    std::uint8_t noteAt(int col) const;
    std::uint8_t attrAt(int col) const;
    int timeOfPlainColumn(int col) const;

    Song* song_ = nullptr;
};

} // namespace jy
