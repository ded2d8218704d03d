#pragma once

#include "model/song.h"
#include "play/midi_out.h"
#include "play/player.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

namespace jy::test {

// A message with the clock tick it was sent in: -1 while StartPlay ran, then
// 0 for the first clockTick, 1 for the second ...
struct Timed {
    int tick;
    int status;
    int key;
    int velocity;
    bool operator==(const Timed&) const = default;
};
void PrintTo(const Timed& e, std::ostream* os);

// Collects what a player sends, with the tick of each message.
class TickRecorder {
public:
    RecordingMidiOut out;
    std::vector<Timed> events;
    int tick = -1;

    // Moves the messages recorded so far into events, stamped with tick.
    void collect();
};

// Starts the song and runs the clock until the song ends (at most maxTicks).
// Returns the number of ticks run.
int playThrough(Player& player, TickRecorder& rec, int maxTicks = 1000000);
// Runs n clock ticks; false when playback ended before.
bool runTicks(Player& player, TickRecorder& rec, int n);

// Note On messages of one channel as (tick, key).
std::vector<std::pair<int, int>> noteOns(const std::vector<Timed>& events, int channel);
// Keys that a synthesiser would still hold after the messages.
std::vector<std::pair<int, int>> stillSounding(const std::vector<Timed>& events);

// The Note Ons of a song by (channel, key), each with the grid tick it is due
// at: the players walked in steps of one grid tick, so that no countdown
// ever overshoots.
using OnsetsByKey = std::map<std::pair<int, int>, std::vector<int>>;
OnsetsByKey exactOnsets(Song& song);
// The same from timed messages (the tick of each Note On).
OnsetsByKey onsetsOf(const std::vector<Timed>& events);

// Appends measures with a melody (line 1), a bass melody (line 2), chords
// with patterns (line 0) and percussion (line 3).
void fullSong(Song& song, int measures);

// The first column after a bar line whose note byte is not 0.
int firstBeat(const Song& song, int line, int bar);

// Sets a line's kind.
void setKind(Song& song, int line, const char* kindUtf8);

} // namespace jy::test
