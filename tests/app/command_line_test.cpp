#include "app/command_line.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"
#include "support/song_builder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace jy {
namespace {

struct CliResult {
    int code;
    QString out;
    QString err;
};

CliResult run(QStringList args)
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    args.prepend(QStringLiteral("jianyun"));
    const int code = runCommandLine(args, outStream, errStream);
    outStream.flush();
    errStream.flush();
    return CliResult{code, out, err};
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Song song;
        song.GequInfo.SuDu = 100;
        test::typeInto(song, 1, 0, "1 2 3 4");
        test::typeInto(song, 1, 1, "5 6 5 3");
        test::typeInto(song, 1, 2, "2 3 2 7,");
        test::typeInto(song, 1, 3, "1 - - 0");
        ASSERT_FALSE(SaveGequ(song, input(), QStringLiteral("小星星")));
    }
    QString input() const { return dir.filePath(QStringLiteral("in.MUS")); }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    static QByteArray bytesOf(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(CommandLine, OpenThenSaveGivesTheSameFile)
{
    const CliResult r = run({QStringLiteral("-o"), path("out.MUS"), input()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(bytesOf(path("out.MUS")), bytesOf(input()));
}

TEST_F(CommandLine, ExportsMidiAndWave)
{
    CliResult r = run({QStringLiteral("-o"), path("out.mid"), input()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray mid = bytesOf(path("out.mid"));
    EXPECT_TRUE(mid.startsWith("MThd"));
    EXPECT_GT(mid.size(), 60);

    r = run({QStringLiteral("-o"), path("out.wav"), input()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray wav = bytesOf(path("out.wav"));
    ASSERT_TRUE(wav.startsWith("RIFF"));
    // 16 quarter notes at tempo 100 last 9.6 s; 48 kHz stereo 16-bit, plus the ring-out.
    EXPECT_GT(wav.size(), 9 * 48000 * 4);
    EXPECT_LT(wav.size(), 13 * 48000 * 4);
}

TEST_F(CommandLine, ArrangeAccompaniesTheMelody)
{
    const CliResult r = run({QStringLiteral("--arrange"), QStringLiteral("-o"), path("full.MUS"), input()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    Song song;
    ASSERT_FALSE(OpenGequ(song, path("full.MUS")));
    int chords = 0;
    for (int c = 0; c < song.GequInfo.EndCOL; ++c)
        chords += song.NoteGrid.note(0, c) > 30;
    EXPECT_EQ(chords, 4);
    int bass = -1;
    int percussion = -1;
    for (int l = 2; l < kLineCount; ++l) {
        if (song.line(l).shuxing == kind::melody())
            bass = l;
        if (song.line(l).shuxing == kind::percussion())
            percussion = l;
    }
    EXPECT_GE(bass, 2);
    EXPECT_GE(percussion, 2);
}

TEST_F(CommandLine, PlaysTheSongToItsEnd)
{
    Song song;
    song.GequInfo.SuDu = 200;
    test::typeInto(song, 1, 0, "1 3 5 1'");
    ASSERT_FALSE(SaveGequ(song, path("short.MUS"), QStringLiteral("短")));
    QElapsedTimer timer;
    timer.start();
    const CliResult r = run({QStringLiteral("--play"), path("short.MUS")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Four quarters at tempo 200 take 1.2 s of real time.
    EXPECT_GE(timer.elapsed(), 1000);
}

TEST_F(CommandLine, ErrorsGoToStandardError)
{
    const struct {
        QStringList args;
        int code;
        const char* message;
    } cases[] = {
        {{QStringLiteral("-o"), QStringLiteral("x.mid"), QStringLiteral("/nonexistent/in.MUS")}, 1, "不能打开文件。"},
        {{QStringLiteral("-o"), QStringLiteral("x.txt"), QStringLiteral("IN")}, 1, "不能打开文件。"},
        {{QStringLiteral("in.MUS")}, 2, "用法"},
        {{QStringLiteral("-o")}, 2, ""},
    };
    for (const auto& c : cases) {
        const CliResult r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    const CliResult unknown = run({QStringLiteral("-o"), path("out.txt"), input()});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral(".mid")));
    EXPECT_FALSE(QFile::exists(path("out.txt")));
}

TEST_F(CommandLine, TheProgramExitsWithTheMessage)
{
    QProcess p;
    p.start(QStringLiteral(JIANYUN_BINARY), {QStringLiteral("-o"), path("x.mid"), path("missing.MUS")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("不能打开文件。")));

    p.start(QStringLiteral(JIANYUN_BINARY), {QStringLiteral("-o"), path("ok.mid"), input()});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(path("ok.mid")));
}

} // namespace
} // namespace jy
