/*
 * Checks score printing from end to end. Songs are built in memory with the song builder and
 * exported through view::exportPdf, exportPng and exportScore. The output is then checked with the
 * pdfinfo and pdftotext tools, with QImage and with directory listings. A view::PrintedScore of
 * the same song supplies the expected layout: its pages and systems give the bar numbers and
 * measure digits each page must print. Every output goes into the fixture's temporary directory,
 * and the failure cases hold a file size limit through test::FileSizeLimit around one export,
 * after which the earlier files must be unchanged.
 */
#include "app/command_line.h"
#include "model/note_codes.h"
#include "model/song_file.h"
#include "support/file_limit.h"
#include "support/song_builder.h"
#include "view/score_export.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <limits>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace jy {
namespace {

// Runs an external tool and returns its standard output. A nonzero exit or no finish within 60
// seconds returns a marker string naming the program, so the callers' matches and comparisons fail
// and the message shows which tool it was.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString& pdf)
{
    // pdfinfo prints a "Pages: N" line. When the line is absent, including when the tool failed,
    // the result is -1, so a page count check fails instead of passing by chance.
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text in reading order, line by line as the page shows it (-layout):
// the default mode reads a justified system's widely spaced measures as columns.
QString pdfText(const QString& pdf, int page = 0)
{
    QStringList args{QStringLiteral("-layout")};
    // pdftotext's -f and -l take 1-based page numbers. A page of 0 leaves them out, so the text of
    // every page is read.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // The output name "-" makes pdftotext write to standard output, which run captures.
    args << pdf << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

// A song of `measures` measures of melody with chords on every beat.
void buildSong(Song& song, int measures)
{
    song.initGequ();
    song.GequInfo.MingCheng = QStringLiteral("茉莉花");
    // Measure m takes bars[m % 4], so the four bars repeat in a cycle over any number of measures.
    const char* bars[] = {"1 2 3 4", "5 6 5 3", "2_ 3_ 2 7, 1", "1 - - 0"};
    for (int m = 0; m < measures; ++m)
        test::typeInto(song, 1, m, bars[m % 4]);
    for (int c = 0; c < song.GequInfo.EndCOL; ++c)
        if (song.NoteGrid.note(0, c) == 1 && c % 4 == 1)
            song.NoteGrid.setNote(0, c, 96);   // C
}

class PrintScore : public ::testing::Test {
protected:
    // dir is a fresh directory for each test, so a listing of it sees only the files that test
    // wrote.
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(PrintScore, SmallSongPdfShowsTitleKeyAndDigitsInOrder)
{
    Song song;
    buildSong(song, 4);
    const QString pdf = path(QStringLiteral("small.pdf"));
    // std::nullopt means the export succeeded; any other value is the error message.
    ASSERT_EQ(view::exportPdf(song, pdf), std::nullopt);
    EXPECT_EQ(pdfPages(pdf), 1);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("茉莉花"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1=C"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第 1 页 / 共 1 页"))) << text.toStdString();
    // The melody's digits, in order, among the page's text.
    const QString melody = QStringLiteral("123456532327110");
    QString digits;
    // The title, the 1=C key and the page footer add digits of their own, so the melody is matched
    // as a subsequence: each digit must occur after the position of the one before it.
    for (QChar ch : text)
        if (ch.isDigit())
            digits += ch;
    qsizetype at = 0;
    for (QChar d : melody) {
        at = digits.indexOf(d, at);
        ASSERT_GE(at, 0) << "digits: " << digits.toStdString();
        ++at;
    }
}

// Measure m's four quarter notes spell m in octal (rests are the digit 0),
// so that the printed text tells every measure apart.
void buildNumberedSong(Song& song, int measures)
{
    song.initGequ();
    song.GequInfo.MingCheng = QStringLiteral("编号");
    for (int m = 0; m < measures; ++m) {
        std::string tokens;
        // Writes m as four base-8 digits, most significant first, separated by spaces. For
        // example, m = 10 gives "0 0 1 2". The digits are distinct for up to 4096 measures.
        for (int k = 3; k >= 0; --k)
            tokens += std::to_string((m >> (3 * k)) & 7) + (k ? " " : "");
        test::typeInto(song, 1, m, tokens);
    }
}

QString digitsOf(const QString& text)
{
    QString digits;
    for (QChar ch : text)
        if (ch.isDigit())
            digits += ch;
    return digits;
}

TEST_F(PrintScore, EveryMeasureOnceInOrderAcrossPages)
{
    // Each larger song must take strictly more pages than the one before it.
    int lastPages = 0;
    for (int measures : {8, 120, 400}) {
        Song song;
        buildNumberedSong(song, measures);
        const QString pdf = path(QStringLiteral("song%1.pdf").arg(measures));
        ASSERT_EQ(view::exportPdf(song, pdf), std::nullopt);
        const view::PrintedScore score(song);
        const int pages = pdfPages(pdf);
        // The exported PDF must have as many pages as the PrintedScore layout computes.
        EXPECT_EQ(pages, score.pageCount());
        EXPECT_GT(pages, lastPages) << measures;
        lastPages = pages;

        // nextMeasure is 1-based, like the printed bar numbers. expectedNext is the grid column
        // where the next system must begin, so the systems must cover columns 0 to EndCOL-1 with
        // no gap and no overlap.
        int nextMeasure = 1;
        int expectedNext = 0;
        for (int p = 0; p < pages; ++p) {
            // What the page should read: each system's bar number (not the
            // first's), then its measures' digits.
            QString expected;
            for (const view::PrintSystem& s : score.systems(p)) {
                EXPECT_EQ(s.firstCol, expectedNext);
                EXPECT_EQ(s.firstMeasure, nextMeasure);
                expectedNext = s.lastCol + 1;
                // The song's first system prints no bar number; every later system starts with
                // one. For example, a system that begins at measure 9 and holds two measures reads
                // 9, 0010, 0011.
                if (s.firstMeasure > 1)
                    expected += QString::number(s.firstMeasure);
                for (int m = s.firstMeasure - 1; m < s.firstMeasure - 1 + s.measures; ++m)
                    expected += QStringLiteral("%1").arg(m, 4, 8, QLatin1Char('0'));
                nextMeasure += s.measures;
            }
            QString read;
            for (const QString& line : pdfText(pdf, p + 1).split(u'\n'))
                if (!line.contains(u'=') && !line.contains(QStringLiteral("页")))
                    read += digitsOf(line);
            EXPECT_EQ(read.toStdString(), expected.toStdString()) << "page " << p + 1 << " of " << measures;
        }
        // After the last page, every measure and every column must have been placed exactly once.
        EXPECT_EQ(nextMeasure, measures + 1);
        EXPECT_EQ(expectedNext, song.GequInfo.EndCOL);
        // The last page's footer must give the total page count as both the page number and the
        // total.
        EXPECT_TRUE(pdfText(pdf, pages).contains(QStringLiteral("第 %1 页 / 共 %1 页").arg(pages)));
    }
}

TEST_F(PrintScore, EmptySongIsOnePageWithOneSystem)
{
    Song song;
    song.initGequ();
    const view::PrintedScore score(song);
    // Even with no notes, the layout keeps one page holding one system that starts at column 0.
    ASSERT_EQ(score.pageCount(), 1);
    ASSERT_EQ(score.systems(0).size(), 1u);
    EXPECT_EQ(score.systems(0)[0].firstCol, 0);
    const QString pdf = path(QStringLiteral("empty.pdf"));
    ASSERT_EQ(view::exportPdf(song, pdf), std::nullopt);
    EXPECT_EQ(pdfPages(pdf), 1);
}

TEST_F(PrintScore, MeasureWiderThanASystemIsScaledDown)
{
    Song song;
    song.initGequ();
    // A damaged song: one measure of 400 columns.
    for (int c = 1; c < 400; ++c)
        song.NoteGrid.setCell(1, c, kDegree1 + c % 7, 0);
    song.NoteGrid.setNote(0, 400, kBarLine);
    song.NoteGrid.setNote(1, 400, kBarLine);
    song.GequInfo.EndCOL = 401;
    const view::PrintedScore score(song);
    ASSERT_EQ(score.pageCount(), 1);
    const auto& systems = score.systems(0);
    ASSERT_EQ(systems.size(), 1u);
    // A measure is never split, so this system keeps all 400 columns and is drawn at less than 0.3
    // of full size. lastCol 400 shows that it still ends on the bar line.
    EXPECT_LT(systems[0].scale, 0.3);
    EXPECT_EQ(systems[0].lastCol, 400);
}

TEST_F(PrintScore, PngOnePerPageAllOrNone)
{
    Song small;
    buildSong(small, 4);
    const QString one = path(QStringLiteral("one.png"));
    ASSERT_EQ(view::exportPng(small, one), std::nullopt);
    const QImage image(one);
    ASSERT_FALSE(image.isNull());
    // 2480 × 3508 pixels is A4 (210 × 297 mm) at 300 dpi, which is therefore what the default
    // PrintOptions give. The tolerance of 2 allows for rounding.
    EXPECT_NEAR(image.width(), 2480, 2);   // A4 at 300 dpi
    EXPECT_NEAR(image.height(), 3508, 2);

    Song big;
    buildSong(big, 200);
    const int pages = view::PrintedScore(big).pageCount();
    ASSERT_GT(pages, 1);
    const QString many = path(QStringLiteral("many.png"));
    view::PrintOptions low;
    low.pngDpi = 72;
    ASSERT_EQ(view::exportPng(big, many, low), std::nullopt);
    // With more than one page, the given name is never written. The pages go to many-1.png through
    // many-N.png, and no page N+1 exists.
    EXPECT_FALSE(QFile::exists(many));
    for (int p = 1; p <= pages; ++p)
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("many-%1.png").arg(p)))) << p;
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("many-%1.png").arg(pages + 1))));
}

TEST_F(PrintScore, FailedWriteLeavesNothingAndSays)
{
    Song song;
    buildSong(song, 4);
    const QString missingDir = path(QStringLiteral("no/such/dir/x.pdf"));
    EXPECT_NE(view::exportPdf(song, missingDir), std::nullopt);
    EXPECT_NE(view::exportPng(song, path(QStringLiteral("no/such/dir/x.png"))), std::nullopt);
    // Both failed writes left nothing in dir, not even a partial or temporary file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // exportScore accepts the .pdf and .png names used elsewhere here but returns a message for a
    // .svg name.
    EXPECT_NE(view::exportScore(song, path(QStringLiteral("x.svg"))), std::nullopt);
}

QByteArray bytesOf(const QString& p)
{
    QFile f(p);
    // An unreadable file reads as empty, which never equals the "old ..." contents that the
    // failure cases compare against.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool put(const QString& p, const QByteArray& bytes)
{
    QFile f(p);
    // True only when the whole buffer was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList filesIn(const QTemporaryDir& dir)
{
    // Hidden and system entries are listed too, so a leftover temporary file would show up.
    // Sorting by name lets two listings be compared directly.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Past a size limit (as on a full disk) no output is replaced, not even a
// page of several, and the message gives the file and the reason once.
TEST_F(PrintScore, WriteFailuresKeepTheOldFilesAndSayWhy)
{
    Song small;
    buildSong(small, 4);
    Song big;
    buildSong(big, 200);
    const int pages = view::PrintedScore(big).pageCount();
    ASSERT_GT(pages, 2);
    view::PrintOptions low;
    low.pngDpi = 72;

    // The pages' sizes, to set a limit some pages fit under and others not.
    QTemporaryDir probe;
    ASSERT_EQ(view::exportPng(big, probe.filePath(QStringLiteral("p.png")), low), std::nullopt);
    qint64 smallest = std::numeric_limits<qint64>::max(), largest = 0;
    for (int p = 1; p <= pages; ++p) {
        const qint64 n = QFileInfo(probe.filePath(QStringLiteral("p-%1.png").arg(p))).size();
        smallest = std::min(smallest, n);
        largest = std::max(largest, n);
    }
    // The pages must differ in size; otherwise no limit between the smallest and the largest would
    // let some pages be written and stop others.
    ASSERT_LT(smallest, largest);

    struct Case {
        const char* what;
        std::function<std::optional<QString>()> write;
        QStringList files;
        rlim_t limit;
    };
    const Case cases[] = {
        {"pdf", [&] { return view::exportPdf(small, path(QStringLiteral("out.pdf"))); }, {QStringLiteral("out.pdf")}, 2000},
        {"one png", [&] { return view::exportPng(small, path(QStringLiteral("out.png"))); }, {QStringLiteral("out.png")}, 20000},
        {"png pages", [&] { return view::exportPng(big, path(QStringLiteral("many.png")), low); },
         view::pngPagePaths(QStringLiteral("many.png"), pages), rlim_t((smallest + largest) / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : c.files)
            ASSERT_TRUE(put(path(f), "old " + f.toUtf8()));
        const QStringList before = filesIn(dir);
        std::optional<QString> why;
        {
            // The size limit is held only for the lifetime of this block, so the checks that
            // follow run without it.
            test::FileSizeLimit limit(c.limit);
            why = c.write();
        }
        ASSERT_TRUE(why.has_value());
        // The message must name the full path under dir and end with the file-too-large reason. It
        // may mention dir only once, so even the multi-page case reports a single file.
        EXPECT_TRUE(why->startsWith(QStringLiteral("不能写入文件 %1").arg(dir.path()))) << why->toStdString();
        EXPECT_TRUE(why->endsWith(QStringLiteral("：文件太大，超出了允许的文件大小。"))) << why->toStdString();
        EXPECT_EQ(why->count(dir.path()), 1) << why->toStdString();
        for (const QString& f : c.files)
            EXPECT_EQ(bytesOf(path(f)), "old " + f.toUtf8()) << f.toStdString();
        // No new file, such as a temporary one, may remain beside the old ones.
        EXPECT_EQ(filesIn(dir), before);
    }
}

// After an export only its own pages stand under the name: an earlier
// export's extra pages, its numbered set or its single page go, and only
// once the new pages are in place.
TEST_F(PrintScore, NewPagesReplaceAnEarlierSet)
{
    view::PrintOptions low;
    low.pngDpi = 72;
    Song longer;
    buildSong(longer, 200);
    Song shorter;
    buildSong(shorter, 120);
    Song one;
    buildSong(one, 4);
    const int many = view::PrintedScore(longer).pageCount();
    const int fewer = view::PrintedScore(shorter).pageCount();
    ASSERT_GT(fewer, 1);
    ASSERT_GT(many, fewer);
    const QString out = path(QStringLiteral("score.png"));
    auto pagesNamed = [](int n) {
        QStringList names;
        // The expected file names for an n-page export, sorted so they compare equal to filesIn's
        // listing.
        for (const QString& page : view::pngPagePaths(QStringLiteral("score.png"), n))
            names << QFileInfo(page).fileName();
        names.sort();
        return names;
    };

    ASSERT_EQ(view::exportPng(longer, out, low), std::nullopt);
    ASSERT_EQ(filesIn(dir), pagesNamed(many));
    // The highest-numbered page of the longer set, which the shorter export would never rewrite,
    // is kept to check below that it survives the failure.
    const QByteArray lastPage = bytesOf(path(QStringLiteral("score-%1.png").arg(many)));

    // A failed export removes nothing.
    {
        // A 1000-byte limit makes this export fail before it replaces anything.
        test::FileSizeLimit limit(1000);
        EXPECT_NE(view::exportPng(shorter, out, low), std::nullopt);
    }
    EXPECT_EQ(filesIn(dir), pagesNamed(many));
    EXPECT_EQ(bytesOf(path(QStringLiteral("score-%1.png").arg(many))), lastPage);

    ASSERT_EQ(view::exportPng(shorter, out, low), std::nullopt);
    // A successful shorter export removes the longer set's extra pages.
    EXPECT_EQ(filesIn(dir), pagesNamed(fewer));
    ASSERT_EQ(view::exportPng(one, out, low), std::nullopt);
    // A one-page export writes the plain name and removes the numbered set. The next multi-page
    // export removes that single file in turn.
    EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("score.png")});
    ASSERT_EQ(view::exportPng(shorter, out, low), std::nullopt);
    EXPECT_EQ(filesIn(dir), pagesNamed(fewer));
}

// A symlink to a device is written through and stays; a full device says so.
TEST_F(PrintScore, DevicesAreWrittenIntoNotReplaced)
{
    Song song;
    buildSong(song, 4);
    const QString toNull = path(QStringLiteral("null.pdf"));
    const QString toFull = path(QStringLiteral("full.png"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), toNull));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), toFull));
    // Writing into /dev/null through the link succeeds, and the path is still a link afterwards
    // rather than a regular file put in its place.
    EXPECT_EQ(view::exportScore(song, toNull), std::nullopt);
    // Every write to /dev/full fails with ENOSPC, which the message reports as a full disk, naming
    // the link path.
    EXPECT_EQ(view::exportScore(song, toFull), QStringLiteral("不能写入文件 %1：磁盘已满。").arg(toFull));
    EXPECT_TRUE(QFileInfo(toNull).isSymLink());
    struct stat st {};
    // stat on the target shows /dev/null is still a character device after the export.
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // Only the two links remain; no temporary file was left beside either of them.
    EXPECT_EQ(filesIn(dir), (QStringList{QStringLiteral("full.png"), QStringLiteral("null.pdf")}));
}

TEST_F(PrintScore, CommandLineWritesPdfAndPng)
{
    Song song;
    buildSong(song, 8);
    // The song is saved as the .MUS input file that the command line reads.
    ASSERT_EQ(SaveGequ(song, path(QStringLiteral("in.MUS")), song.GequInfo.MingCheng), std::nullopt);
    for (const char* out : {"out.pdf", "out.png"}) {
        QString o, e;
        QTextStream os(&o), es(&e);
        // argv[0] is the program name. The two runs differ only in the suffix of the -o output
        // path.
        const int code = runCommandLine({QStringLiteral("jianyun"), QStringLiteral("-o"), path(QString::fromLatin1(out)),
                                         path(QStringLiteral("in.MUS"))},
                                        os, es);
        // The error stream is flushed into e so that a failed check can print it.
        es.flush();
        EXPECT_EQ(code, 0) << e.toStdString();
        EXPECT_TRUE(QFile::exists(path(QString::fromLatin1(out)))) << out;
    }
    EXPECT_TRUE(pdfText(path(QStringLiteral("out.pdf"))).contains(QStringLiteral("茉莉花")));

    // --layout: the full score names its lines, the lead sheet does not; anything else is wrong use.
    const struct {
        const char* layout;
        int code;
        bool names;
    } cases[] = {{"full", 0, true}, {"lead", 0, false}, {"score", 2, false}};
    for (const auto& c : cases) {
        const QString out = path(QStringLiteral("layout-%1.pdf").arg(QString::fromLatin1(c.layout)));
        QString o, e;
        QTextStream os(&o), es(&e);
        const int code = runCommandLine({QStringLiteral("jianyun"), QStringLiteral("--layout"), QString::fromLatin1(c.layout),
                                         QStringLiteral("-o"), out, path(QStringLiteral("in.MUS"))},
                                        os, es);
        es.flush();
        EXPECT_EQ(code, c.code) << c.layout << e.toStdString();
        EXPECT_EQ(QFile::exists(out), c.code == 0) << c.layout;
        if (c.code == 0)
            EXPECT_EQ(pdfText(out).contains(QStringLiteral("主旋律")), c.names) << c.layout;
    }
}

} // namespace
} // namespace jy
