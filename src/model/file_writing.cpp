/*
 * Writes output files whole or not at all and turns each failure into one message for the user. A
 * WholeFile is opened, written, then committed (which flushes first) or cancelled. A regular or
 * new target is written through a QSaveFile and swapped in, while any other target is written
 * directly through a plain QFile. The first error is kept, and errno is cleared before each file
 * call.
 */
#include "model/file_writing.h"

#include "model/song_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace jy {

namespace {

// Pairs an errno value with the phrase shown for it; several values share a phrase.
struct Reason {
    int error;
    const char* text;
};

// The reasons a user can act on, in the words shown to them.
constexpr Reason kReasons[] = {
    {ENOSPC, "磁盘已满"},
    {EDQUOT, "超出了磁盘配额"},
    {EFBIG, "文件太大，超出了允许的文件大小"},
    {EACCES, "没有权限"},
    {EPERM, "没有权限"},
    {EROFS, "磁盘是只读的"},
    {ENOENT, "文件夹不存在"},
    {ENOTDIR, "文件夹不存在"},
    {EISDIR, "同名的文件夹已经存在"},
    {ENAMETOOLONG, "文件名太长"},
    {EIO, "磁盘读写出错"},
    {EPIPE, "读取的一方已经关闭"},
    {ENXIO, "设备不存在或没有读取的一方"},
    {EBUSY, "文件正在被使用"},
    {ETXTBSY, "文件正在被使用"},
    {EMFILE, "打开的文件太多"},
    {ENFILE, "打开的文件太多"},
};

// Linear search of kReasons; null for an unlisted errno so callers can fall back.
const char* reasonText(int error)
{
    for (const Reason& r : kReasons)
        if (r.error == error)
            return r.text;
    return nullptr;
}

constexpr char kUnknown[] = "原因不明";

} // namespace

QString writeReasonOf(int error)
{
    if (const char* text = reasonText(error))
        return QString::fromUtf8(text);
    // Zero means no system reason was recorded, so only the generic phrase is shown.
    if (error == 0)
        return QString::fromUtf8(kUnknown);
    return QStringLiteral("%1（%2）").arg(QString::fromUtf8(kUnknown), QString::fromLocal8Bit(std::strerror(error)));
}

QString writeReasonOf(const QFileDevice& file, int error)
{
    // Qt's text is the system's (strerror) or one of its own: read it back.
    const QString why = file.errorString();
    // Qt's error string is matched first against each listed errno's strerror text, then against
    // two of Qt's own phrases; only when nothing matches is the saved errno used.
    for (const Reason& r : kReasons)
        if (why.contains(QString::fromLocal8Bit(std::strerror(r.error))))
            return QString::fromUtf8(r.text);
    if (why.contains(QLatin1String("is not writable")))
        return QString::fromUtf8(reasonText(EACCES));
    if (why.contains(QLatin1String("refers to a directory")))
        return QString::fromUtf8(reasonText(EISDIR));
    return writeReasonOf(error);
}

Message cannotWriteMessage(const QString& path, const QString& why)
{
    return Message{applicationTitle(), QStringLiteral("不能写入文件 %1：%2。").arg(QDir::toNativeSeparators(path), why)};
}

bool isSpecialTarget(const QString& path)
{
    const QFileInfo info(path);   // follows symlinks
    // A missing path gives false, so a new file goes through QSaveFile like a regular one.
    return info.exists() && !info.isFile() && !info.isDir();
}

WholeFile::WholeFile(QString path)
    : path_(std::move(path))
{
}

WholeFile::~WholeFile()
{
    cancel();
}

bool WholeFile::fail(int error)
{
    // Only the first failure is kept; returning false lets write() return it in one step.
    if (!failure_)
        failure_ = cannotWriteMessage(path_, writeReasonOf(*file_, error));
    return false;
}

Refusal WholeFile::open()
{
    failure_.reset();
    flushed_ = false;
    replaces_ = !isSpecialTarget(path_);
    if (replaces_) {
        // Checked before the QSaveFile is made, so the user gets the exact reason.
        if (QFileInfo(path_).isDir()) {
            failure_ = cannotWriteMessage(path_, writeReasonOf(EISDIR));
            return failure_;
        }
        if (!QFileInfo(path_).absoluteDir().exists()) {
            failure_ = cannotWriteMessage(path_, writeReasonOf(ENOENT));
            return failure_;
        }
        file_ = std::make_unique<QSaveFile>(path_);
    } else {
        file_ = std::make_unique<QFile>(path_);
    }
    // Cleared so that a stale errno from an earlier call is not reported for this open.
    errno = 0;
    if (!file_->open(QIODevice::WriteOnly)) {
        fail(errno);
        file_.reset();
        return failure_;
    }
    return std::nullopt;
}

bool WholeFile::write(QByteArrayView bytes)
{
    // After a failure no more bytes go out, so the first reason stays.
    if (!file_ || failure_)
        return false;
    errno = 0;
    if (file_->write(bytes.data(), bytes.size()) != bytes.size())
        return fail(errno);
    return true;
}

Refusal WholeFile::flush()
{
    // No file means open failed or commit or cancel already ran; the generic phrase stands in when
    // nothing failed.
    if (!file_)
        return failure_ ? failure_ : cannotWriteMessage(path_, writeReasonOf(0));
    if (flushed_ || failure_)
        return failure_;
    // Flushed and synced by hand: QSaveFile::commit() puts the file in place
    // even when its own flush fails, which would leave a cut-off file.
    errno = 0;
    if (!file_->flush() || file_->error() != QFileDevice::NoError)
        fail(errno);
    else if (replaces_ && ::fsync(file_->handle()) != 0)
        failure_ = cannotWriteMessage(path_, writeReasonOf(errno));
    // A second flush, such as the one commit() runs after writeAllWhole's, returns at once.
    flushed_ = !failure_;
    return failure_;
}

Refusal WholeFile::commit()
{
    if (Refusal r = flush()) {
        // A failed flush discards the temporary file, so the old target stays.
        cancel();
        return r;
    }
    errno = 0;
    bool ok = false;
    if (replaces_) {
        ok = static_cast<QSaveFile&>(*file_).commit();
    } else {
        // A directly written target is committed by closing it, and a close error counts as
        // failure.
        file_->close();
        ok = file_->error() == QFileDevice::NoError;
    }
    if (!ok)
        fail(errno);
    // The device is dropped in every case, so a later cancel() or the destructor does nothing.
    file_.reset();
    return failure_;
}

void WholeFile::cancel()
{
    if (!file_)
        return;
    if (replaces_)
        static_cast<QSaveFile&>(*file_).cancelWriting();
    file_.reset();   // a QSaveFile removes its temporary file
}

Refusal writeWhole(QByteArrayView bytes, const QString& path)
{
    // An early return destroys file, and its destructor cancels the write.
    WholeFile file(path);
    if (Refusal r = file.open())
        return r;
    if (!file.write(bytes))
        return file.failure();
    return file.commit();
}

Refusal writeAllWhole(const std::vector<std::pair<QString, QByteArray>>& files)
{
    std::vector<std::unique_ptr<WholeFile>> open;
    for (const auto& [path, bytes] : files) {
        auto file = std::make_unique<WholeFile>(path);
        // A failure returns at once, and the files opened so far are cancelled by their
        // destructors.
        if (Refusal r = file->open())
            return r;
        if (!file->write(bytes))
            return file->failure();
        if (Refusal r = file->flush())
            return r;
        open.push_back(std::move(file));
    }
    // Commits run in order; after one fails, the files not yet committed are cancelled when open
    // is destroyed.
    for (auto& file : open)
        if (Refusal r = file->commit())
            return r;
    return std::nullopt;
}

} // namespace jy
