/*
 * Tests writing a whole file so that the target ends up either fully new or exactly as before,
 * with one refusal message when it stays as before. Every test that uses kWriters runs twice: once
 * through writeWhole and once through a WholeFile fed by open, repeated write, then commit.
 * test::FileSizeLimit lowers the process file size limit for one scope, and a link to /dev/full
 * stands for a full disk. A WholeFile dropped or cancelled before commit must leave the old file,
 * and writeAllWhole must put either every file of a set in place or none.
 */
#include "model/file_writing.h"

#include "support/file_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jy {
namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable or absent path gives an empty array, so it compares equal to empty contents.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray pattern(int size)
{
    // Letters repeat a to z, so arrays of different sizes never compare equal.
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + i % 26);
    return b;
}

mode_t typeOf(const QString& path, bool followLinks = true)
{
    // Returns only the S_IFMT type bits, or 0 when stat fails; with followLinks false, lstat
    // reports a symlink itself rather than its target.
    struct stat st {};
    const QByteArray p = QFile::encodeName(path);
    if ((followLinks ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

// The two ways of writing: all bytes at once, and streamed in small pieces.
Refusal writeAtOnce(const QByteArray& bytes, const QString& path) { return writeWhole(bytes, path); }

Refusal writeStreamed(const QByteArray& bytes, const QString& path)
{
    WholeFile file(path);
    // A refused open is returned as it is, and nothing is written.
    if (Refusal r = file.open())
        return r;
    // Each piece is at most 100 bytes and the last is shorter when the size isn't a multiple of
    // 100; the first failed write returns failure() without calling commit.
    for (qsizetype at = 0; at < bytes.size(); at += 100)
        if (!file.write(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(100, bytes.size() - at))))
            return file.failure();
    return file.commit();
}

using WriteFn = Refusal (*)(const QByteArray&, const QString&);
// The label goes into SCOPED_TRACE so a failure shows which way of writing it came from.
const std::pair<const char*, WriteFn> kWriters[] = {{"at once", writeAtOnce}, {"streamed", writeStreamed}};

// Each way a write can fail: one sentence naming the file once with the
// reason in Chinese, and whatever stood at the path stays as it was.
TEST(WholeFileWriting, FailuresKeepTheOldFileAndSayWhy)
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("old.bin"));
    const QString full = dir.filePath(QStringLiteral("full.bin"));
    // Writing to /dev/full fails as a full disk does, and the link lets the test check that the
    // device is not replaced.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    struct Case {
        const char* what;
        QString path;
        rlim_t limit;
        const char* why;
    };
    const Case cases[] = {
        {"past the file size limit", old, 3000, "文件太大，超出了允许的文件大小"},
        {"a full disk (a device)", full, RLIM_INFINITY, "磁盘已满"},
        {"folder missing", dir.filePath(QStringLiteral("no/x.bin")), RLIM_INFINITY, "文件夹不存在"},
        {"a folder of that name", dir.filePath(QStringLiteral("folder")), RLIM_INFINITY, "同名的文件夹已经存在"},
    };
    for (const auto& [how, write] : kWriters) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(how) + ", " + c.what);
            // The old file is rewritten each round so every case starts from the same contents.
            ASSERT_TRUE(writeFile(old, "old contents"));
            Refusal r;
            {
                // The limit lasts only to the closing brace, so the checks below read files with
                // the usual limit back in force.
                test::FileSizeLimit limit(c.limit);
                r = write(pattern(20000), c.path);
            }
            ASSERT_TRUE(r.has_value());
            // The path appears once, followed by the reason for this case.
            EXPECT_EQ(r->text, QStringLiteral("不能写入文件 %1：%2。").arg(c.path, QString::fromUtf8(c.why)));
            EXPECT_EQ(readFile(old), "old contents");
            // The device behind full.bin must still be a character device, not a regular file put
            // in its place.
            EXPECT_EQ(typeOf(QStringLiteral("/dev/full")), S_IFCHR);
            // Hidden and system entries are listed too, so a leftover temporary file, or a link
            // turned into a regular file, would show here.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                      (QStringList{QStringLiteral("full.bin"), QStringLiteral("old.bin")}));
        }
    }
}

// An existing target that is not a regular file is written into, as cp
// does, and stays what it was; a symlink to a regular file stays a symlink.
TEST(WholeFileWriting, SpecialTargetsAreWrittenIntoNotReplaced)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.mid"));
    // A named pipe: a target that is neither a regular file nor a link.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString toFifo = dir.filePath(QStringLiteral("to-pipe.mid"));
    ASSERT_TRUE(QFile::link(fifo, toFifo));
    const QString toNull = dir.filePath(QStringLiteral("null.png"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), toNull));
    const QString plain = dir.filePath(QStringLiteral("plain.mid"));
    ASSERT_TRUE(writeFile(plain, "old"));
    const QString toPlain = dir.filePath(QStringLiteral("to-plain.mid"));
    ASSERT_TRUE(QFile::link(plain, toPlain));

    const QByteArray bytes = pattern(10000);   // fits the pipe's buffer
    for (const auto& [how, write] : kWriters) {
        SCOPED_TRACE(how);
        for (const QString& path : {fifo, toFifo}) {
            SCOPED_TRACE(path.toStdString());
            // The reader is opened first and without blocking, so the writer's open finds a reader
            // and the bytes wait in the pipe until the read below.
            const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            EXPECT_EQ(write(bytes, path), std::nullopt);
            // Twice the expected size, so any extra bytes written would show as a longer result.
            QByteArray got(2 * bytes.size(), '\0');
            const ssize_t n = ::read(reader, got.data(), size_t(got.size()));
            ::close(reader);
            // A failed read gives -1, clamped to 0 so it compares as an empty array.
            EXPECT_EQ(got.left(qsizetype(std::max<ssize_t>(n, 0))), bytes);
            EXPECT_EQ(typeOf(fifo), S_IFIFO);
        }
        // Written through a link to /dev/null, which must succeed and leave the device a device
        // and the link a link.
        EXPECT_EQ(write(bytes, toNull), std::nullopt);
        EXPECT_EQ(typeOf(QStringLiteral("/dev/null")), S_IFCHR);
        EXPECT_EQ(typeOf(toNull, false), S_IFLNK);
        EXPECT_EQ(typeOf(toFifo, false), S_IFLNK);

        // Reset each round so the check below proves this round's write went through the link.
        ASSERT_TRUE(writeFile(plain, "old"));
        EXPECT_EQ(write(bytes, toPlain), std::nullopt);
        EXPECT_EQ(typeOf(toPlain, false), S_IFLNK);
        EXPECT_EQ(readFile(plain), bytes);
    }
}

// Pages of one export: when one cannot be written, none is put in place.
TEST(WholeFileWriting, SeveralFilesAllOrNone)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("p-1.png"));
    const QString b = dir.filePath(QStringLiteral("p-2.png"));
    ASSERT_TRUE(writeFile(a, "old 1"));
    ASSERT_TRUE(writeFile(b, "old 2"));
    Refusal r;
    {
        test::FileSizeLimit limit(5000);
        // With a 5000-byte limit the first file's 4000 bytes fit but the second's 6000 don't, so
        // the whole set must be refused.
        r = writeAllWhole({{a, pattern(4000)}, {b, pattern(6000)}});
    }
    ASSERT_TRUE(r.has_value());
    // The message names the second file, the one that could not be written.
    EXPECT_TRUE(r->text.startsWith(QStringLiteral("不能写入文件 %1：").arg(b))) << r->text.toStdString();
    // The first file keeps its old contents although its own write would have fit.
    EXPECT_EQ(readFile(a), "old 1");
    EXPECT_EQ(readFile(b), "old 2");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Without the limit the same set goes through.
    EXPECT_EQ(writeAllWhole({{a, pattern(4000)}, {b, pattern(6000)}}), std::nullopt);
    EXPECT_EQ(readFile(b), pattern(6000));
}

// A file that is dropped or cancelled is never put in place.
TEST(WholeFileWriting, UncommittedFileLeavesTheOldOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.wav"));
    ASSERT_TRUE(writeFile(path, "old"));
    {
        // Destroyed at the closing brace without commit.
        WholeFile file(path);
        ASSERT_EQ(file.open(), std::nullopt);
        ASSERT_TRUE(file.write("new"));
    }
    {
        WholeFile file(path);
        ASSERT_EQ(file.open(), std::nullopt);
        ASSERT_TRUE(file.write("new"));
        // After cancel, commit returns a refusal instead of putting the file in place.
        file.cancel();
        EXPECT_NE(file.commit(), std::nullopt);
    }
    EXPECT_EQ(readFile(path), "old");
    // Only the target remains, so neither round left a temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("x.wav")});
}

} // namespace
} // namespace jy
