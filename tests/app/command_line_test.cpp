/*
 * Tests the command-line front end in two ways: in process through runCommandLine with string
 * streams, and as a separate program started from JIANYUN_BINARY, checking the exit code, the text
 * on standard error and what ends up on disk. Before each test the fixture saves a four-bar melody
 * as in.MUS in a fresh temporary directory. The kind of output follows the extension given to -o,
 * or --type when the target is a device. The cases expect exit code 0 for success, 1 when a file
 * cannot be read or written, 2 for wrong use and 3 when an --arrange step was skipped.
 */
#include "app/command_line.h"
#include "arrange/smart_chords.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"
#include "support/file_limit.h"
#include "support/song_builder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jy {
namespace {

// The exit code of runCommandLine with everything it wrote to each stream.
struct CliResult {
    int code;
    QString out;
    QString err;
};

// Runs the command line in this process; the program name is put first as the caller's argument
// zero, and both streams are flushed so all buffered text has reached the strings before they are
// returned.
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
    // Gives an empty array for a file that cannot be opened, so a missing output fails the
    // comparison instead of stopping the test.
    static QByteArray bytesOf(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(CommandLine, OpenThenSaveGivesTheSameFile)
{
    // Reading the song and saving it again as .MUS must reproduce every byte of the input.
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
    // One chord for each of the four bars.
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
    // The expected chords come from running the smart chord step directly on the unarranged song.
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

    // An unknown value of --arrange is wrong use (2): the message repeats it and no output is
    // written.
    const CliResult bad = run({QStringLiteral("--arrange=best"), QStringLiteral("-o"), path("x.MUS"), input()});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("--arrange=best")));
    EXPECT_FALSE(QFile::exists(path("x.MUS")));
}

// The program run with ALSA's default device set by a configuration in HOME
// (no PulseAudio): `deviceConfig` "null" plays without a sound card,
// "missing" names a card that is not there.
QProcess* startWithSound(QProcess& p, const QTemporaryDir& home, const char* deviceConfig, const QStringList& args)
{
    // A .asoundrc in the temporary HOME selects ALSA's default device, and PULSE_SERVER points at
    // a socket that does not exist so PulseAudio cannot answer in its place; JIANYUN_SOUNDFONT is
    // removed so the caller's setting cannot change the run.
    QFile rc(home.filePath(QStringLiteral(".asoundrc")));
    if (rc.open(QIODevice::WriteOnly))
        rc.write(QByteArray(deviceConfig) == "null" ? "pcm.!default { type null }\n" : "pcm.!default { type hw card 99 }\n");
    rc.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + home.filePath(QStringLiteral("no-pulse")));
    env.remove(QStringLiteral("JIANYUN_SOUNDFONT"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(JIANYUN_BINARY), args);
    return &p;
}

TEST_F(CommandLine, PlaysTheSongToItsEnd)
{
    Song song;
    // Tempo 200 and four notes keep the real playback short; a clean run writes nothing at all to
    // standard error.
    song.GequInfo.SuDu = 200;
    test::typeInto(song, 1, 0, "1 3 5 1'");
    ASSERT_FALSE(SaveGequ(song, path("short.MUS"), QStringLiteral("短")));
    QTemporaryDir home;
    QProcess p;
    startWithSound(p, home, "null", {QStringLiteral("--play"), path("short.MUS")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.readAllStandardError(), QByteArray());
}

// Without a sound device --play says so and fails at once, not after the
// length of the song (here over two minutes) played silently; nothing is
// written.
TEST_F(CommandLine, PlayWithoutSoundSaysSoAndFails)
{
    Song song;
    // Forty bars of four quarter notes at tempo 60 last 160 s, so a quick exit shows the missing
    // device was noticed before playing.
    song.GequInfo.SuDu = 60;
    for (int m = 0; m < 40; ++m)
        test::typeInto(song, 1, m, "1 2 3 4");
    ASSERT_FALSE(SaveGequ(song, path("long.MUS"), QStringLiteral("长")));
    QTemporaryDir home;
    QProcess p;
    startWithSound(p, home, "missing", {QStringLiteral("--play"), QStringLiteral("-o"), path("out.mid"), path("long.MUS")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QStringLiteral("不能演奏：打不开声音设备，播放没有声音。\n"));
    // The -o file is not written when playing fails, even though the export alone would succeed.
    EXPECT_FALSE(QFile::exists(path("out.mid")));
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
    // Each case must fail with its code and message, and the message must go to standard error.
    for (const auto& c : cases) {
        const CliResult r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    // An extension the program does not write (.txt) is a failure with code 1 that names .mid as a
    // choice and creates no file.
    const CliResult unknown = run({QStringLiteral("-o"), path("out.txt"), input()});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral(".mid")));
    EXPECT_FALSE(QFile::exists(path("out.txt")));
}

TEST_F(CommandLine, TheProgramExitsWithTheMessage)
{
    QProcess p;
    // The real program must print the message with a newline, exit normally with code 1, and then
    // succeed with the same options on a readable song.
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
    // With every line from 2 on already holding a melody, the bass and percussion steps have
    // nowhere to go and refuse.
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
    // The two bars still get their two chords, since the chord step does not need a free line.
    EXPECT_EQ(chords, 2) << "the chords were still written";

    // The help text documents exit code 3 for --arrange.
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
    // The song file is set as the SoundFont; it is restored afterwards, and unset when it was
    // empty before.
    qputenv("JIANYUN_SOUNDFONT", input().toLocal8Bit());  // a song, not a SoundFont
    const CliResult r = run({QStringLiteral("-o"), path("out.wav"), input()});
    qputenv("JIANYUN_SOUNDFONT", saved);
    if (saved.isEmpty())
        qunsetenv("JIANYUN_SOUNDFONT");
    // An unusable SoundFont is only a warning: the exit code is 0, one line names the file and the
    // reason, and the WAV is still written with another SoundFont.
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QStringLiteral("JIANYUN_SOUNDFONT 所指的音色库 %1 不能用：不是音色库文件。改用其他音色库。\n").arg(input()));
    EXPECT_TRUE(bytesOf(path("out.wav")).startsWith("RIFF"));
}

// A write that fails (a file size limit, as on a full disk) exits 1 with
// one sentence naming the file and the reason, keeps the old file byte for
// byte and leaves no temporary file, for every kind of output.
TEST_F(CommandLine, FailingWriteKeepsTheOldFileForEveryKind)
{
    // Every kind of output is tried with --arrange on the example song, each time over a file
    // holding a known old text.
    const QString song = QStringLiteral(JY_EXAMPLES_DIR "/huanlesong.MUS");
    for (const char* name : {"out.mid", "out.MUS", "out.wav", "out.pdf", "out.png"}) {
        SCOPED_TRACE(name);
        const QByteArray old = QByteArray("OLD ") + name;
        {
            QFile f(path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        // Hidden files are listed too, so a temporary file left behind would change the listing.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QProcess p;
        test::FileSizeLimit::applyTo(p, 1000);   // the song file is larger: every output is
        p.start(QStringLiteral(JIANYUN_BINARY), {QStringLiteral("--arrange"), QStringLiteral("-o"), path(name), song});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // The floats of a WAV file come first, beside it: theirs is the failure.
        const QString failed = QString::fromUtf8(name) == QLatin1String("out.wav")
            ? QStringLiteral("不能写入临时文件 %1/.jianyun-").arg(dir.path())
            : QStringLiteral("不能写入文件 %1：").arg(path(name));
        EXPECT_TRUE(err.contains(failed)) << err.toStdString();
        EXPECT_TRUE(err.endsWith(QStringLiteral("文件太大，超出了允许的文件大小。\n"))) << err.toStdString();
        // Exactly one failure sentence, and the directory path appears only once in it.
        EXPECT_EQ(err.count(QStringLiteral("不能写入")), 1) << err.toStdString();
        EXPECT_EQ(err.count(dir.path()), 1) << err.toStdString();
        EXPECT_EQ(bytesOf(path(name)), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    }
}

// An output that is a FIFO, or a symlink to a device, is written into and
// stays what it was; a full device is a failure.
TEST_F(CommandLine, SpecialOutputsAreWrittenIntoNotReplaced)
{
    const QString fifo = path("pipe.mid");
    // The reader opens the FIFO without blocking before the program starts, so the program's open
    // for writing finds a reader.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QProcess p;
    p.start(QStringLiteral(JIANYUN_BINARY), {QStringLiteral("-o"), fifo, input()});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QByteArray got(65536, '\0');
    // The data is read only after the program has exited; n may be -1, so it is clamped to 0
    // before the check.
    const ssize_t n = ::read(reader, got.data(), size_t(got.size()));
    ::close(reader);
    EXPECT_TRUE(got.left(qsizetype(std::max<ssize_t>(n, 0))).startsWith("MThd"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    // lstat shows the path is still a FIFO, not a regular file put in its place.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const struct {
        const char* name;
        const char* device;
        int code;
    } cases[] = {{"null.png", "/dev/null", 0}, {"null.wav", "/dev/null", 0}, {"full.MUS", "/dev/full", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::link(QString::fromLatin1(c.device), path(c.name)));
        p.start(QStringLiteral(JIANYUN_BINARY), {QStringLiteral("-o"), path(c.name), input()});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), c.code) << p.readAllStandardError().toStdString();
        if (c.code != 0)
            EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("磁盘已满")));
        // The symlink stays in place and the device it names is still a character device.
        EXPECT_TRUE(QFileInfo(path(c.name)).isSymLink());
        ASSERT_EQ(::stat(c.device, &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// A device without an extension takes the kind named by --type: the song
// comes out on standard output; several PNG pages are not run together
// into one device; an unknown kind is wrong use.
TEST_F(CommandLine, TypeNamesTheKindForADevice)
{
    QProcess p;
    // --type mid with /dev/stdout sends the MIDI file to the process's own standard output.
    p.start(QStringLiteral(JIANYUN_BINARY), {QStringLiteral("--type"), QStringLiteral("mid"), QStringLiteral("-o"),
                                             QStringLiteral("/dev/stdout"), input()});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("MThd"));

    // The --type=value form is accepted too, here for MusicXML.
    p.start(QStringLiteral(JIANYUN_BINARY), {QStringLiteral("--type=musicxml"), QStringLiteral("-o"),
                                             QStringLiteral("/dev/stdout"), input()});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().contains("<score-partwise version=\"4.0\""));

    // Without --type a device gives code 1 with a message naming --type; pdf and MUS are accepted;
    // an unknown kind such as ogg is wrong use (2).
    const struct {
        QStringList args;
        int code;
        const char* says;
    } cases[] = {
        {{QStringLiteral("-o"), QStringLiteral("/dev/null")}, 1, "--type"},
        {{QStringLiteral("--type"), QStringLiteral("pdf"), QStringLiteral("-o"), QStringLiteral("/dev/null")}, 0, ""},
        {{QStringLiteral("--type"), QStringLiteral("MUS"), QStringLiteral("-o"), QStringLiteral("/dev/null")}, 0, ""},
        {{QStringLiteral("--type"), QStringLiteral("ogg"), QStringLiteral("-o"), QStringLiteral("/dev/null")}, 2, "ogg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        p.start(QStringLiteral(JIANYUN_BINARY), c.args + QStringList{input()});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.code) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
    }

    // A song of several pages as PNG into a device: refused, nothing written beside it.
    Song song;
    song.initGequ();
    // Three hundred bars in the full layout fill several pages, which cannot go into one device as
    // a single PNG.
    for (int m = 0; m < 300; ++m)
        test::typeInto(song, 1, m, "1 2 3 4");
    ASSERT_FALSE(SaveGequ(song, path("long.MUS"), QStringLiteral("long")));
    p.start(QStringLiteral(JIANYUN_BINARY), {QStringLiteral("--layout"), QStringLiteral("full"), QStringLiteral("--type"),
                                             QStringLiteral("png"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                             path("long.MUS")});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("不能作为一张 PNG 图片写入")));
    // No numbered page file is made beside the device either.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/null-1.png")));
}

// A file name that starts with a dash: "--" ends the options, and an
// existing file is never read as option letters.
TEST_F(CommandLine, FileNamesStartingWithADash)
{
    // A file whose name starts with a dash, as a copy of the fixture's song.
    ASSERT_TRUE(QFile::copy(input(), path("-dash.MUS")));
    const struct {
        QStringList args;
        int code;
        const char* written;
    } cases[] = {
        {{"-o", "a.mid", "-dash.MUS"}, 0, "a.mid"},
        {{"-o", "b.mid", "--", "-dash.MUS"}, 0, "b.mid"},
        {{"--", "-dash.MUS", "-o", "c.mid"}, 2, nullptr},   // after "--" nothing is an option
        {{"-o", "-out.mid", "in.MUS"}, 0, "-out.mid"},
        {{"-o", "-out.MUS", "--", "-dash.MUS"}, 0, "-out.MUS"},
    };
    // Each case runs in the temporary directory so that the relative names of inputs and outputs
    // resolve there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(JIANYUN_BINARY), c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), c.code) << p.readAllStandardError().toStdString();
        if (c.written)
            EXPECT_TRUE(bytesOf(path(c.written)).size() > 0);
    }
    // A missing one is told back whole, with the way to write it.
    const CliResult r = run({QStringLiteral("-o"), path("x.mid"), QStringLiteral("-nope.MUS")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("不认识的选项：-nope.MUS（"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("-- -nope.MUS"))) << r.err.toStdString();
}

} // namespace
} // namespace jy
