#include "arrange/auto_bass.h"

#include "accomp/banzou_tables.h"
#include "accomp/chord_code.h"
#include "arrange/arrange_common.h"
#include "arrange/melody_walk.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_snapshot.h"

#include <algorithm>
#include <vector>

namespace jy {

namespace {

constexpr int kBassVoicingSlot = 5;
constexpr std::int16_t kBassInstrument = 3;

int floorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Note byte of the degree on a pitch class of C major, 0 off the scale.
std::uint8_t degreeOf(int pitchClass)
{
    static constexpr std::uint8_t kDegree[12] = {2, 0, 3, 0, 4, 5, 0, 6, 0, 7, 0, 8};
    return kDegree[pitchClass];
}

} // namespace

BassNote bassNoteFor(int sounding, int keyOffset, bool preferFlat)
{
    int written = sounding - keyOffset;
    BassNote bass;
    int pc = ((written % 12) + 12) % 12;
    if (degreeOf(pc) == 0) {
        bass.sign = preferFlat ? kFlat : kSharp;
        written += preferFlat ? 1 : -1;
        pc = ((written % 12) + 12) % 12;
    }
    bass.note = degreeOf(pc);
    // Degree 1 without dots is middle C (60); each dot moves an octave.
    const int dots = floorDiv(written, 12) - 5;
    bass.attr = static_cast<std::uint8_t>(dots < 0 ? kOctaveBelow + 16 * std::min(-dots, 7) : 16 * std::min(dots, 7));
    return bass;
}

Refusal writeDiYin(Song& song, const MelodyWalk& walk, int m, int L)
{
    if (m < 0 || m >= walk.measureCount() || L < 1 || L >= kLineCount)
        return std::nullopt;
    const int col = firstBeatColumn(song, walk.XiaoJieCol[static_cast<std::size_t>(m)]);
    if (col < 0)
        return std::nullopt;
    const std::uint8_t chord = song.NoteGrid.note(0, col);
    if (!chord::isChordCode(chord))
        return std::nullopt;
    const int voiced = banzouTables().ChordVoicing(kBassVoicingSlot, chord);
    if (voiced <= 1)
        return std::nullopt;

    track& line = song.line(L);
    const BassNote bass = bassNoteFor(voiced - 12, line.getDiaoPianYi(), (chord & chord::kFlat) != 0);
    if (Refusal r = line.writeYin(col, bass.note, bass.attr))
        return r;
    if (bass.sign == 0)
        return std::nullopt;
    // The sign goes before the note: the measure's first timed column on the line.
    const int bar = line.getXiaoJieBegin(col);
    int noteCol = bar + 1;
    while (noteCol < kMaxCol && song.NoteGrid.note(L, noteCol) == 0)
        ++noteCol;
    return line.writeYin(noteCol, bass.sign, 0);
}

int bassLineFor(const Song& song)
{
    for (int j = 3; j < kLineCount; ++j) {
        const track& line = song.line(j);
        if (line.shuxing.isEmpty() || line.name == bassLineName())
            return j;
    }
    return -1;
}

namespace {

Refusal writeBassLine(Song& song)
{
    if (song.GequInfo.EndCOL <= 5)
        return arrangeMessage("请将歌曲主旋律输完，再试。");
    const int L = bassLineFor(song);
    if (L < 0)
        return arrangeMessage("没有空间供您配置低声部");
    track& line = song.line(L);
    line.name = bassLineName();
    line.yueqi_bianhao = kBassInstrument;
    line.shuxing = kind::melody();
    if (Refusal r = ResetLineFromHesheng(song, L))
        return r;

    MelodyWalk walk;
    TongJiXuanLiu(song, walk);
    // Several measure numbers may share a bar line; write each measure once,
    // from the end, so that a sign added to one measure moves none still to write.
    std::vector<int> measures;
    std::vector<bool> seen(static_cast<std::size_t>(kColCount), false);
    for (int m = 0; m < walk.measureCount(); ++m) {
        const int bar = walk.XiaoJieCol[static_cast<std::size_t>(m)];
        if (bar >= 0 && !seen[static_cast<std::size_t>(bar)]) {
            seen[static_cast<std::size_t>(bar)] = true;
            measures.push_back(m);
        }
    }
    std::sort(measures.begin(), measures.end(), [&](int a, int b) {
        return walk.XiaoJieCol[static_cast<std::size_t>(a)] > walk.XiaoJieCol[static_cast<std::size_t>(b)];
    });
    for (const int m : measures) {
        if (Refusal r = writeDiYin(song, walk, m, L))
            return r;
    }
    return std::nullopt;
}

} // namespace

// Refused halfway (only a damaged song's measures can refuse their layout),
// the song is left as it was.
Refusal auto_peizhi_dishengbu(Song& song)
{
    return wholeOrNothing(song, [&song] { return writeBassLine(song); });
}

} // namespace jy
