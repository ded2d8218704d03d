/*
 * Unpacks the score from an .mxl zip held in memory and packs a score into a new .mxl, both
 * through libzip working on memory buffers. Reading opens the archive, reads
 * META-INF/container.xml, takes the first rootfile with a non-empty full-path and unpacks that
 * entry. Each unpacked entry is capped at kMxlMaxUnpackedBytes. Packing writes three entries into
 * a growable memory source and reads the finished archive back out of it. writeMxl hands those
 * bytes to writeWhole.
 */
#include "musicxml/mxl_archive.h"

#include "model/file_writing.h"
#include "model/song_file.h"

#include <QXmlStreamReader>
#include <zip.h>

#include <memory>

namespace jy {

namespace {

// Drops the archive without writing anything, so a reader never changes its source.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// One entry unpacked, refused when it would exceed the cap. The size the
// archive states is not trusted: reading stops at the cap whatever it says.
std::optional<QByteArray> readEntry(zip_t* z, const char* name, QString* error)
{
    // Flags 0 give an exact, case-sensitive match of the whole entry name.
    const zip_int64_t index = zip_name_locate(z, name, 0);
    if (index < 0) {
        *error = QStringLiteral("压缩包里没有文件 %1").arg(QString::fromUtf8(name));
        return std::nullopt;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // This check refuses early only when the archive states a size; the read loop below enforces
    // the cap either way.
    if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
        && st.size > static_cast<zip_uint64_t>(kMxlMaxUnpackedBytes)) {
        *error = QStringLiteral("压缩包里的 %1 解压后超过 %2 MB，不予打开")
                     .arg(QString::fromUtf8(name)).arg(kMxlMaxUnpackedBytes / (1024 * 1024));
        return std::nullopt;
    }
    std::unique_ptr<zip_file_t, EntryCloser> f(zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0));
    if (!f) {
        *error = QStringLiteral("压缩包里的 %1 不能解压：%2").arg(QString::fromUtf8(name), QString::fromUtf8(zip_strerror(z)));
        return std::nullopt;
    }
    QByteArray out;
    char buf[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
        if (n < 0) {
            *error = QStringLiteral("压缩包里的 %1 已损坏，不能解压").arg(QString::fromUtf8(name));
            return std::nullopt;
        }
        if (n == 0)
            break;
        // The check comes before append, so out never grows past the cap. With a 64 MB cap, an
        // entry whose next 64 KB chunk would carry it one byte over is refused before that chunk
        // is kept.
        if (out.size() + n > kMxlMaxUnpackedBytes) {
            *error = QStringLiteral("压缩包里的 %1 解压后超过 %2 MB，不予打开")
                         .arg(QString::fromUtf8(name)).arg(kMxlMaxUnpackedBytes / (1024 * 1024));
            return std::nullopt;
        }
        out.append(buf, static_cast<qsizetype>(n));
    }
    return out;
}

// The first rootfile's full-path in container.xml.
std::optional<QString> rootFilePath(const QByteArray& container, QString* error)
{
    QXmlStreamReader xml(container);
    while (!xml.atEnd()) {
        xml.readNext();
        // A DTD that declares entities is refused outright, before any rootfile is looked at.
        if (xml.isDTD() && !xml.entityDeclarations().isEmpty()) {
            *error = QStringLiteral("META-INF/container.xml 含有实体声明，不予处理");
            return std::nullopt;
        }
        if (xml.isStartElement() && xml.name() == QLatin1String("rootfile")) {
            const QString path = xml.attributes().value(QLatin1String("full-path")).toString();
            // A rootfile with an empty full-path is skipped and the search goes on to the next
            // one.
            if (!path.isEmpty())
                return path;
        }
    }
    *error = xml.hasError() ? QStringLiteral("META-INF/container.xml 不是正确的 XML：%1").arg(xml.errorString())
                            : QStringLiteral("META-INF/container.xml 没有指明乐谱文件");
    return std::nullopt;
}

bool addBuffer(zip_t* z, const char* name, const QByteArray& bytes, bool store)
{
    // Flag 0 means libzip neither copies nor frees the bytes, so they must stay alive until
    // zip_close has written the archive.
    zip_source_t* src = zip_source_buffer(z, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    if (!src)
        return false;
    const zip_int64_t index = zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // When zip_file_add fails the source still belongs to the caller, so it is freed here.
        zip_source_free(src);
        return false;
    }
    if (store)
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    return true;
}

} // namespace

std::optional<QByteArray> readMxlScore(QByteArrayView archive, QString* error)
{
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The archive's bytes are borrowed, not copied; they live for the whole call.
    zip_source_t* src = zip_source_buffer_create(archive.data(), static_cast<zip_uint64_t>(archive.size()), 0, &zerr);
    if (!src) {
        *error = QStringLiteral("不能读取压缩包");
        zip_error_fini(&zerr);
        return std::nullopt;
    }
    Archive z(zip_open_from_source(src, ZIP_RDONLY, &zerr));
    if (!z) {
        // If opening fails the source was not taken over, so it is freed here. Once the open
        // succeeds, the archive owns it and Archive's closer discards both.
        zip_source_free(src);
        *error = QStringLiteral("不是 MusicXML 压缩包（.mxl）：%1").arg(QString::fromUtf8(zip_error_strerror(&zerr)));
        zip_error_fini(&zerr);
        return std::nullopt;
    }
    zip_error_fini(&zerr);
    const std::optional<QByteArray> container = readEntry(z.get(), "META-INF/container.xml", error);
    if (!container)
        return std::nullopt;
    const std::optional<QString> path = rootFilePath(*container, error);
    if (!path)
        return std::nullopt;
    // The rootfile path is looked up as written in container.xml, in UTF-8.
    return readEntry(z.get(), path->toUtf8().constData(), error);
}

std::optional<QByteArray> packMxl(const QByteArray& scoreXml)
{
    const QByteArray mimetype("application/vnd.recordare.musicxml");
    const QByteArray container(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container>\n"
        "  <rootfiles>\n"
        "    <rootfile full-path=\"score.musicxml\" media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
        "  </rootfiles>\n"
        "</container>\n");
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    zip_error_fini(&zerr);
    if (!buffer)
        return std::nullopt;
    // The extra reference keeps the buffer alive after zip_close, so the finished archive can be
    // read back out of it.
    zip_source_keep(buffer);
    std::optional<QByteArray> out;
    // ZIP_TRUNCATE starts an empty archive on the empty buffer.
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    if (z) {
        const bool added = addBuffer(z, "mimetype", mimetype, true)
            && addBuffer(z, "META-INF/container.xml", container, false)
            && addBuffer(z, "score.musicxml", scoreXml, false);
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        if (!added || zip_close(z) != 0) {
            zip_discard(z);
        } else if (zip_source_open(buffer) == 0) {
            QByteArray bytes;
            char chunk[65536];
            zip_int64_t n = 0;
            while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
                bytes.append(chunk, static_cast<qsizetype>(n));
            zip_source_close(buffer);
            // A negative read ends the loop with n below zero, and out stays empty.
            if (n == 0)
                out = bytes;
        }
    }
    // Drops the reference taken by zip_source_keep.
    zip_source_free(buffer);
    return out;
}

Refusal writeMxl(const QString& path, const QByteArray& scoreXml)
{
    const std::optional<QByteArray> bytes = packMxl(scoreXml);
    if (!bytes)
        return Message{applicationTitle(), QStringLiteral("不能生成 MusicXML 压缩包：%1").arg(path)};
    return writeWhole(*bytes, path);
}

} // namespace jy
