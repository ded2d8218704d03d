#include "play/file_writing.h"

#include "model/song_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace jy {

QString writeErrorOf(const QFileDevice& file, const QString& path)
{
    const int err = errno;  // before anything else can change it
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("同名的文件夹已经存在");
    if (!info.absoluteDir().exists())
        return QStringLiteral("文件夹不存在");
    const QString why = file.errorString();
    if (!why.isEmpty() && why != QLatin1String("Unknown error"))
        return why;
    // Qt lost the system's reason of a failed flush; errno still has it.
    if (err != 0)
        return QString::fromLocal8Bit(std::strerror(err));
    return QStringLiteral("写入失败");
}

Message cannotWriteMessage(const QString& path, const QString& why)
{
    return Message{applicationTitle(), QStringLiteral("不能写入文件 %1：%2").arg(QDir::toNativeSeparators(path), why)};
}

Refusal openForWriting(QSaveFile& file, const QString& path)
{
    if (!file.open(QIODevice::WriteOnly))
        return cannotWriteMessage(path, writeErrorOf(file, path));
    return std::nullopt;
}

Refusal commitWhole(QSaveFile& file, const QString& path)
{
    // Flushed by hand: commit() puts the file in place even when its own
    // flush fails, which would leave a cut-off file behind.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString why = writeErrorOf(file, path);
        file.cancelWriting();
        return cannotWriteMessage(path, why);
    }
    if (!file.commit())
        return cannotWriteMessage(path, writeErrorOf(file, path));
    return std::nullopt;
}

Refusal writeWhole(const QByteArray& bytes, const QString& path)
{
    QSaveFile file(path);
    if (Refusal r = openForWriting(file, path))
        return r;
    if (file.write(bytes) != bytes.size()) {
        const QString why = writeErrorOf(file, path);
        file.cancelWriting();
        return cannotWriteMessage(path, why);
    }
    return commitWhole(file, path);
}

} // namespace jy
