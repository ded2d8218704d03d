#include "play_support.h"

#include <QString>
#include <map>

namespace jy::test {

void PrintTo(const Timed& e, std::ostream* os)
{
    *os << "{tick " << e.tick << ", " << e.status << ", " << e.key << ", " << e.velocity << "}";
}

void TickRecorder::collect()
{
    for (const auto& e : out.events)
        events.push_back(Timed{tick, e.status, e.data1, e.data2});
    out.events.clear();
}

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

void setKind(Song& song, int line, const char* kindUtf8)
{
    song.line(line).shuxing = QString::fromUtf8(kindUtf8);
}

} // namespace jy::test
