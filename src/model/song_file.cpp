#include "model/song_file.h"

#include "model/file_writing.h"
#include "model/song.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <vector>

namespace jy {

Message saveFailedMessage() { return {applicationTitle(), QStringLiteral("存盘不成功。请再试一次。")}; }
Message saveFailedMessage(const QString& why)
{
    Message m = saveFailedMessage();
    m.text += u'\n' + why;
    return m;
}
Message wrongFormatMessage() { return {applicationTitle(), QStringLiteral("文件格式不对，不能打开该文件")}; }
Message cannotOpenMessage() { return {applicationTitle(), QStringLiteral("不能打开文件。")}; }

namespace {

constexpr int kMagicLength = sizeof(kSongFileMagic) - 1;
constexpr qsizetype kMaxTextBytes = 32767;
constexpr qsizetype kMaxText = 2 + kMaxTextBytes;
constexpr qsizetype kDimension = 8;

// The longest record a file can hold: anything after it is never read.
constexpr qsizetype kMaxRecordBytes = 2 + kMaxText + kMaxText + 4 * 2 + 2 + kMagicLength
    + (2 + kDimension + 2 * kLineCount)
    + (2 + 3 * kDimension + 2 * qsizetype(kColCount) * kLineCount)
    + (2 + kDimension + kLineCount * (3 * 2 + 3 * kMaxText + 1));

// Appends little-endian numbers and GBK texts. A text that does not fit its
// byte count spoils the whole record.
class Writer {
public:
    explicit Writer(qsizetype reserve) { out_.reserve(reserve); }

    void int16(int v)
    {
        const auto u = static_cast<std::uint16_t>(v);
        out_.append(char(u & 0xFF));
        out_.append(char(u >> 8));
    }
    void int32(std::int32_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        for (int s = 0; s < 32; s += 8)
            out_.append(char((u >> s) & 0xFF));
    }
    void uint8(std::uint8_t v) { out_.append(char(v)); }
    void text(const QString& s)
    {
        // Characters that GBK lacks become '?', as the code page conversion does.
        QStringEncoder enc("GBK", QStringConverter::Flag::Stateless);
        const QByteArray bytes = enc.encode(s);
        if (bytes.size() > kMaxTextBytes) {
            ok_ = false;
            return;
        }
        int16(int(bytes.size()));
        out_.append(bytes);
    }
    // An array descriptor: the number of dimensions, then count and lower bound of each.
    void descriptor(std::initializer_list<std::int32_t> counts)
    {
        int16(int(counts.size()));
        for (std::int32_t n : counts) {
            int32(n);
            int32(0);
        }
    }
    char* grow(qsizetype n)
    {
        const qsizetype at = out_.size();
        out_.resize(at + n);
        return out_.data() + at;
    }

    bool ok() const { return ok_; }
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
    bool ok_ = true;
};

// Reads little-endian numbers and texts. Reading past the end fails once and
// for all; every later read gives 0.
class Reader {
public:
    explicit Reader(QByteArrayView in) : in_(in) {}

    bool ok() const { return ok_; }

    std::int16_t int16()
    {
        const uchar* p = take(2);
        return p ? static_cast<std::int16_t>(p[0] | (p[1] << 8)) : 0;
    }
    std::int32_t int32()
    {
        const uchar* p = take(4);
        if (!p)
            return 0;
        return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8
                                         | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
    }
    std::uint8_t uint8()
    {
        const uchar* p = take(1);
        return p ? p[0] : 0;
    }
    QByteArrayView bytes(qsizetype n)
    {
        const uchar* p = take(n);
        return p ? QByteArrayView(p, n) : QByteArrayView();
    }
    // The raw bytes of a text; a negative count fails.
    QByteArrayView textBytes()
    {
        const std::int16_t n = int16();
        if (n < 0)
            ok_ = false;
        return ok_ ? bytes(n) : QByteArrayView();
    }
    // A text in GBK; bytes that are not GBK are read as replacement characters.
    QString text()
    {
        const QByteArrayView raw = textBytes();
        if (raw.isEmpty())
            return {};
        QStringDecoder dec("GBK", QStringConverter::Flag::Stateless);
        return dec.decode(raw);
    }
    // An array descriptor of the given number of dimensions: their element
    // counts, or nothing when the dimensions differ or a lower bound is not 0.
    template <std::size_t Dims>
    std::optional<std::array<std::int32_t, Dims>> descriptor()
    {
        if (int16() != static_cast<std::int16_t>(Dims))
            return std::nullopt;
        std::array<std::int32_t, Dims> counts{};
        for (auto& n : counts) {
            n = int32();
            if (int32() != 0)
                return std::nullopt;
        }
        if (!ok_)
            return std::nullopt;
        return counts;
    }

private:
    const uchar* take(qsizetype n)
    {
        if (!ok_ || n < 0 || n > in_.size() - pos_) {
            ok_ = false;
            return nullptr;
        }
        const auto* p = reinterpret_cast<const uchar*>(in_.data()) + pos_;
        pos_ += n;
        return p;
    }

    QByteArrayView in_;
    qsizetype pos_ = 0;
    bool ok_ = true;
};

struct LineRecord {
    std::int16_t LineHao = 0;
    std::int16_t Volume = 0;
    std::int16_t yueqi_bianhao = 0;
    QString shuxing;
    QString geci;
    QString name;
    std::uint8_t Chanel = 0;
};

// A song file read and checked, not yet copied into a song.
struct SongRecord {
    SongHeader header;
    int storedLines = 0;
    std::array<std::int16_t, kLineCount> lineMap{};
    QByteArrayView cells;   // layer fastest, then column, then stored line
    std::array<LineRecord, kLineCount> lines;
};

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// A key code of the key table: letter 1 (A) to 7 (G), no sign, sharp or flat.
bool isKeyCode(int diao) { return inRange(diao & 0x0F, 1, 7) && inRange(diao, 0, 0x2F); }

// Tempos a song can have; a file with another one is damaged (tempo 0 would
// never end a note, a huge one would skip them).
constexpr int kMinTempo = 1;
constexpr int kMaxTempo = 255;

// Reads the whole record and checks that it fits the song before anything is
// copied: the song is replaced only by a record that can be copied whole.
std::optional<Message> readRecord(QByteArrayView bytes, SongRecord& rec)
{
    Reader r(bytes);
    SongHeader& h = rec.header;
    h.JiePai = r.int16();
    h.MingCheng = r.text();
    h.BeiYong = r.text();
    h.LastHang = r.int16();
    h.EndCOL = r.int16();
    h.Diao = r.int16();
    h.SuDu = r.int16();
    if (!r.ok())
        return cannotOpenMessage();

    const std::int16_t magicCount = r.int16();
    if (!r.ok())
        return cannotOpenMessage();
    if (magicCount != kMagicLength)
        return wrongFormatMessage();
    const QByteArrayView magic = r.bytes(kMagicLength);
    if (!r.ok())
        return cannotOpenMessage();
    if (magic != QByteArrayView(kSongFileMagic, kMagicLength))
        return wrongFormatMessage();

    if (!inRange(h.JiePai, 0, 2) || !inRange(h.EndCOL, 1, kMaxEndCol) || !inRange(h.LastHang, -1, kLineCount - 1)
        || !inRange(h.SuDu, kMinTempo, kMaxTempo) || !isKeyCode(h.Diao))
        return cannotOpenMessage();
    const int n = h.LastHang + 1;
    const int cols = h.EndCOL + 1;
    rec.storedLines = n;

    const auto mapDims = r.descriptor<1>();
    if (!mapDims || (*mapDims)[0] != kLineCount)
        return cannotOpenMessage();
    std::array<bool, kLineCount> mapped{};
    for (int i = 0; i < kLineCount; ++i) {
        const std::int16_t l = r.int16();
        rec.lineMap[i] = l;
        if (i >= n)
            continue;
        if (!inRange(l, 0, kLineCount - 1) || mapped[l])
            return cannotOpenMessage();
        mapped[l] = true;
    }

    // The layer's entry first, or the stored line's entry first: both are
    // written by some programs, and the element order is the same.
    const auto cellDims = r.descriptor<3>();
    if (!cellDims)
        return cannotOpenMessage();
    const std::array<std::int32_t, 3> layerFirst{2, cols, n};
    const std::array<std::int32_t, 3> lineFirst{n, cols, 2};
    if (*cellDims != layerFirst && *cellDims != lineFirst)
        return cannotOpenMessage();
    rec.cells = r.bytes(qsizetype(2) * cols * n);

    const auto lineDims = r.descriptor<1>();
    if (!lineDims || (*lineDims)[0] != kLineCount)
        return cannotOpenMessage();
    for (int i = 0; i < kLineCount; ++i) {
        LineRecord& l = rec.lines[i];
        l.LineHao = r.int16();
        l.Volume = r.int16();
        l.yueqi_bianhao = r.int16();
        l.shuxing = r.text();
        l.geci = r.text();
        l.name = r.text();
        l.Chanel = r.uint8();
        if (!r.ok())
            return cannotOpenMessage();
        // Lines(i) is the line whose number is i: the number indexes the grid.
        if (l.LineHao != i || !inRange(l.Volume, 0, 127) || !inRange(l.yueqi_bianhao, 0, 127)
            || l.Chanel > 15)
            return cannotOpenMessage();
    }
    if (!r.ok())
        return cannotOpenMessage();
    return std::nullopt;
}

// Copies a checked record into the song. The existing line objects stay, so
// they stay bound to the song and keep their player state.
void applyRecord(Song& song, const SongRecord& rec)
{
    song.NoteGrid.clear();
    song.GequInfo = rec.header;
    for (int i = 0; i < kLineCount; ++i) {
        const LineRecord& from = rec.lines[i];
        track& t = song.line(i);
        t.Chanel = from.Chanel;
        t.geci = from.geci;
        t.LineHao = from.LineHao;
        t.Volume = from.Volume;
        t.yueqi_bianhao = from.yueqi_bianhao;
        t.name = from.name;
        t.shuxing = from.shuxing;
    }
    const int cols = rec.header.EndCOL + 1;
    const auto* src = reinterpret_cast<const std::uint8_t*>(rec.cells.data());
    std::array<bool, kLineCount> stored{};
    for (int i = 0; i < rec.storedLines; ++i) {
        const int line = rec.lineMap[i];
        stored[line] = true;
        std::uint8_t* notes = song.NoteGrid.layer(0, line);
        std::uint8_t* attrs = song.NoteGrid.layer(1, line);
        const std::uint8_t* p = src + qsizetype(2) * cols * i;
        for (int c = 0; c < cols; ++c) {
            notes[c] = p[2 * c];
            attrs[c] = p[2 * c + 1];
        }
    }

    // Lines the file does not store (those of empty kind) get the chord line's
    // skeleton of quarter rests and bar lines back: the measure layout works
    // on all 21 lines and would refuse every measure of an all-empty line.
    if (!stored[0])
        return;
    for (int line = 1; line < kLineCount; ++line) {
        if (stored[line])
            continue;
        for (int c = 0; c < cols; ++c) {
            const Cell cell = skeletonCell(Cell{song.NoteGrid.note(0, c), song.NoteGrid.attr(0, c)});
            song.NoteGrid.setCell(line, c, cell.note, cell.attr);
        }
    }
}

} // namespace

std::optional<QByteArray> encodeGequ(const Song& song, const QString& title)
{
    const SongHeader& h = song.GequInfo;
    if (!inRange(h.EndCOL, 1, kMaxEndCol))
        return std::nullopt;
    const int cols = h.EndCOL + 1;

    std::vector<int> stored;
    for (int i = 0; i < kLineCount; ++i)
        if (!song.line(i).shuxing.isEmpty())
            stored.push_back(i);
    const int n = int(stored.size());

    Writer w(1024 + qsizetype(2) * cols * n);
    w.int16(h.JiePai);
    w.text(title);
    w.text(h.BeiYong);
    w.int16(n - 1);
    w.int16(h.EndCOL);
    w.int16(h.Diao);
    w.int16(h.SuDu);
    w.text(QString::fromLatin1(kSongFileMagic));

    w.descriptor({kLineCount});
    for (int i = 0; i < kLineCount; ++i)
        w.int16(i < n ? stored[i] : 0);

    w.descriptor({2, cols, n});
    char* out = w.grow(qsizetype(2) * cols * n);
    for (int line : stored) {
        const std::uint8_t* notes = song.NoteGrid.layer(0, line);
        const std::uint8_t* attrs = song.NoteGrid.layer(1, line);
        for (int c = 0; c < cols; ++c) {
            *out++ = char(notes[c]);
            *out++ = char(attrs[c]);
        }
    }

    w.descriptor({kLineCount});
    for (int i = 0; i < kLineCount; ++i) {
        const track& t = song.line(i);
        w.int16(t.LineHao);
        w.int16(t.Volume);
        w.int16(t.yueqi_bianhao);
        w.text(t.shuxing);
        w.text(t.shuxing == kind::lyrics() ? t.geci : QString());
        w.text(t.name);
        w.uint8(t.Chanel);
    }
    if (!w.ok())
        return std::nullopt;
    return w.take();
}

Refusal decodeGequ(Song& song, QByteArrayView bytes)
{
    SongRecord rec;
    if (auto refusal = readRecord(bytes, rec))
        return refusal;
    applyRecord(song, rec);
    return std::nullopt;
}

Refusal SaveGequ(Song& song, const QString& path, const QString& title)
{
    const std::optional<QByteArray> bytes = encodeGequ(song, title);
    if (!bytes)
        return saveFailedMessage(QStringLiteral("歌名、歌词或乐器名太长，存不下。"));
    // Written beside the old file and put in its place only when complete.
    if (Refusal r = writeWhole(*bytes, path))
        return saveFailedMessage(r->text);
    song.GequFile = path;
    return std::nullopt;
}

Refusal OpenGequ(Song& song, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return cannotOpenMessage();
    const QByteArray bytes = file.read(kMaxRecordBytes);
    if (file.error() != QFileDevice::NoError)
        return cannotOpenMessage();
    file.close();
    if (Refusal refusal = decodeGequ(song, bytes))
        return refusal;
    song.GequFile = path;
    return std::nullopt;
}

} // namespace jy
