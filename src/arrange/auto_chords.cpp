/*
 * Chooses one chord per measure from a fixed list of seven candidates, by how long the melody
 * sounds each candidate's tones. auto_peizhi_hexian walks the melody once with TongJiXuanLiu and
 * decides the mode with IsDaDiao. It then scores each measure's tally through bestChordFor and
 * chordScore, and transposes the winner into the song key with YiDiaoHexian before writing it at
 * the measure's first beat.
 */
#include "arrange/auto_chords.h"

#include "accomp/chord_code.h"
#include "arrange/arrange_common.h"
#include "arrange/melody_walk.h"
#include "model/song.h"

namespace jy {

namespace {

// Attribute value written on the first beat of the chord line to start the accompaniment pattern.
constexpr std::uint8_t kPatternJieZou1 = 3;
constexpr int kKeyC = 3;

// Ticks sounding on the chord's tones: root, third, fifth and a seventh if it has one.
int chordScore(const std::array<double, 13>& ticks, std::uint8_t code)
{
    double sum = 0;
    for (int tone = 1; tone <= 4; ++tone) {
        const int note = getHexianYinGao(code, tone);
        // getHexianYinGao values of 1 or less count as no tone; the summed ticks are truncated to
        // int.
        if (note > 1)
            sum += ticks[static_cast<std::size_t>(note % 12)];
    }
    return static_cast<int>(sum);
}

} // namespace

const ChordCandidates& candidateChords(bool major)
{
    static constexpr ChordCandidates kMajor{96, 192, 224, 36, 132, 164, 160};
    static constexpr ChordCandidates kMinor{36, 132, 164, 160, 96, 192, 224};
    return major ? kMajor : kMinor;
}

std::uint8_t bestChordFor(const MelodyWalk& walk, int m, bool major)
{
    if (m < 0 || m >= static_cast<int>(walk.YinTongJi.size()))
        return 0;
    const auto& ticks = walk.YinTongJi[static_cast<std::size_t>(m)];
    std::uint8_t best = 0;
    int bestScore = 0;
    // The strict comparison keeps the earlier candidate on a tie, and a measure whose best score
    // stays 0 returns 0.
    for (const std::uint8_t code : candidateChords(major)) {
        const int score = chordScore(ticks, code);
        if (score > bestScore) {
            best = code;
            bestScore = score;
        }
    }
    return best;
}

std::optional<Message> auto_peizhi_hexian(Song& song)
{
    MelodyWalk walk;
    TongJiXuanLiu(song, walk);
    const ModeDecision mode = IsDaDiao(walk);

    // Chords are chosen on the written pitches, as in C, and written in the song key.
    const int key = song.GequInfo.Diao;
    // Semitones from C up to the song key, kept in 0..11 by adding 24 before the last modulo.
    const int interval = ((getDiaoGao(key) - getDiaoGao(kKeyC)) % 12 + 24) % 12;
    const bool useSharps = key / 16 != 2;

    NoteGridData& grid = song.NoteGrid;
    for (int m = 0; m < walk.measureCount(); ++m) {
        const std::uint8_t chord = bestChordFor(walk, m, mode.major);
        if (chord == 0)
            continue;
        const int col = firstBeatColumn(song, walk.XiaoJieCol[static_cast<std::size_t>(m)]);
        if (col < 0)
            continue;
        grid.setNote(0, col, YiDiaoHexian(chord, interval, useSharps));
        // The first two measures have their pattern attribute cleared; the song's first beat gets
        // the pattern again just below.
        if (m == 0 || m == 1)
            grid.setAttr(0, col, 0);
    }
    // firstBeatColumn(song, 0) needs a bar line in column 0; without one it is -1 and no pattern
    // is written.
    const int first = firstBeatColumn(song, 0);
    if (first > 0)
        grid.setAttr(0, first, kPatternJieZou1);
    return mode.message;
}

} // namespace jy
