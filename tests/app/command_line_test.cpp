#include "app/command_line.h"
#include "arrange/smart_chords.h"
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

// --arrange=smart: the smart chords, then the same bass line and percussion.
TEST_F(CommandLine, ArrangeSmartUsesTheSmartChords)
{
    const CliResult r = run({QStringLiteral("--arrange=smart"), QStringLiteral("-o"), path("smart.MUS"), input()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    Song arranged, expected;
    ASSERT_FALSE(OpenGequ(arranged, path("smart.MUS")));
    ASSERT_FALSE(OpenGequ(expected, input()));
    ASSERT_FALSE(zhineng_peizhi_hexian(expected));
    // The bass line and percussion take columns of their own; compare the chords beat by beat.
    auto chordsOf = [](const Song& s) {
        std::vector<int> beats;
        for (int c = 0; c < s.GequInfo.EndCOL; ++c) {
            const int n = s.NoteGrid.note(0, c);
            if (n != 0 && n != kBarLine)
                beats.push_back(n);
        }
        return beats;
    };
    EXPECT_EQ(chordsOf(arranged), chordsOf(expected));
    bool bass = false, percussion = false;
    for (int l = 2; l < kLineCount; ++l) {
        bass |= arranged.line(l).name == QStringLiteral("自动配置低声部");
        percussion |= arranged.line(l).shuxing == kind::percussion();
    }
    EXPECT_TRUE(bass);
    EXPECT_TRUE(percussion);

    const CliResult bad = run({QStringLiteral("--arrange=best"), QStringLiteral("-o"), path("x.MUS"), input()});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("--arrange=best")));
    EXPECT_FALSE(QFile::exists(path("x.MUS")));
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
        {{QStringLiteral("-o"), QStringLiteral("x.mid"), QStringLiteral("/nonexistent/in.MUS")}, 1,
         "不能打开文件 /nonexistent/in.MUS：No such file or directory"},
        {{QStringLiteral("-o"), QStringLiteral("x.txt"), QStringLiteral("IN")}, 1,
         "不能打开文件 IN：No such file or directory"},
        {{QStringLiteral("-o"), QStringLiteral("x.mid"), QStringLiteral("/")}, 1, "不能打开文件 /：这是一个文件夹"},
        {{QStringLiteral("in.MUS")}, 2, "用法"},
        {{QStringLiteral("-o")}, 2, "选项缺少它的值"},
        {{QStringLiteral("--loud"), QStringLiteral("in.MUS")}, 2, "不认识的选项：loud"},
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
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
              QStringLiteral("不能打开文件 %1：No such file or directory\n").arg(path("missing.MUS")));

    p.start(QStringLiteral(JIANYUN_BINARY), {QStringLiteral("-o"), path("ok.mid"), input()});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(path("ok.mid")));
}

// A step of --arrange that refuses is a warning: the others run, the file is
// written, and the exit code says that a step was skipped.
TEST_F(CommandLine, ArrangeSkipsARefusedStepAndSaysSo)
{
    Song song;
    test::typeInto(song, 1, 0, "1 2 3 4");
    test::typeInto(song, 1, 1, "5 6 5 3");
    for (int l = 2; l < kLineCount; ++l)
        song.line(l).shuxing = kind::melody();  // no free line for the bass or the drums
    ASSERT_FALSE(SaveGequ(song, path("full.MUS"), QStringLiteral("满")));
    const CliResult r = run({QStringLiteral("--arrange"), QStringLiteral("-o"), path("out.MUS"), path("full.MUS")});
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("警告：自动配低声部（跳过）"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("警告：自动配打击乐器（跳过）"))) << r.err.toStdString();
    Song out;
    ASSERT_FALSE(OpenGequ(out, path("out.MUS")));
    int chords = 0;
    for (int c = 0; c < out.GequInfo.EndCOL; ++c)
        chords += out.NoteGrid.note(0, c) > 30;
    EXPECT_EQ(chords, 2) << "the chords were still written";

    EXPECT_TRUE(run({QStringLiteral("--help")}).out.contains(QStringLiteral("3 --arrange")));
}

TEST_F(CommandLine, VersionNamesTheProgram)
{
    const CliResult r = run({QStringLiteral("--version")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, QStringLiteral("简韵工坊 (jianyun) 0.1.0\n"));
}

TEST_F(CommandLine, AnUnusableSoundFontVariableIsReported)
{
    const QByteArray saved = qgetenv("JIANYUN_SOUNDFONT");
    qputenv("JIANYUN_SOUNDFONT", input().toLocal8Bit());  // a song, not a SoundFont
    const CliResult r = run({QStringLiteral("-o"), path("out.wav"), input()});
    qputenv("JIANYUN_SOUNDFONT", saved);
    if (saved.isEmpty())
        qunsetenv("JIANYUN_SOUNDFONT");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QStringLiteral("JIANYUN_SOUNDFONT 所指的音色库 %1 不能用：不是音色库文件。改用其他音色库。\n").arg(input()));
    EXPECT_TRUE(bytesOf(path("out.wav")).startsWith("RIFF"));
}

// A write that fails (a file size limit, as on a full disk) exits non-zero
// with the file's name and the system's reason, and keeps the old file.
TEST_F(CommandLine, FailingMidiWriteKeepsTheOldFile)
{
    const QByteArray old(100, 'x');
    {
        QFile f(path("out.mid"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    QProcess p;
    // Files up to one block of 512 bytes; SIGXFSZ ignored, so the write fails.
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("ulimit -f 1; trap '' XFSZ; exec \"$0\" --arrange -o \"$1\" \"$2\""),
             QStringLiteral(JIANYUN_BINARY), path("out.mid"), input()});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
              QStringLiteral("不能写入文件 %1：File too large\n").arg(path("out.mid")));
    EXPECT_EQ(bytesOf(path("out.mid")), old);
}

} // namespace
} // namespace jy
