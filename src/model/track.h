#pragma once

#include "model/message.h"

#include <QString>
#include <array>
#include <optional>
#include <array>
#include <cstdint>
#include <vector>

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
    // Whether the line's cells last a beat each (the chord line, percussion
    // lines) rather than by the melody rule. Line 0 is always the chord line
    // and line 1 always a melody, whatever their kind text says.
    bool timedByBeats() const;
    int getTime(int col) const;
    int getTimeYin(int col) const;
    int getTimeHesheng(int col) const;
    // getTime of every column from..to, in one pass (long runs of dots stay linear).
    std::vector<int> getTimes(int from, int to) const;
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
    // The three columns of the triplet group that spans COL, if one does.
    std::optional<std::array<int, 3>> tripletGroupAt(int COL) const;

    // Players: one clock tick of this line, and the preparation for a playback or an export.
    void init();
    void init_savemidi();
    void Play();
    void PlayXuanLiu();
    void PlayHexianYinFu();
    void PlayHexian();
    void PlayDaJiYinFu();
    void PlayDaJi();
    void init_hexian();
    // Forgets every note this line's players remember as sounding (after they were silenced).
    void forgetSounding();

    Song* song() const { return song_; }

    static constexpr int kVoices = 21;

private:
    void resetPlayer();
    void runVoices(bool chord);
    void walkBeats(bool chord);

    // Player state.
    std::uint8_t HexianCode = 0;
    std::int16_t JieZouHao = 0;
    std::array<std::int32_t, kVoices> VoiceLeft{};
    std::array<std::int16_t, kVoices> VoiceStep{};
    std::array<std::int16_t, kVoices> VoiceOn{};
    std::array<std::uint8_t, kVoices> VoiceYin{};
    std::array<std::uint8_t, kVoices> VoiceLastYin{};
    std::array<std::int16_t, 9> ShengJiang{};
    std::int16_t LianYinFlag = 0;
    std::uint8_t CurYin = 0;
    std::uint8_t LastYin = 0;
    std::int32_t TimeLeft = 0;
    // The key and channel (channel * 128 + key) that the melody's last Note On went out as; -1 for none.
    std::int16_t LastYinSent = -1;

    friend class Song;
    std::uint8_t noteAt(int col) const;
    std::uint8_t attrAt(int col) const;
    int timeOfPlainColumn(int col) const;
    bool isWholeGroup(const std::array<int, 3>& group, int E) const;

    Song* song_ = nullptr;
};

} // namespace jy
