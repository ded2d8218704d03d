/*
 * Test helpers that drive a Player tick by tick and turn what it sends into tick-stamped events. A
 * TickRecorder takes the Player's output after each call and stamps it with its current tick. The
 * other functions filter those events into note onsets, keys left sounding, or onset ticks.
 * Callers set rec.tick to -1 before StartPlay, so messages sent on start stand before tick 0.
 * collect must follow every Player call, or messages would be stamped with a later tick.
 */
#include "play_support.h"

#include "play/play_state.h"
#include "support/song_builder.h"

#include <QString>
#include <map>

namespace jy::test {

void PrintTo(const Timed& e, std::ostream* os)
{
    *os << "{tick " << e.tick << ", " << e.status << ", " << e.key << ", " << e.velocity << "}";
}

// Moves each waiting message into events, stamped with the current tick, and empties out so that
// the next collect cannot stamp them a second time.
void TickRecorder::collect()
{
    for (const auto& e : out.events)
        events.push_back(Timed{tick, e.status, e.data1, e.data2});
    out.events.clear();
}

// Returns the ticks run up to and including the one that ended playback, 0 if StartPlay refused,
// or maxTicks if it still plays; ending on tick n=4 returns 5.
int playThrough(Player& player, TickRecorder& rec, int maxTicks)
{
    rec.tick = -1;
    const bool started = player.StartPlay();
    rec.collect();
    if (!started)
        return 0;
    int n = 0;
    for (; n < maxTicks; ++n) {
        rec.tick = n;
        const bool more = player.clockTick();
        rec.collect();
        if (!more)
            return n + 1;
    }
    return n;
}

// Continues from the recorder's current tick rather than restarting at 0, and returns false at the
// first tick that ends playback.
bool runTicks(Player& player, TickRecorder& rec, int n)
{
    for (int i = 0; i < n; ++i) {
        ++rec.tick;
        const bool more = player.clockTick();
        rec.collect();
        if (!more)
            return false;
    }
    return true;
}

std::vector<std::pair<int, int>> noteOns(const std::vector<Timed>& events, int channel)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& e : events) {
        if (e.status == 144 + channel)
            out.emplace_back(e.tick, e.key);
    }
    return out;
}

// A Note On with velocity 0 counts as a Note Off, as in MIDI; the map returns the keys ordered by
// channel, then key.
std::vector<std::pair<int, int>> stillSounding(const std::vector<Timed>& events)
{
    std::map<std::pair<int, int>, bool> on;
    for (const auto& e : events) {
        const int type = e.status & 0xF0;
        const std::pair<int, int> k{e.status & 0x0F, e.key};
        if (type == 144 && e.velocity > 0)
            on[k] = true;
        else if (type == 128 || type == 144)
            on[k] = false;
    }
    std::vector<std::pair<int, int>> out;
    for (auto [k, v] : on) {
        if (v)
            out.push_back(k);
    }
    return out;
}

OnsetsByKey onsetsOf(const std::vector<Timed>& events)
{
    OnsetsByKey out;
    for (const auto& e : events) {
        if ((e.status & 0xF0) == 144 && e.velocity > 0)
            out[{e.status & 0x0F, e.key}].push_back(e.tick);
    }
    return out;
}

// SuDuStep is set only after StartPlay, so the onsets come in ticks of that step size; the result
// is empty when StartPlay refuses.
OnsetsByKey exactOnsets(Song& song)
{
    TickRecorder rec;
    Player player(song, &rec.out);
    player.rewind();
    rec.tick = -1;
    if (!player.StartPlay())
        return {};
    rec.collect();
    song.play.SuDuStep = kCountdownPerGridTick;
    runTicks(player, rec, 10000000);
    return onsetsOf(rec.events);
}

void setKind(Song& song, int line, const char* kindUtf8)
{
    song.line(line).shuxing = QString::fromUtf8(kindUtf8);
}

// A song with a melody, chords with patterns and percussion.
void fullSong(Song& song, int measures)
{
    song.line(2).shuxing = kind::melody();
    song.line(2).yueqi_bianhao = 33;
    song.line(3).shuxing = kind::percussion();
    song.line(0).yueqi_bianhao = 24;
    const char* melody[] = {"1 2 3_ 4_ 5", "# 4 4 5~ 5", "6_ 5_ 4 . 3_ 2", "1 - 0 5,"};
    const char* bass[] = {"1, - 5, -", "4, - 1, -", "5, . 6,_ 7, -", "1, 0 5, 0"};
    const std::pair<int, int> chords[] = {{96, 2}, {192, 10}, {226, 3}, {96, 8}};
    const int drums[] = {5, 17, 30, 2};
    // Each measure takes the melody, bass, chord and drum entries at m % 4, so measure 5 uses
    // entry 1 of each.
    for (int m = 0; m < measures; ++m) {
        typeInto(song, 1, m, melody[m % 4]);
        typeInto(song, 2, m, bass[m % 4]);
        const int bar = measureStart(song, m);
        song.NoteGrid.setCell(0, firstBeat(song, 0, bar), static_cast<std::uint8_t>(chords[m % 4].first),
                              static_cast<std::uint8_t>(chords[m % 4].second));
        song.NoteGrid.setAttr(3, firstBeat(song, 3, bar), static_cast<std::uint8_t>(drums[m % 4]));
    }
}

// Has no bound: the line must hold a nonzero note somewhere after the bar's first column.
int firstBeat(const Song& song, int line, int bar)
{
    int c = bar + 1;
    while (song.NoteGrid.note(line, c) == 0)
        ++c;
    return c;
}

} // namespace jy::test
