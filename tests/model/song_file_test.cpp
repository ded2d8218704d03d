/*
 * Tests saving songs to files and opening them again: the byte layout written by SaveGequ and
 * encodeGequ, and what OpenGequ and decodeGequ accept or refuse. Bytes and FileFields put a file
 * together field by field, so a test can state the expected bytes of a small song or spoil a
 * single field of a valid one. A failed save must leave the old file on disk and the song's file
 * name as they were, and a refused open must leave the song as it was, checked by comparing it
 * with a twin built the same way. Round trips save a song with every kind of line, open it into a
 * different song, and require that saving it again gives the same bytes.
 */
#include "edit/layout_check.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"
#include "support/song_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace jy {
namespace {

using test::typeInto;

// ---------------------------------------------------------------------------
// Helpers

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable path gives an empty array.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void expectSameLines(const Song& a, const Song& b)
{
    // Every stored property of each line; the song() back pointer is not compared here.
    for (int i = 0; i < kLineCount; ++i) {
        SCOPED_TRACE(i);
        const track& x = a.line(i);
        const track& y = b.line(i);
        EXPECT_EQ(x.LineHao, y.LineHao);
        EXPECT_EQ(x.Volume, y.Volume);
        EXPECT_EQ(x.yueqi_bianhao, y.yueqi_bianhao);
        EXPECT_EQ(x.shuxing, y.shuxing);
        EXPECT_EQ(x.geci, y.geci);
        EXPECT_EQ(x.Chanel, y.Chanel);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.CurrentPlayCOL, y.CurrentPlayCOL);
    }
}

// The whole document, as far as a file open may change it.
void expectSameSong(const Song& a, const Song& b)
{
    EXPECT_EQ(a.GequInfo, b.GequInfo);
    EXPECT_EQ(a.GequFile, b.GequFile);
    // The note grids are compared with == and only report that they differ, not where.
    EXPECT_TRUE(a.NoteGrid == b.NoteGrid) << "note grids differ";
    expectSameLines(a, b);
}

QString lyricsText(int endCol, const QString& words)
{
    QString g = words;
    // Padded with full-width spaces to endCol + 1 characters, as many as there are columns 0
    // through endCol; six characters with endCol 10 get five spaces.
    while (g.size() < endCol + 1)
        g += QStringLiteral("　");
    return g;
}

// A song in 3/4 with every kind of line and non-default line properties:
// chords, the melody, percussion, lyrics, a second melody, and a line of
// empty kind that still holds notes.
void buildRichSong(Song& song)
{
    song.GequInfo.JiePai = 1;
    song.GequInfo.Diao = 0x16;
    song.GequInfo.SuDu = 90;
    song.GequInfo.BeiYong = QStringLiteral("备用");
    song.GequInfo.MingCheng = QStringLiteral("静夜思");
    typeInto(song, 1, 0, "1 2_ 3_ 5");
    typeInto(song, 1, 1, "6,_ 5_~ 3 . 2_");
    typeInto(song, 1, 2, "# 4_ 5__ 6__ 7' -");
    typeInto(song, 4, 0, "5 - 3");
    typeInto(song, 5, 1, "1 1 1");   // kind stays empty: not stored

    // Chords on the beats of line 0, a percussion pattern on line 2.
    song.NoteGrid.setCell(0, 1, 35, 2);
    // The first column after the second measure's start, where a chord on its first beat goes.
    song.NoteGrid.setCell(0, test::measureStart(song, 1) + 1, 70, 0);
    song.line(2).shuxing = kind::percussion();
    // The percussion pattern is set through the attribute byte only.
    song.NoteGrid.setAttr(2, 1, 7);
    song.line(3).shuxing = kind::lyrics();
    song.line(3).geci = lyricsText(song.GequInfo.EndCOL, QStringLiteral("｜床前明月光"));
    song.line(4).shuxing = kind::melody();

    song.line(1).Volume = 90;
    song.line(1).yueqi_bianhao = 73;
    song.line(2).Chanel = 9;
    song.line(2).name = QStringLiteral("鼓");
    song.line(4).name = QStringLiteral("二声部");
    song.line(4).yueqi_bianhao = 127;
    song.line(4).Volume = 0;
    song.line(5).geci = QStringLiteral("不存");   // not a lyrics line: not stored
    // Names are kept in the line records, which the file holds for every line, so this name comes
    // back although the line's notes do not.
    song.line(20).name = QStringLiteral("空行");
}

// A different song to open files into: a refused file must leave it as it is.
void buildOtherSong(Song& song)
{
    song.GequInfo.MingCheng = QStringLiteral("旧歌");
    typeInto(song, 1, 0, "5 5 6 5");
    typeInto(song, 1, 1, "1' 7 - -");
    song.line(6).shuxing = kind::melody();
    typeInto(song, 6, 1, "3 3 3 3");
    song.line(7).shuxing = kind::lyrics();
    song.line(7).geci = lyricsText(song.GequInfo.EndCOL, QStringLiteral("｜生日快乐"));
    song.line(0).Volume = 64;
    song.GequFile = QStringLiteral("/somewhere/旧歌.MUS");
}

QByteArray encoded(const Song& song, const QString& title)
{
    // A song that cannot be encoded fails the test and yields an empty array.
    const std::optional<QByteArray> bytes = encodeGequ(song, title);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(QByteArray());
}

// Builds song files field by field, little-endian, so that tests can state
// the expected bytes and spoil any field of a valid file.
class Bytes {
public:
    // Low byte first; a negative value is written as its 16-bit two's complement, so -2 becomes fe
    // ff.
    Bytes& i16(int v)
    {
        b_.append(char(v & 0xFF));
        b_.append(char((v >> 8) & 0xFF));
        return *this;
    }
    // The low 32 bits, low byte first: 0x7FFFFFFF becomes ff ff ff 7f.
    Bytes& i32(std::int64_t v)
    {
        for (int s = 0; s < 32; s += 8)
            b_.append(char((v >> s) & 0xFF));
        return *this;
    }
    Bytes& u8(int v)
    {
        b_.append(char(v));
        return *this;
    }
    Bytes& raw(const QByteArray& bytes)
    {
        b_.append(bytes);
        return *this;
    }
    Bytes& hex(const char* h) { return raw(QByteArray::fromHex(h)); }
    // A text given as its GBK bytes in hex.
    Bytes& text(const char* gbkHex)
    {
        const QByteArray t = QByteArray::fromHex(gbkHex);
        return i16(int(t.size())).raw(t);
    }
    QByteArray bytes() const { return b_; }

private:
    QByteArray b_;
};

struct Dim {
    // The number of entries and the lower bound of one array dimension, each written as a 32-bit
    // value.
    std::int64_t count;
    std::int64_t lower = 0;
};

struct FileLine {
    int LineHao, Volume, yueqi;
    QByteArray shuxing, geci, name;   // GBK bytes
    // Written as a single byte, so values up to 255 can be tested.
    int Chanel;
};

// Every field of a song file, as the bytes to write.
struct FileFields {
    int JiePai = 0;
    QByteArray title, spare;
    // -100000 means no override, and the title's byte count is written.
    int textCountOverride = -100000;   // when set, the title's count field
    int LastHang = 1, EndCOL = 10, Diao = 3, SuDu = 120;
    // Kept apart from magic so that the count can disagree with the text that follows.
    int magicCount = 19;
    QByteArray magic = "Orvo Music File 1.0";
    // By default one dimension of 21 entries starting at 0, one per line.
    std::vector<Dim> mapDims{{21}};
    std::vector<int> lineMap;
    // Layer count, column count, then stored-line count, each with its lower bound.
    std::vector<Dim> cellDims;
    QByteArray cells;
    std::vector<Dim> lineDims{{21}};
    std::vector<FileLine> lines;

    QByteArray build() const
    {
        // Fields go out in file order: meter, title, spare text, last line, end column, key and
        // tempo, the magic, then the line map, the cells and the line records, each with its
        // dimensions in front.
        Bytes b;
        b.i16(JiePai);
        b.i16(textCountOverride != -100000 ? textCountOverride : int(title.size())).raw(title);
        b.i16(int(spare.size())).raw(spare);
        b.i16(LastHang).i16(EndCOL).i16(Diao).i16(SuDu);
        b.i16(magicCount).raw(magic);
        auto dims = [&](const std::vector<Dim>& ds) {
            b.i16(int(ds.size()));
            for (const Dim& d : ds)
                b.i32(d.count).i32(d.lower);
        };
        dims(mapDims);
        for (int e : lineMap)
            b.i16(e);
        dims(cellDims);
        b.raw(cells);
        dims(lineDims);
        for (const FileLine& l : lines) {
            b.i16(l.LineHao).i16(l.Volume).i16(l.yueqi);
            b.i16(int(l.shuxing.size())).raw(l.shuxing);
            b.i16(int(l.geci.size())).raw(l.geci);
            b.i16(int(l.name.size())).raw(l.name);
            b.u8(l.Chanel);
        }
        return b.bytes();
    }
};

QByteArray gbk(const char* hex) { return QByteArray::fromHex(hex); }

// The file of a new song with one 4/4 measure: line 0 the chord skeleton,
// line 1 the melody 1 2 3 4, titled 小星星.
FileFields oneMeasureFields()
{
    FileFields f;
    f.title = gbk("d0a1d0c7d0c7");
    f.lineMap = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Two layers, eleven columns (EndCOL 10 plus column 0) and two stored lines, so the cells take
    // 2 × 11 × 2 = 44 bytes.
    f.cellDims = {{2}, {11}, {2}};
    f.cells = QByteArray::fromHex(
        // line 0: bar, 1 · 1 · 1 · 1 ·, bar, the end column
        "0c00" "0100" "0000" "0100" "0000" "0100" "0000" "0100" "0000" "0c00" "0000"
        // line 1: bar, 1 · 2 · 3 · 4 ·, bar, the end column
        "0c00" "0200" "0000" "0300" "0000" "0400" "0000" "0500" "0000" "0c00" "0000");
    f.lines.push_back({0, 100, 0, gbk("bacdc9f9"), {}, gbk("bacdc9f9b2bf"), 0});
    f.lines.push_back({1, 100, 0, gbk("d6f7d0fdc2c9"), {}, gbk("d6f7d0fdc2c9"), 1});
    // The other lines carry the defaults of a new song: volume 100, instrument 0, no texts,
    // channel i % 16.
    for (int i = 2; i < kLineCount; ++i)
        f.lines.push_back({i, 100, 0, {}, {}, {}, i % 16});
    return f;
}

void buildOneMeasureSong(Song& song) { typeInto(song, 1, 0, "1 2 3 4"); }

// The note byte of the chord line's skeleton: a rest for every chord or
// pattern, bar lines and empty columns as they are.
std::uint8_t skeletonNote(const Song& song, int col)
{
    const std::uint8_t n = song.NoteGrid.note(0, col);
    // Beyond EndCOL the skeleton is empty.
    if (col > song.GequInfo.EndCOL)
        return 0;
    // A chord cell such as note 35 with attribute 2 becomes a rest; a bar line stays a bar line.
    return n > 30 || song.NoteGrid.attr(0, col) != 0 ? std::uint8_t(kRest) : n;
}

// ---------------------------------------------------------------------------
// Saving

TEST(SongFileSave, OneMeasureSongBytes)
{
    Song song;
    buildOneMeasureSong(song);
    // Columns 1 to 8 hold the four notes, 9 the bar line, and 10 the end column.
    ASSERT_EQ(song.GequInfo.EndCOL, 10);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("小星星.MUS"));

    EXPECT_EQ(SaveGequ(song, path, QStringLiteral("小星星")), std::nullopt);

    const QByteArray expected = oneMeasureFields().build();
    const QByteArray actual = readFile(path);
    // Compared as hex so that a mismatch prints readable bytes.
    EXPECT_EQ(actual.toHex().toStdString(), expected.toHex().toStdString());
    // The title is the one given, the header itself stays as it was.
    EXPECT_EQ(song.GequInfo.MingCheng, QStringLiteral("无标题"));
    EXPECT_EQ(song.GequInfo.LastHang, 0);
    // The file name becomes the saved path once the save succeeds.
    EXPECT_EQ(song.GequFile, path);
}

TEST(SongFileSave, TextsAreGbkWithByteCounts)
{
    Song song;
    buildOneMeasureSong(song);
    song.line(2).shuxing = kind::lyrics();
    song.line(2).geci = QStringLiteral("春眠不觉晓");
    const QByteArray bytes = encoded(song, QStringLiteral("简韵工坊"));
    // The title: count 8 for four characters.
    EXPECT_EQ(bytes.mid(2, 10).toHex(), QByteArray("0800bcf2d4cfb9a4b7bb"));
    // The lyrics line's record holds its kind and its text, ten bytes.
    const QByteArray record = Bytes().i16(2).i16(100).i16(0).text("b8e8b4ca").text("b4bac3dfb2bbbef5cffe")
                                  .text("").u8(2).bytes();
    EXPECT_TRUE(bytes.contains(record)) << bytes.toHex().toStdString();
}

TEST(SongFileSave, CharactersWithoutGbkCodeBecomeQuestionMarks)
{
    Song song;
    const QByteArray bytes = encoded(song, QStringLiteral("歌😀"));
    // Count 3: two bytes for the first character and a single 0x3F for the emoji, although it
    // takes two UTF-16 units.
    EXPECT_EQ(bytes.mid(2, 5).toHex(), QByteArray("0300b8e83f"));
}

TEST(SongFileSave, OverwritesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.MUS"));
    // Larger than the new file, so any old bytes left past the new end would show.
    ASSERT_TRUE(writeFile(path, QByteArray(5000, 'x')));
    Song song;
    buildOneMeasureSong(song);
    ASSERT_EQ(SaveGequ(song, path, QStringLiteral("小星星")), std::nullopt);
    EXPECT_EQ(readFile(path), oneMeasureFields().build());
    // Only the target remains, with no temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.MUS")});
}

// Each way a save can fail: the message comes back, the file name stays, and
// whatever stood at the path stays as it was.
TEST(SongFileSave, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString oldPath = dir.filePath(QStringLiteral("old.MUS"));
    Song oldSong;
    buildOneMeasureSong(oldSong);
    ASSERT_EQ(SaveGequ(oldSong, oldPath, QStringLiteral("旧")), std::nullopt);
    const QByteArray oldBytes = readFile(oldPath);

    const QString aFile = dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(writeFile(aFile, "not a folder"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    struct Case {
        const char* what;
        QString path;
        QString title;
        const char* why;   // the second line of the message
    };
    const Case cases[] = {
        {"parent is a file", aFile + QStringLiteral("/song.MUS"), QStringLiteral("t"), "文件夹不存在。"},
        {"parent is missing", dir.filePath(QStringLiteral("no/song.MUS")), QStringLiteral("t"), "文件夹不存在。"},
        {"path is a folder", dir.filePath(QStringLiteral("folder")), QStringLiteral("t"), "同名的文件夹已经存在。"},
        {"title too long for its count", oldPath, QString(16384, QChar(0x97F5)), "歌名、歌词或乐器名太长，存不下。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Song song;
        buildRichSong(song);
        // Set so the check below can show that a failed save leaves the file name alone.
        song.GequFile = QStringLiteral("无标题.MUS");
        const Refusal r = SaveGequ(song, c.path, c.title);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->title, saveFailedMessage().title);
        const QStringList lines = r->text.split(u'\n');
        ASSERT_EQ(lines.size(), 2) << r->text.toStdString();
        EXPECT_EQ(lines[0], saveFailedMessage().text);
        EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8(c.why))) << r->text.toStdString();
        // Only refusals from writing name the path; the too-long title gives its reason alone.
        if (lines[1].startsWith(QStringLiteral("不能写入文件")))
            EXPECT_EQ(lines[1], QStringLiteral("不能写入文件 %1：%2").arg(c.path, QString::fromUtf8(c.why)));
        EXPECT_EQ(song.GequFile, QStringLiteral("无标题.MUS"));
        EXPECT_EQ(readFile(oldPath), oldBytes);
        EXPECT_EQ(readFile(aFile), QByteArray("not a folder"));
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
    }
    // Only old.MUS and the file named plain; no case left anything behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The disk fills up part-way through the new file: the old one survives whole.
TEST(SongFileSave, WriteFailingPartWayKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.MUS"));
    Song small;
    buildOneMeasureSong(small);
    ASSERT_EQ(SaveGequ(small, path, QStringLiteral("小")), std::nullopt);
    const QByteArray oldBytes = readFile(path);

    Song big;
    // 200 measures make the new file more than four times the old one, as the check below
    // requires.
    for (int m = 0; m < 200; ++m)
        typeInto(big, 1, m, "1 2 3 4");
    big.GequFile = QStringLiteral("无标题.MUS");
    ASSERT_GT(encoded(big, QStringLiteral("大")).size(), 4 * oldBytes.size());

    // Files may grow to twice the old one's size, no further.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Over the size limit the process would get SIGXFSZ, which by default ends it; ignored, the
    // write fails and the save can report it.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The old file fits under twice its own size, but the new one fails part way through.
    limited.rlim_cur = rlim_t(2 * oldBytes.size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Refusal r = SaveGequ(big, path, QStringLiteral("大"));
    // The limit and the handler are put back at once, so the checks below and later tests run
    // without them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, saveFailedMessage().text + QStringLiteral("\n不能写入文件 %1：文件太大，超出了允许的文件大小。").arg(path));
    EXPECT_EQ(big.GequFile, QStringLiteral("无标题.MUS"));
    EXPECT_EQ(readFile(path), oldBytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.MUS")});
}

// ---------------------------------------------------------------------------
// Opening

TEST(SongFileOpen, OneMeasureFileGivesTheSong)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.MUS"));
    ASSERT_TRUE(writeFile(path, oneMeasureFields().build()));
    Song song;
    // Opened into a song that differs everywhere, so every field must come from the file.
    buildOtherSong(song);

    ASSERT_EQ(OpenGequ(song, path), std::nullopt);

    Song expected;
    buildOneMeasureSong(expected);
    expected.GequInfo.MingCheng = QStringLiteral("小星星");
    expected.GequInfo.LastHang = 1;
    expected.GequFile = path;
    for (int i = 0; i < kLineCount; ++i)
        expected.line(i).geci.clear();   // only lyrics lines store their text
    expectSameSong(song, expected);
}

TEST(SongFileOpen, SavedSongComesBackTheSame)
{
    Song original;
    buildRichSong(original);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("静夜思.MUS"));
    ASSERT_EQ(SaveGequ(original, path, QStringLiteral("床前明月光")), std::nullopt);

    Song song;
    buildOtherSong(song);
    // The track objects' addresses, to check that opening fills the existing lines in place.
    std::array<const track*, kLineCount> objects{};
    for (int i = 0; i < kLineCount; ++i)
        objects[i] = &song.line(i);
    song.line(3).CurrentPlayCOL = 17;   // player state is not the file's

    ASSERT_EQ(OpenGequ(song, path), std::nullopt);

    SongHeader header = original.GequInfo;
    header.MingCheng = QStringLiteral("床前明月光");
    header.LastHang = 4;   // lines 0 to 4 are in use
    EXPECT_EQ(song.GequInfo, header);
    EXPECT_EQ(song.GequFile, path);
    for (int i = 0; i < kLineCount; ++i) {
        SCOPED_TRACE(i);
        const track& got = song.line(i);
        const track& want = original.line(i);
        EXPECT_EQ(&got, objects[i]);
        EXPECT_EQ(got.song(), &song);
        EXPECT_EQ(got.LineHao, i);
        EXPECT_EQ(got.Volume, want.Volume);
        EXPECT_EQ(got.yueqi_bianhao, want.yueqi_bianhao);
        EXPECT_EQ(got.shuxing, want.shuxing);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.Chanel, want.Chanel);
        // Only a lyrics line gets its text back; the others come back empty.
        EXPECT_EQ(got.geci, want.shuxing == kind::lyrics() ? want.geci : QString());
        // A line of empty kind comes back as the chord line's skeleton.
        const bool stored = !want.shuxing.isEmpty();
        for (int c = 0; c <= kMaxCol; ++c) {
            // Lines of every stored kind return cell for cell; a line of empty kind returns the
            // skeleton with all attributes 0.
            const std::uint8_t n = stored ? original.NoteGrid.note(i, c) : skeletonNote(original, c);
            const std::uint8_t a = stored ? original.NoteGrid.attr(i, c) : 0;
            ASSERT_EQ(song.NoteGrid.note(i, c), n) << "column " << c;
            ASSERT_EQ(song.NoteGrid.attr(i, c), a) << "column " << c;
        }
    }
    EXPECT_EQ(song.line(3).CurrentPlayCOL, 17);
    EXPECT_EQ(test::renderMeasure(song, 5, 1), "| 0 · · 0 · 0 · · |");   // its notes are not stored
    EXPECT_EQ(song.line(3).geci.left(6), QStringLiteral("｜床前明月光"));

    // Saving the opened song writes the same file again.
    EXPECT_EQ(encoded(song, song.GequInfo.MingCheng), readFile(path));
}

// Lines of empty kind are not stored, yet the measure layout works across
// all lines: an opened song must take edits of its existing measures.
TEST(SongFileOpen, OpenedSongCanBeEdited)
{
    Song original;
    buildRichSong(original);
    Song song;
    ASSERT_EQ(decodeGequ(song, encoded(original, QStringLiteral("t"))), std::nullopt);
    // The opened song must already satisfy the layout rules across all lines before any edit.
    EXPECT_EQ(findLayoutFault(song), std::nullopt);

    typeInto(song, 1, 0, "3_ 3_ 2 - ");
    typeInto(song, 1, 3, "5 5 5");
    song.line(9).shuxing = kind::melody();
    typeInto(song, 9, 1, "1 1 1");
    EXPECT_EQ(findLayoutFault(song), std::nullopt);
    EXPECT_EQ(test::renderMeasure(song, 1, 0), "| 3_ 3_ · 2 · - · |");
}

TEST(SongFileOpen, SongWithoutStoredLines)
{
    Song original;
    for (int i = 0; i < kLineCount; ++i)
        original.line(i).shuxing.clear();
    const QByteArray bytes = encoded(original, QStringLiteral("空"));
    Song song;
    buildOtherSong(song);
    ASSERT_EQ(decodeGequ(song, bytes), std::nullopt);
    // With no stored lines LastHang is -1, EndCOL is 1, and the grid becomes a default one,
    // dropping the notes buildOtherSong put in.
    EXPECT_EQ(song.GequInfo.LastHang, -1);
    EXPECT_EQ(song.GequInfo.EndCOL, 1);
    EXPECT_TRUE(song.NoteGrid == NoteGridData());
}

// The cell block's descriptor may list the layer first or the stored line
// first; the cells follow in the same order either way.
TEST(SongFileOpen, BothCellDescriptorOrders)
{
    Song original;
    buildRichSong(original);
    const QByteArray layerFirst = encoded(original, QStringLiteral("t"));
    const int cols = original.GequInfo.EndCOL + 1;
    const QByteArray written = Bytes().i16(3).i32(2).i32(0).i32(cols).i32(0).i32(5).i32(0).bytes();
    const QByteArray reversed = Bytes().i16(3).i32(5).i32(0).i32(cols).i32(0).i32(2).i32(0).bytes();
    // The descriptor must occur exactly once, so replace changes nothing else.
    ASSERT_EQ(layerFirst.count(written), 1);
    QByteArray lineFirst = layerFirst;
    lineFirst.replace(written, reversed);

    Song a;
    Song b;
    ASSERT_EQ(decodeGequ(a, layerFirst), std::nullopt);
    ASSERT_EQ(decodeGequ(b, lineFirst), std::nullopt);
    expectSameSong(a, b);
    // A spot check against the original, so two equally wrong decodes cannot pass together.
    EXPECT_EQ(a.NoteGrid.note(1, 1), original.NoteGrid.note(1, 1));
}

TEST(SongFileOpen, TextsThatAreNotGbkAreReadWithReplacements)
{
    FileFields f = oneMeasureFields();
    f.title = QByteArray::fromHex("41812042");   // 0x81 0x20 is no GBK pair
    f.lines[1].name = QByteArray::fromHex("d6f7ff");
    Song song;
    ASSERT_EQ(decodeGequ(song, f.build()), std::nullopt);
    // The lone 0x81 becomes one replacement character and the space after it is kept.
    EXPECT_EQ(song.GequInfo.MingCheng, QStringLiteral("A\uFFFD B"));
    // A trailing 0xFF without a second byte; only the readable start is checked.
    EXPECT_TRUE(song.line(1).name.startsWith(QStringLiteral("主")));
}

TEST(SongFileOpen, BytesAfterTheRecordAreIgnored)
{
    Song song;
    ASSERT_EQ(decodeGequ(song, oneMeasureFields().build() + QByteArray(100, '\xEE')), std::nullopt);
    EXPECT_EQ(song.GequInfo.MingCheng, QStringLiteral("小星星"));
}

// Files that are not song files: refused, and the song stays as it was.
TEST(SongFileOpen, ForeignFilesAreRefused)
{
    QTemporaryDir dir;
    QByteArray midi = QByteArray::fromHex("4d546864000000060000000101004d54726b0000000400ff2f00");
    FileFields newerMagic = oneMeasureFields();
    newerMagic.magic = "Orvo Music File 2.0";
    FileFields shortMagic = oneMeasureFields();
    shortMagic.magicCount = 4;
    shortMagic.magic = "Orvo";
    // The header before the magic takes 22 bytes (meter 2, title 2 + 6, spare 2, four values 8,
    // magic count 2), so the 19 magic bytes span 22 to 40 and a cut at 30 falls inside them.
    const QByteArray midMagic = oneMeasureFields().build().left(30);

    struct Case {
        const char* what;
        QByteArray bytes;   // written to a file unless the file is missing
        Message message;
        bool missing = false;
    };
    const Case cases[] = {
        {"MIDI file", midi, cannotOpenMessage()},
        {"empty file", QByteArray(), cannotOpenMessage()},
        {"plain text", "0000\r\n\r\n\r\nhello there, this is only text\r\n", cannotOpenMessage()},
        {"other version", newerMagic.build(), wrongFormatMessage()},
        {"magic of another length", shortMagic.build(), wrongFormatMessage()},
        {"cut inside the magic", midMagic, cannotOpenMessage()},
        {"no such file", QByteArray(), cannotOpenMessage(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromUtf8(c.what) + QStringLiteral(".MUS"));
        if (!c.missing) {
            ASSERT_TRUE(writeFile(path, c.bytes));
        }
        Song song;
        buildOtherSong(song);
        Song twin;
        buildOtherSong(twin);
        EXPECT_EQ(OpenGequ(song, path), c.message);
        expectSameSong(song, twin);
    }
    Song song;
    // A folder's path cannot be opened as a file.
    EXPECT_EQ(OpenGequ(song, dir.path()), cannotOpenMessage());
}

// Each damage to a valid file is refused with "不能打开文件。" before the
// song is touched.
TEST(SongFileOpen, DamagedFilesAreRefusedWithTheSongUntouched)
{
    using Damage = std::function<void(FileFields&)>;
    struct Case {
        const char* what;
        Damage damage;
    };
    const Case cases[] = {
        {"meter 3", [](FileFields& f) { f.JiePai = 3; }},
        {"meter -1", [](FileFields& f) { f.JiePai = -1; }},
        {"end column 0", [](FileFields& f) { f.EndCOL = 0; f.cellDims[1].count = 1; f.cells = f.cells.left(4); }},
        {"end column past the grid",
         [](FileFields& f) {
             f.EndCOL = 10001;
             f.cellDims[1].count = 10002;
             f.cells = QByteArray(2 * 10002 * 2, '\0');
         }},
        {"end column unlike the cells", [](FileFields& f) { f.EndCOL = 9; }},
        {"21 stored lines", [](FileFields& f) { f.LastHang = 21; }},
        {"stored lines -2", [](FileFields& f) { f.LastHang = -2; }},
        {"stored lines unlike the cells", [](FileFields& f) { f.LastHang = 2; f.lineMap[2] = 5; }},
        {"title count negative", [](FileFields& f) { f.textCountOverride = -2; }},
        {"title count past the end", [](FileFields& f) { f.textCountOverride = 32767; }},
        {"line map of 20", [](FileFields& f) { f.mapDims[0].count = 20; f.lineMap.pop_back(); }},
        {"line map of two dimensions", [](FileFields& f) { f.mapDims.push_back({1}); }},
        {"line map from 1", [](FileFields& f) { f.mapDims[0].lower = 1; }},
        {"line map entry 21", [](FileFields& f) { f.lineMap[1] = 21; }},
        {"line map entry -1", [](FileFields& f) { f.lineMap[1] = -1; }},
        {"line map entry twice", [](FileFields& f) { f.lineMap[1] = 0; }},
        {"cells of two dimensions", [](FileFields& f) { f.cellDims.pop_back(); }},
        {"cells column count first", [](FileFields& f) { std::swap(f.cellDims[0], f.cellDims[1]); }},
        {"cells of 3 layers", [](FileFields& f) { f.cellDims[0].count = 3; f.cells += QByteArray(22, 1); }},
        {"cells from 1", [](FileFields& f) { f.cellDims[2].lower = 1; }},
        {"cells of very many lines",
         [](FileFields& f) { f.cellDims = {{2}, {11}, {0x7FFFFFFF}}; }},
        {"line records of 20", [](FileFields& f) { f.lineDims[0].count = 20; f.lines.pop_back(); }},
        {"line records lacking one", [](FileFields& f) { f.lines.pop_back(); }},
        {"line number not its place", [](FileFields& f) { f.lines[3].LineHao = 4; }},
        {"line number past the grid", [](FileFields& f) { f.lines[20].LineHao = 300; }},
        {"volume 128", [](FileFields& f) { f.lines[1].Volume = 128; }},
        {"volume -1", [](FileFields& f) { f.lines[1].Volume = -1; }},
        {"instrument 128", [](FileFields& f) { f.lines[2].yueqi = 128; }},
        {"instrument -5", [](FileFields& f) { f.lines[2].yueqi = -5; }},
        {"channel 16", [](FileFields& f) { f.lines[4].Chanel = 16; }},
        {"channel 255", [](FileFields& f) { f.lines[4].Chanel = 255; }},
        // Header values that playing, MIDI and WAV export would each read
        // their own way.
        {"tempo 0", [](FileFields& f) { f.SuDu = 0; }},
        {"tempo -120", [](FileFields& f) { f.SuDu = -120; }},
        {"tempo 256", [](FileFields& f) { f.SuDu = 256; }},
        {"key 0", [](FileFields& f) { f.Diao = 0; }},
        {"key letter 8", [](FileFields& f) { f.Diao = 8; }},
        {"key sign 3", [](FileFields& f) { f.Diao = 0x33; }},
        {"key 0xFF", [](FileFields& f) { f.Diao = 0xFF; }},
        {"key -3", [](FileFields& f) { f.Diao = -3; }},
    };
    // One song takes every damaged file in turn, so changes left by any refusal would build up and
    // show against the fresh twin.
    Song song;
    buildOtherSong(song);
    Song probe;
    // The undamaged file opens, so each refusal comes from its damage alone.
    ASSERT_EQ(decodeGequ(probe, oneMeasureFields().build()), std::nullopt) << "the undamaged file opens";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileFields f = oneMeasureFields();
        c.damage(f);
        EXPECT_EQ(decodeGequ(song, f.build()), cannotOpenMessage());
        Song fresh;
        buildOtherSong(fresh);
        expectSameSong(song, fresh);
    }
}

// The edges of the header values still open.
TEST(SongFileOpen, TempoAndKeyWithinTheirRangesOpen)
{
    // Tempo 1 and 255 bound the accepted range; the keys are values that open.
    const std::pair<int, int> cases[] = {{1, 1}, {255, 7}, {60, 0x11}, {200, 0x27}};
    for (const auto& [tempo, key] : cases) {
        SCOPED_TRACE(tempo);
        FileFields f = oneMeasureFields();
        f.SuDu = tempo;
        f.Diao = key;
        Song song;
        ASSERT_EQ(decodeGequ(song, f.build()), std::nullopt);
        EXPECT_EQ(song.GequInfo.SuDu, tempo);
        EXPECT_EQ(song.GequInfo.Diao, key);
    }
}

// A file cut anywhere is refused, and the song stays as it was.
TEST(SongFileOpen, TruncatedFilesAreRefused)
{
    Song original;
    buildRichSong(original);
    const QByteArray bytes = encoded(original, QStringLiteral("静夜思"));
    Song song;
    buildOtherSong(song);
    Song twin;
    buildOtherSong(twin);
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        // Every prefix shorter than the whole file, from empty upward, must be refused.
        const Refusal r = decodeGequ(song, QByteArrayView(bytes).first(n));
        ASSERT_EQ(r, cannotOpenMessage()) << "cut at " << n;
    }
    expectSameSong(song, twin);
    // The whole file still opens into the song that took all those refusals.
    EXPECT_EQ(decodeGequ(song, bytes), std::nullopt);
}

TEST(SongFileSave, SongThatCannotBeStoredIsRefused)
{
    Song song;
    song.GequInfo.EndCOL = 0;
    // An end column of 0 cannot be encoded, so SaveGequ refuses and creates no file.
    EXPECT_EQ(encodeGequ(song, QStringLiteral("t")), std::nullopt);
    QTemporaryDir dir;
    const Refusal r = SaveGequ(song, dir.filePath(QStringLiteral("x.MUS")), QStringLiteral("t"));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->text.startsWith(saveFailedMessage().text));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.MUS"))));
}

} // namespace
} // namespace jy
