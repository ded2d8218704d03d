// The harmonisers' evaluation set in tools/chord_set: up to date with its
// generator, well laid out (also after smart chords), and its answer key
// parses against the songs.
#include "arrange/smart_chords.h"
#include "chord_set.h"
#include "edit/layout_check.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"
#include "support/song_builder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace jy {
namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ChordSet, CommittedFilesAreWhatTheGeneratorWrites)
{
    QTemporaryDir dir;
    const QString committed = QStringLiteral(JY_CHORD_SET_DIR "/");
    const QByteArray key = bytesOf(committed + QStringLiteral("chords.txt"));
    const QRegularExpression chordGroup(QStringLiteral("^(\\*|[A-G][#b]?m?7?(/[A-G][#b]?m?7?)*)$"));
    const std::vector<ChordSetSong> songs = chordSetSongs();
    int minor = 0, notFourFour = 0;
    for (int i = 0; i < static_cast<int>(songs.size()); ++i) {
        const ChordSetSong& s = songs[static_cast<std::size_t>(i)];
        SCOPED_TRACE(s.fileName.toStdString());
        Song song;
        ASSERT_EQ(buildChordSetSong(song, i), std::nullopt);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);
        const QString fresh = dir.filePath(s.fileName);
        ASSERT_EQ(SaveGequ(song, fresh, song.GequInfo.MingCheng), std::nullopt);
        EXPECT_EQ(bytesOf(fresh), bytesOf(committed + s.fileName)) << "run make_chord_set tools/chord_set";
        EXPECT_TRUE(key.contains((s.fileName + QLatin1Char('\t') + s.chords + QLatin1Char('\n')).toUtf8()));

        // One chord group per measure, one or two chords per group (one in 3/4).
        const QStringList measures = s.chords.split(u'|');
        EXPECT_EQ(measures.size(), test::measureCount(song));
        for (const QString& m : measures) {
            const QStringList groups = m.split(u' ');
            EXPECT_LE(groups.size(), song.GequInfo.JiePai == 1 ? 1 : 2) << m.toStdString();
            for (const QString& g : groups)
                EXPECT_TRUE(chordGroup.match(g).hasMatch()) << g.toStdString();
        }
        // Smart chords keep the layout of every song of the set.
        ASSERT_EQ(zhineng_peizhi_hexian(song), std::nullopt);
        EXPECT_EQ(findLayoutFault(song), std::nullopt);

        minor += measures.back().startsWith(QLatin1String("Am"));
        notFourFour += song.GequInfo.JiePai != 0;
    }
    EXPECT_GE(songs.size(), 25u);
    EXPECT_GE(minor, 6);
    EXPECT_GE(notFourFour, 6);
}

} // namespace
} // namespace jy
