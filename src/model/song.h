#pragma once

#include "model/note_grid.h"
#include "model/track.h"

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace jy {

class MidiOut;
class MidiExport;

// The song header, fields in the order of the song file.
struct SongHeader {
    std::int16_t JiePai = 0;      // 0 = 4/4, 1 = 3/4, 2 = 2/4
    QString MingCheng;
    QString BeiYong;
    std::int16_t LastHang = 0;
    std::int16_t EndCOL = 1;      // the column after the final bar line
    std::int16_t Diao = 3;        // key code: letter in the low four bits, sign in Diao / 16
    std::int16_t SuDu = 120;      // quarter-note beats per minute
    bool operator==(const SongHeader&) const = default;
};

// Told whenever the play position (MaxPlayCOL) grows. Called on the thread
// that walked the line, possibly the play thread: it must not block.
class PlayPositionListener {
public:
    virtual ~PlayPositionListener() = default;
    virtual void playPositionAdvanced(int maxPlayCol) noexcept = 0;
};

// The play state that the line queries, the measure layout and the players
// touch. All but MaxPlayCOL are guarded by Song::mutex while a clock runs.
struct PlayState {
    std::atomic<int> MaxPlayCOL{0};
    std::array<std::int16_t, kLineCount> LinePlaying{};
    PlayPositionListener* listener = nullptr;

    std::int16_t IsPlaying = 0;       // -1 while playback or an export runs
    std::int16_t IsSaveMidi = 0;      // -1 while an export renders
    std::int16_t ResumeCOL = 0;       // the column the next playback resumes from
    std::int32_t SuDuStep = 0;        // subtracted from every countdown per clock tick or render step
    std::int32_t SendEarly = 0;       // how far the countdown of what is being sent overshot zero
    MidiOut* hMidiOut = nullptr;      // the open output; null when closed
    MidiExport* midiExport = nullptr; // the file being rendered while IsSaveMidi
    // Keys that went out as Note On and have not been ended: bit c of
    // sounding[n] is key n on channel c.
    std::array<std::uint16_t, 128> sounding{};
};

// The song document: header, note grid, the 21 lines, the file path, and the
// per-line read cursors, with the play state beside them.
class Song {
public:
    Song();
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // Builds the empty song: header, 21 lines, column 0 a bar line everywhere.
    void initGequ();

    SongHeader GequInfo;
    NoteGridData NoteGrid;
    std::array<track, kLineCount> Lines;
    QString GequFile;
    mutable std::array<std::int16_t, kLineCount> NextCOL{};
    mutable PlayState play;
    // Held by the play thread for one clock tick and by the window for one edit.
    mutable std::mutex mutex;

    track& line(int i) { return Lines[static_cast<std::size_t>(i)]; }
    const track& line(int i) const { return Lines[static_cast<std::size_t>(i)]; }

    // Replaces the 21 line objects by new ones bound to this song.
    void resetLines();
};

// The line kinds.
namespace kind {
inline QString chord() { return QStringLiteral("和声"); }
inline QString mainMelody() { return QStringLiteral("主旋律"); }
inline QString melody() { return QStringLiteral("旋律"); }
inline QString percussion() { return QStringLiteral("打击乐器"); }
inline QString lyrics() { return QStringLiteral("歌词"); }
} // namespace kind

} // namespace jy
