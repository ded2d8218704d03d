#include "edit/layout_check.h"
#include "edit/note_writer.h"
#include "model/song.h"
#include "play/midi_export.h"
#include "play/play_state.h"
#include "play/player.h"
#include "play_support.h"
#include "support/song_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace jy {
namespace {

using test::TickRecorder;
using test::typeInto;
using Bytes = std::vector<int>;

Bytes bytesOf(const QByteArray& a)
{
    Bytes out;
    for (char c : a)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

Bytes text(const char* s)
{
    Bytes out;
    for (; *s; ++s)
        out.push_back(static_cast<unsigned char>(*s));
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kSpacer = cat({{121, 255, 1, 4}, text("Orvo")});

Bytes header(int trackLength)
{
    return cat({text("MThd"), {0, 0, 0, 6, 0, 0, 0, 1, 1, 0}, text("MTrk"),
                {trackLength >> 24 & 255, trackLength >> 16 & 255, trackLength >> 8 & 255, trackLength & 255}});
}

Bytes tempoAndText(int us)
{
    return cat({{0, 255, 81, 3, us >> 16 & 255, us >> 8 & 255, us & 255}, {0, 255, 1, 14}, text("jianyun.studio")});
}

TEST(MidiExport, TwoQuarterNotesEventByEvent)
{
    for (int tempo : {120, 70}) {
        Song song;
        song.GequInfo.SuDu = static_cast<std::int16_t>(tempo);
        typeInto(song, 1, 0, "1 2");
        ASSERT_EQ(findLayoutFault(song), std::nullopt);
        Player player(song, nullptr);
        const Bytes file = bytesOf(player.renderMidi());

        // A quarter note is 256 steps, the file's own unit: notes at steps 0
        // and 256, rests at 512 and 768; the line ends at 1024 and the render
        // at 1025 (spacers at 121, 242, 377, 498, 633, 754, 875, 996).
        const Bytes track = cat({
            tempoAndText(60000000 / tempo),
            {0, 192, 0, 0, 193, 0},  // program changes of lines 0 and 1
            {0, 145, 60, 100},
            kSpacer, kSpacer, {14, 129, 60, 100}, {0, 145, 62, 100},
            kSpacer, kSpacer, {14, 129, 62, 100},  // the rest on the third beat
            kSpacer, kSpacer, kSpacer, kSpacer,
            {30, 255, 47, 0},
        });
        const Bytes want = cat({header(static_cast<int>(track.size())), track});
        EXPECT_EQ(file, want) << "tempo " << tempo;
        for (std::size_t i = 0; i < std::min(file.size(), want.size()); ++i)
            if (file[i] != want[i]) { ADD_FAILURE() << "at " << i; break; }
        EXPECT_EQ(song.GequInfo.SuDu, tempo);
    }
}

TEST(MidiExport, TempoEventHoldsMicrosecondsPerQuarter)
{
    const std::pair<int, std::uint32_t> cases[] = {
        {120, 500000}, {100, 600000}, {70, 857142}, {200, 300000},
        {4, 15000000}, {3, 0xFFFFFF}, {0, 0xFFFFFF}, {-5, 0xFFFFFF}};  // the event holds three bytes
    for (auto [tempo, us] : cases) {
        EXPECT_EQ(MidiExport::microsecondsPerQuarter(tempo), us) << tempo;
        MidiExport e;
        e.InitMidiHeader(tempo);
        ASSERT_EQ(e.MidiBuf.size(), 25u);
        EXPECT_EQ(e.MidiBuf[4] << 16 | e.MidiBuf[5] << 8 | e.MidiBuf[6], static_cast<int>(us)) << tempo;
    }
}

TEST(MidiExport, LongGapsAreBridgedBySpacers)
{
    MidiExport e;
    e.InitMidiHeader(120);
    const std::size_t start = e.MidiBuf.size();
    auto steps = [&](int n, bool eventAtEnd) {
        for (int i = 0; i < n; ++i) {
            e.beforeStep();
            if (eventAtEnd && i == n - 1)
                e.SaveMidiMsg(0x90, 60, 100);
            e.afterStep();
        }
    };
    steps(1, true);
    steps(300, true);
    steps(121, true);
    steps(122, true);
    const Bytes got(e.MidiBuf.begin() + static_cast<long>(start), e.MidiBuf.end());
    const Bytes expected = cat({{0, 0x90, 60, 100},
                                kSpacer, kSpacer, {58, 0x90, 60, 100},  // 300 steps later
                                kSpacer, {0, 0x90, 60, 100},            // 121 steps
                                kSpacer, {1, 0x90, 60, 100}});          // 122 steps
    EXPECT_EQ(got, expected);
}

// The track events of a file as (delta, bytes), checked for one-byte deltas
// and data bytes of at most 127.
std::vector<Bytes> trackEvents(const Bytes& file)
{
    std::vector<Bytes> out;
    std::size_t i = 22;
    while (i < file.size()) {
        const int delta = file[i++];
        EXPECT_LE(delta, 121);
        const int status = file[i++];
        Bytes ev = {delta, status};
        std::size_t n = 0;
        if (status == 255) {
            ev.push_back(file[i++]);
            n = static_cast<std::size_t>(file[i++]);
        } else {
            n = (status & 0xF0) == 0xC0 ? 1 : 2;
            for (std::size_t k = 0; k < n; ++k)
                EXPECT_LE(file[i + k], 127);
        }
        ev.insert(ev.end(), file.begin() + static_cast<long>(i), file.begin() + static_cast<long>(i + n));
        i += n;
        out.push_back(ev);
    }
    return out;
}

// Note Ons of an exported file by (channel, key), at their time in file units.
test::OnsetsByKey fileOnsets(const Bytes& file)
{
    test::OnsetsByKey out;
    int time = 0;
    for (const Bytes& ev : trackEvents(file)) {
        time += ev[0];
        if ((ev[1] & 0xF0) == 144)
            out[{ev[1] & 0x0F, ev[2]}].push_back(time);
    }
    return out;
}

// A quarter note is 256 units of the file, as its header declares, whatever
// the tempo: every Note On stands at the first unit at or after its exact
// time, quarters 256 apart, eighths 128, and a melody note and a drum stroke
// of the same beat share their time.
TEST(MidiExport, NotesStandOnTheFilesBeatGrid)
{
    // Quarter notes and the eighths of a drum pattern (bass drum and snare on
    // the beats, cabasa between them): 256 and 128 units apart.
    for (const int tempo : {120, 137}) {
        Song song;
        song.GequInfo.SuDu = static_cast<std::int16_t>(tempo);
        song.line(3).shuxing = kind::percussion();
        for (int m = 0; m < 24; ++m) {
            typeInto(song, 1, m, "1 2 3 4");
            song.NoteGrid.setAttr(3, test::firstBeat(song, 3, test::measureStart(song, m)), 2);
        }
        ASSERT_EQ(findLayoutFault(song), std::nullopt);
        const test::OnsetsByKey file = fileOnsets(bytesOf(Player(song, nullptr).renderMidi()));

        std::vector<int> melody, beats;
        for (const int key : {60, 62, 64, 65})
            melody.insert(melody.end(), file.at({1, key}).begin(), file.at({1, key}).end());
        for (const int key : {36, 38})
            beats.insert(beats.end(), file.at({9, key}).begin(), file.at({9, key}).end());
        std::sort(melody.begin(), melody.end());
        std::sort(beats.begin(), beats.end());
        ASSERT_EQ(melody.size(), 96u);
        for (std::size_t n = 0; n < melody.size(); ++n)
            EXPECT_EQ(melody[n], 256 * static_cast<int>(n)) << "tempo " << tempo;
        EXPECT_EQ(beats, melody) << "drum strokes share the melody's delta times";
        const std::vector<int>& offbeats = file.at({9, 69});
        ASSERT_EQ(offbeats.size(), 96u);
        for (std::size_t n = 0; n < offbeats.size(); ++n)
            EXPECT_EQ(offbeats[n], 128 + 256 * static_cast<int>(n)) << "tempo " << tempo;
    }
}

// Every Note On of a song with chords, patterns and triplets stands at the
// first unit at or after its exact time.
TEST(MidiExport, EveryNoteAtTheFirstUnitOfItsTime)
{
    Song song;
    test::fullSong(song, 16);
    test::typeInto(song, 2, 16, "31_ 31_ 31_ 5, 5, -");
    ASSERT_EQ(findLayoutFault(song), std::nullopt);
    const test::OnsetsByKey exact = test::exactOnsets(song);
    const test::OnsetsByKey file = fileOnsets(bytesOf(Player(song, nullptr).renderMidi()));
    ASSERT_EQ(file.size(), exact.size());
    for (const auto& [key, units] : file) {
        const std::vector<int>& due = exact.at(key);
        ASSERT_EQ(units.size(), due.size());
        for (std::size_t n = 0; n < units.size(); ++n)
            EXPECT_EQ(units[n], (due[n] * 256 + 95) / 96) << "key " << key.second << " #" << n;
    }
}

TEST(MidiExport, AfterAPauseOnlyTheRestFromTheResumeColumnSounds)
{
    Song song;
    typeInto(song, 1, 0, "1 2 3 4");
    song.line(2).shuxing = kind::lyrics();
    song.line(3).shuxing = kind::melody();
    song.line(3).Chanel = 3;
    song.line(3).yueqi_bianhao = 40;
    TickRecorder rec;
    Player player(song, &rec.out);
    ASSERT_TRUE(player.StartPlay());
    test::runTicks(player, rec, 600);  // inside the third note (column 5)
    player.PausePlay();
    ASSERT_EQ(player.resumeColumn(), 5);

    const auto events = trackEvents(bytesOf(player.renderMidi()));
    ASSERT_GE(events.size(), 8u);
    // Tempo, text, program changes of lines 0, 1 and 3 (not of the lyrics line), spacers.
    EXPECT_EQ(events[2], (Bytes{0, 192, 0}));
    EXPECT_EQ(events[3], (Bytes{0, 193, 0}));
    EXPECT_EQ(events[4], (Bytes{0, 195, 40}));
    EXPECT_EQ(events[5], (Bytes{121, 255, 1, 'O', 'r', 'v', 'o'}));
    std::vector<Bytes> notes;
    for (const auto& e : events) {
        if (e[1] != 255 && (e[1] & 0xF0) != 0xC0)
            notes.push_back(Bytes(e.begin() + 1, e.end()));
    }
    // Line 1 reaches column 5 at step 506; the Note Off of the withheld note
    // before it goes out with it.
    EXPECT_EQ(notes, (std::vector<Bytes>{{129, 62, 100}, {145, 64, 100}, {129, 64, 100}, {145, 65, 100}}));

    player.rewind();
    const auto whole = trackEvents(bytesOf(player.renderMidi()));
    EXPECT_EQ(whole[5], (Bytes{0, 145, 60, 100})) << "after a rewind the whole song is exported";
}

struct CountMoves : PlayPositionListener {
    int moves = 0;
    void playPositionAdvanced(int) noexcept override { ++moves; }
};

TEST(MidiExport, StopsARunningPlaybackAndRestoresThePlayState)
{
    Song song;
    typeInto(song, 1, 0, "1 2 3 4");
    CountMoves moves;
    song.play.listener = &moves;
    TickRecorder rec;
    Player player(song, &rec.out);
    const QByteArray idle = player.renderMidi();
    EXPECT_EQ(moves.moves, 0) << "the render does not move the play marker";

    ASSERT_TRUE(player.StartPlay());
    test::runTicks(player, rec, 300);
    const int stepBefore = song.play.SuDuStep;
    song.GequInfo.SuDu = 100;
    const QByteArray during = player.renderMidi();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.clockTick()) << "the clock of the stopped playback ends";
    rec.collect();
    EXPECT_TRUE(test::stillSounding(rec.events).empty());
    EXPECT_EQ(during.mid(22 + 7), idle.mid(22 + 7)) << "same events, only the tempo differs";
    EXPECT_EQ(song.play.IsPlaying, 0);
    EXPECT_EQ(song.play.IsSaveMidi, 0);
    EXPECT_EQ(song.play.SuDuStep, stepBefore);
    EXPECT_EQ(song.GequInfo.SuDu, 100);
    EXPECT_EQ(song.play.listener, &moves);
}

// A write that fails on the way (the file size limit here, as on a full
// disk) leaves the old file as it was and says why.
TEST(MidiExport, FailingWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    Song song;
    test::fullSong(song, 40);
    Player player(song, nullptr);
    const QByteArray bytes = player.renderMidi();
    ASSERT_GT(bytes.size(), 8000);
    const QString path = dir.filePath("song.mid");
    const QByteArray old(2000, 'x');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Refusal r = player.exportMidi(path);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, QStringLiteral("不能写入文件 ") + path + QStringLiteral("：文件太大，超出了允许的文件大小。"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"song.mid"});
}

TEST(MidiExport, WritesTheFileWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Song song;
    typeInto(song, 1, 0, "1 2 3 4");
    Player player(song, nullptr);

    const QString path = dir.filePath("song.mid");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    EXPECT_EQ(player.exportMidi(path), std::nullopt);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), player.renderMidi()) << "an existing file is replaced whole";

    // A failed write reports the system's reason, leaves nothing behind and
    // the play state as it was.
    song.GequInfo.SuDu = 90;
    const QString missing = dir.filePath("no/such/dir/song.mid");
    const Refusal r = player.exportMidi(missing);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->title, QStringLiteral("简韵工坊"));
    EXPECT_EQ(r->text, QStringLiteral("不能写入文件 ") + missing + QStringLiteral("：文件夹不存在。"));
    EXPECT_FALSE(QFile::exists(missing));
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.mid"));
    EXPECT_EQ(player.exportMidi(dir.filePath("taken.mid")),
              (Message{QStringLiteral("简韵工坊"),
                       QStringLiteral("不能写入文件 ") + dir.filePath("taken.mid") + QStringLiteral("：同名的文件夹已经存在。")}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"song.mid"});
    EXPECT_EQ(song.play.IsPlaying, 0);
    EXPECT_EQ(song.play.IsSaveMidi, 0);
    EXPECT_EQ(song.GequInfo.SuDu, 90);
}

} // namespace
} // namespace jy
