// The example songs of examples/: up to date with their generator, well laid
// out, arranged, and they open, export and render.
#include "app/command_line.h"
#include "edit/layout_check.h"
#include "example_songs.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cstdlib>

namespace jy {
namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal only to
// an empty one and fails the tests below instead of throwing.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// JY_EXAMPLES_DIR must expand to a string literal, because it is joined to the slash by literal
// concatenation before the file name is appended.
QString examplePath(const ExampleSong& e) { return QStringLiteral(JY_EXAMPLES_DIR "/") + e.fileName; }

TEST(ExampleSongs, CommittedFilesAreWhatTheGeneratorWrites)
{
    QTemporaryDir dir;
    const std::vector<ExampleSong> songs = exampleSongs();
    ASSERT_EQ(songs.size(), 3u);
    // The index runs from 0 to 2 because buildExample takes the song's position in exampleSongs().
    // The size assertion above keeps that range in step with the list.
    for (int i = 0; i < 3; ++i) {
        const ExampleSong& e = songs[static_cast<std::size_t>(i)];
        Song song;
        ASSERT_EQ(buildExample(song, i), std::nullopt) << e.fileName.toStdString();
        EXPECT_EQ(findLayoutFault(song), std::nullopt) << e.fileName.toStdString();
        const QString fresh = dir.filePath(e.fileName);
        ASSERT_EQ(SaveGequ(song, fresh, e.title), std::nullopt);
        // The comparison is byte for byte, so any change to the generator or to SaveGequ's output
        // fails here until the committed files are regenerated.
        EXPECT_EQ(bytesOf(fresh), bytesOf(examplePath(e)))
            << e.fileName.toStdString() << ": run make_examples examples";
    }
}

TEST(ExampleSongs, OpenArrangedWithMelodyChordsBassAndDrums)
{
    bool lyricsSeen = false;
    for (const ExampleSong& e : exampleSongs()) {
        Song song;
        ASSERT_EQ(OpenGequ(song, examplePath(e)), std::nullopt) << e.fileName.toStdString();
        EXPECT_EQ(song.GequInfo.MingCheng, e.title);
        EXPECT_EQ(findLayoutFault(song), std::nullopt) << e.fileName.toStdString();
        int chords = 0, patterns = 0;
        for (int c = 0; c < song.GequInfo.EndCOL; ++c) {
            chords += song.NoteGrid.note(0, c) > 30;
            patterns += song.NoteGrid.note(0, c) != kBarLine && song.NoteGrid.attr(0, c) > 1;
        }
        EXPECT_GT(chords, 4) << e.fileName.toStdString();
        EXPECT_GE(patterns, 1) << e.fileName.toStdString();
        bool bass = false, drums = false;
        for (int l = 2; l < kLineCount; ++l) {
            bass = bass || song.line(l).shuxing == kind::melody();
            drums = drums || song.line(l).shuxing == kind::percussion();
            if (song.line(l).shuxing == kind::lyrics()) {
                lyricsSeen = true;
                // One character under each note: the text without the places between.
                QString text = song.line(l).geci;
                text.remove(QChar(0x3000));
                EXPECT_TRUE(text.startsWith(QStringLiteral("｜一闪一闪亮晶晶满天都是小星星"))) << text.toStdString();
            }
        }
        EXPECT_TRUE(bass && drums) << e.fileName.toStdString();
    }
    EXPECT_TRUE(lyricsSeen);
}

TEST(ExampleSongs, ExportAndRenderFromTheCommandLine)
{
    QTemporaryDir dir;
    for (const ExampleSong& e : exampleSongs()) {
        for (const char* suffix : {".mid", ".wav"}) {
            const QString out = dir.filePath(QStringLiteral("out") + QString::fromLatin1(suffix));
            QString msg;
            QTextStream stream(&msg);
            // Both streams write into msg, so the program's diagnostics appear in the failure
            // message. The path out is reused for every song and suffix, and each run overwrites
            // it.
            const int code = runCommandLine({QStringLiteral("jianyun"), QStringLiteral("-o"), out, examplePath(e)},
                                            stream, stream);
            stream.flush();
            EXPECT_EQ(code, 0) << e.fileName.toStdString() << msg.toStdString();
            const QByteArray bytes = bytesOf(out);
            if (QLatin1String(suffix) == QLatin1String(".mid")) {
                EXPECT_TRUE(bytes.startsWith("MThd"));
                continue;
            }
            ASSERT_TRUE(bytes.startsWith("RIFF"));
            // At least the song's measures long, its loudest sample at -1 dBFS.
            EXPECT_GT(bytes.size(), 44 + 10 * 48000 * 4);
            int loudest = 0;
            // Each byte pair after the 44-byte header is read as a little-endian signed 16-bit
            // sample. The i + 1 bound drops a trailing odd byte.
            for (qsizetype i = 44; i + 1 < bytes.size(); i += 2) {
                const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                         static_cast<std::uint8_t>(bytes[i + 1]) << 8);
                loudest = std::max(loudest, std::abs(static_cast<int>(v)));
            }
            EXPECT_EQ(loudest, 29204) << e.fileName.toStdString();
        }
    }
}

} // namespace
} // namespace jy
