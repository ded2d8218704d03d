// Writes a few small song files into the folder given on the command line:
// the seed corpus of the song file fuzzer.

#include "edit/measure_layout.h"
#include "edit/note_writer.h"
#include "model/note_codes.h"
#include "model/song.h"
#include "model/song_file.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

using namespace jy;

// Writes one seed, which must open.
bool write(const QString& dir, const char* name, const QByteArray& bytes)
{
    Song check;
    if (decodeGequ(check, bytes)) {
        std::fprintf(stderr, "seed %s does not open\n", name);
        return false;
    }
    QFile f(QDir(dir).filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Quarter notes on the beats of the last measure of a line.
void quarterNotes(Song& song, int line, std::initializer_list<std::uint8_t> codes)
{
    addMeasure(song);
    int col = song.GequInfo.EndCOL - 2 * int(codes.size()) - 1;
    for (std::uint8_t code : codes) {
        song.line(line).writeYin(col, code, 0);
        col += 2;
    }
}

// Lays out a measure of line 1 from its cells (the opening bar line first).
bool layOut(Song& song, int measureEnd, std::initializer_list<Cell> cells)
{
    const int width = measureSkeletonWidth(song.GequInfo.JiePai);
    std::vector<Cell> all{Cell{kBarLine, 0}};
    all.insert(all.end(), cells.begin(), cells.end());
    return !layoutMeasure(song, measureEnd - width, measureEnd - 1, 1, all);
}

Cell note(int code, int exponent)
{
    return Cell{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(exponent)};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    bool ok = true;

    Song empty;
    ok &= write(dir, "empty.MUS", *encodeGequ(empty, QStringLiteral("无标题")));

    Song one;
    quarterNotes(one, 1, {2, 3, 4, 5});
    const QByteArray oneBytes = *encodeGequ(one, QStringLiteral("小星星"));
    ok &= write(dir, "one_measure.MUS", oneBytes);

    // Three stored lines, the cell descriptor's entries in either order.
    Song three;
    three.line(2).shuxing = kind::percussion();
    quarterNotes(three, 1, {6, 7, 8, 2});
    QByteArray threeBytes = *encodeGequ(three, QStringLiteral("三"));
    ok &= write(dir, "three_lines.MUS", threeBytes);
    threeBytes.replace(QByteArray::fromHex("0300" "0200000000000000" "0b00000000000000" "0300000000000000"),
                       QByteArray::fromHex("0300" "0300000000000000" "0b00000000000000" "0200000000000000"));
    ok &= write(dir, "three_lines_line_first.MUS", threeBytes);

    Song rich;
    rich.GequInfo.JiePai = 1;
    rich.GequInfo.Diao = 0x16;
    rich.GequInfo.SuDu = 90;
    quarterNotes(rich, 1, {2, 4, 6});
    quarterNotes(rich, 1, {5, 1, 8});
    rich.NoteGrid.setCell(0, 1, 35, 2);
    rich.line(2).shuxing = kind::percussion();
    rich.NoteGrid.setAttr(2, 1, 7);
    rich.line(3).shuxing = kind::lyrics();
    rich.line(3).geci = QStringLiteral("｜床　前　明　｜月　光　是　｜");
    rich.line(4).shuxing = kind::melody();
    rich.line(4).name = QStringLiteral("二声部");
    rich.line(4).yueqi_bianhao = 40;
    ok &= write(dir, "lyrics_percussion.MUS", *encodeGequ(rich, QStringLiteral("静夜思")));

    // What only a damaged file holds, still adding up to whole measures:
    // values down to a tick, a dot that lasts nothing, triplet notes outside
    // any whole group.
    Song odd;
    addMeasure(odd);
    const int firstEnd = odd.GequInfo.EndCOL - 1;
    ok &= layOut(odd, firstEnd, {note(4, 7), note(kDot, 0), note(2 | kTripletFlag, 1), note(5 | kTripletFlag, 2),
                                 note(kDot, 0), note(6, 5), note(3, 6), note(kRest, 0), note(kRest, 0), note(kRest, 0),
                                 note(2, 2), note(7, 4), note(8, 5), note(2, 7)});
    addMeasure(odd);
    ok &= layOut(odd, odd.GequInfo.EndCOL - 1,
                 {note(2 | kTripletFlag, 1), note(3 | kTripletFlag, 2), note(4 | kTripletFlag, 1), note(kRest, 0),
                  note(kRest, 0), note(kRest, 0), note(5, 3), note(6, 5), note(7, 7)});
    ok &= write(dir, "odd_values.MUS", *encodeGequ(odd, QStringLiteral("残")));

    if (!ok) {
        std::fprintf(stderr, "cannot write the seeds into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
