// MuseScore's demo scores, converted by mscore3 to MusicXML at test time,
// open as songs; the imported melody sounds as the first part of mscore3's
// own MIDI file wherever the import reported no change. In its own
// executable, as it starts processes.
#include "edit/layout_check.h"
#include "model/song.h"
#include "musicxml/musicxml_import.h"
#include "play/player.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace jy {
namespace {

const QString kDemos = QStringLiteral("/usr/share/mscore3-3.2/demos");

struct Note {
    int onset;   // quarter = 96
    int key;
    int length;
    bool operator<(const Note& o) const { return std::tie(onset, key, length) < std::tie(o.onset, o.key, o.length); }
};

// The notes of one track (track >= 0) or one channel (channel >= 0) of a
// MIDI file, read by an independent parser (Python's mido). A note still
// sounding at the end of its track ends there.
std::vector<Note> notesOf(const QString& path, int track, int channel)
{
    const char* script = R"(
import sys, mido
m = mido.MidiFile(sys.argv[1]); want_track = int(sys.argv[2]); want_channel = int(sys.argv[3])
scale = 96.0 / m.ticks_per_beat
for i, tr in enumerate(m.tracks):
    if want_track >= 0 and i != want_track: continue
    t = 0; on = {}
    for msg in tr:
        t += msg.time
        if msg.is_meta or not hasattr(msg, 'channel'): continue
        if want_channel >= 0 and msg.channel != want_channel: continue
        if msg.type == 'note_on' and msg.velocity > 0:
            on.setdefault((msg.channel, msg.note), []).append(t)
        elif msg.type in ('note_off', 'note_on') and on.get((msg.channel, msg.note)):
            s = on[(msg.channel, msg.note)].pop(0)
            print(round(s * scale), msg.note, round((t - s) * scale))
    for (ch, key), starts in on.items():
        for s in starts: print(round(s * scale), key, round((t - s) * scale))
)";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path,
                                                   QString::number(track), QString::number(channel)});
    EXPECT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    std::vector<Note> notes;
    std::istringstream in(py.readAllStandardOutput().toStdString());
    Note n;
    while (in >> n.onset >> n.key >> n.length)
        notes.push_back(n);
    std::sort(notes.begin(), notes.end());
    return notes;
}

// The first track of a MuseScore MIDI file that holds notes.
int firstNoteTrack(const QString& path)
{
    for (int t = 0; t < 64; ++t) {
        if (!notesOf(path, t, -1).empty())
            return t;
    }
    return -1;
}

bool mscore(const QString& out, const QString& in)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("mscore3"), {QStringLiteral("-o"), out, in});
    return p.waitForFinished(300000) && p.exitCode() == 0 && QFileInfo::exists(out);
}

bool inSpans(int tick, const std::vector<std::pair<int, int>>& spans)
{
    for (const auto& [from, to] : spans)
        if (tick >= from && tick < to)
            return true;
    return false;
}

TEST(MuseScoreDemos, ImportAndSoundAsTheFirstPartWhereNothingWasReported)
{
    if (QStandardPaths::findExecutable(QStringLiteral("mscore3")).isEmpty())
        GTEST_SKIP() << "mscore3 fehlt: MuseScore-Vergleich übersprungen (Debian-Paket musescore3)";
    const QStringList demos = QDir(kDemos).entryList({QStringLiteral("*.mscx"), QStringLiteral("*.mscz")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(demos.isEmpty()) << "no demo scores in " << kDemos.toStdString();
    QTemporaryDir dir;
    int compared = 0;
    for (const QString& demo : demos) {
        SCOPED_TRACE(demo.toStdString());
        const QString base = dir.filePath(QFileInfo(demo).completeBaseName());
        ASSERT_TRUE(mscore(base + ".musicxml", kDemos + "/" + demo));
        ASSERT_TRUE(mscore(base + ".mid", kDemos + "/" + demo));

        Song song;
        const MusicXmlImport in = importMusicXml(song, base + ".musicxml");
        ASSERT_FALSE(in.refusal) << in.refusal->text.toStdString();
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
        for (const QString& w : in.warningTexts())
            std::cout << "  " << demo.toStdString() << ": " << w.toStdString() << "\n";
        Player exporter(song, nullptr);
        ASSERT_EQ(exporter.exportMidi(base + ".ours.mid"), std::nullopt);

        const int track = firstNoteTrack(base + ".mid");
        ASSERT_GE(track, 0);
        // Their notes moved by the rests put before a pickup, and ours, each
        // where the import changed nothing.
        std::set<std::pair<int, int>> theirs, ours;
        std::map<std::pair<int, int>, int> theirLength, ourLength;
        for (const Note& n : notesOf(base + ".mid", track, -1)) {
            const int at = n.onset + in.leadInTicks;
            if (!inSpans(at, in.alteredSpans)) {
                theirs.insert({at, n.key});
                theirLength[{at, n.key}] = n.length;
            }
        }
        for (const Note& n : notesOf(base + ".ours.mid", -1, song.line(1).Chanel)) {
            if (!inSpans(n.onset, in.alteredSpans)) {
                ours.insert({n.onset, n.key});
                ourLength[{n.onset, n.key}] = n.length;
            }
        }
        std::vector<std::pair<int, int>> missing, extra;
        std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(missing));
        std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(extra));
        auto show = [](const std::vector<std::pair<int, int>>& v) {
            std::string s;
            for (std::size_t i = 0; i < v.size() && i < 8; ++i)
                s += std::to_string(v[i].first) + ":" + std::to_string(v[i].second) + " ";
            return s;
        };
        EXPECT_TRUE(missing.empty()) << missing.size() << " of mscore3's notes (tick:key) not in the import: " << show(missing);
        EXPECT_TRUE(extra.empty()) << extra.size() << " notes of the import not in mscore3's: " << show(extra);
        // Lengths agree but for mscore3's own shortening of some notes (the
        // last note under a slur sounds 45 of its notated 48 ticks); the import
        // keeps the notated length.
        std::string lengthsOff;
        for (const auto& [key, length] : theirLength) {
            const auto it = ourLength.find(key);
            if (it != ourLength.end() && (length > it->second || it->second - length > std::max(2, it->second / 10)))
                lengthsOff += std::to_string(key.first) + ":" + std::to_string(key.second) + " mscore3 " + std::to_string(length)
                    + " import " + std::to_string(it->second) + "; ";
        }
        EXPECT_EQ(lengthsOff, "");
        compared += static_cast<int>(theirs.size());
    }
    EXPECT_GT(compared, 100);
}

} // namespace
} // namespace jy
