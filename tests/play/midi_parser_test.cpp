// An exported file read back by an independent MIDI parser (Python's mido).
// In its own executable: starting a process upsets ThreadSanitizer's view of
// the threads of the process that starts it.
#include "edit/layout_check.h"
#include "model/song.h"
#include "play/play_state.h"
#include "play/player.h"
#include "play_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace jy {
namespace {

using test::TickRecorder;

struct ParsedEvent {
    int time;
    std::string what;
    bool operator==(const ParsedEvent&) const = default;
};
void PrintTo(const ParsedEvent& e, std::ostream* os) { *os << e.time << " " << e.what; }

TEST(MidiExport, IndependentParserReadsWhatPlaybackSends)
{
    Song song;
    test::fullSong(song, 8);
    ASSERT_EQ(findLayoutFault(song), std::nullopt);
    QTemporaryDir dir;
    const QString path = dir.filePath("full.mid");
    Player exporter(song, nullptr);
    ASSERT_EQ(exporter.exportMidi(path), std::nullopt);

    // Playback whose clock ticks are one file unit (1/256 of a quarter note)
    // each sends the same messages at the same steps.
    TickRecorder rec;
    Player player(song, &rec.out);
    rec.tick = -1;
    ASSERT_TRUE(player.StartPlay());
    rec.collect();
    song.play.SuDuStep = kExportStep;
    ASSERT_FALSE(test::runTicks(player, rec, 1000000));
    const int ticks = rec.tick + 1;
    std::vector<ParsedEvent> expected = {{0, "tempo 500000"}, {0, "text jianyun.studio"}};
    for (const auto& e : rec.events) {
        if (e.tick == ticks - 1)
            continue;  // the silencing at the end of playback is not in the file
        std::ostringstream s;
        s << "msg " << e.status << " " << e.key;
        if ((e.status & 0xF0) != 0xC0)
            s << " " << e.velocity;
        expected.push_back({std::max(e.tick, 0), s.str()});
    }
    expected.push_back({ticks, "end"});  // after the step that found no line playing

    const char* script = R"(
import sys, mido
m = mido.MidiFile(sys.argv[1])
print(m.type, m.ticks_per_beat, len(m.tracks))
t = 0
for msg in m.tracks[0]:
    t += msg.time
    if msg.is_meta:
        if msg.type == 'set_tempo': print(t, 'tempo', msg.tempo)
        elif msg.type == 'text': print(t, 'text', msg.text)
        elif msg.type == 'end_of_track': print(t, 'end')
        else: print(t, 'meta', msg.type)
    else:
        print(t, 'msg', *msg.bytes())
)";
    QProcess py;
    py.start("/usr/bin/python3", {"-c", script, path});
    ASSERT_TRUE(py.waitForFinished(60000)) << "python3 with mido is needed (scripts/install-deps.sh)";
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    std::istringstream out(py.readAllStandardOutput().toStdString());
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "0 256 1");
    std::vector<ParsedEvent> parsed;
    while (std::getline(out, line)) {
        const auto sp = line.find(' ');
        const ParsedEvent e{std::stoi(line.substr(0, sp)), line.substr(sp + 1)};
        if (e.what != "text Orvo")
            parsed.push_back(e);
    }
    EXPECT_EQ(parsed, expected);
    for (std::size_t i = 0; i < std::min(parsed.size(), expected.size()); ++i)
        if (!(parsed[i] == expected[i])) { ADD_FAILURE() << "at " << i << ": " << parsed[i].time << " " << parsed[i].what << " vs " << expected[i].time << " " << expected[i].what; break; }
    EXPECT_EQ(parsed.size(), expected.size());
    EXPECT_GT(parsed.size(), 500u);
}

} // namespace
} // namespace jy
