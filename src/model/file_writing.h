#pragma once

// Writing an output file whole or not at all. Every writer of the program
// goes through here:
//
//   // All bytes at hand:
//   if (Refusal r = writeWhole(bytes, path)) show(*r);
//
//   // A document built in memory (QXmlStreamWriter on a QByteArray, say):
//   //   the same call with its bytes.
//   // Streamed:
//   WholeFile file(path);
//   if (Refusal r = file.open()) return r;
//   while (...) if (!file.write(chunk)) return file.failure();
//   return file.commit();
//
// A regular file (or a new one) is written beside the old one and put in its
// place only when every write, the flush and the commit went through; on
// failure the old file stays byte for byte and no temporary file is left.
// An existing target that is not a regular file (a FIFO, a device, a symlink
// to one) is written straight into, as cp does, and never replaced: a write
// through a link to /dev/null works and /dev/null stays a device. A FIFO
// without a reader blocks the open, as it does for cp.
// Failures come as one Chinese sentence naming the file once:
// "不能写入文件 OUT.mid：磁盘已满。"

#include "model/message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QFileDevice;

namespace jy {

// The system's reason for a failed write, errno's value, as a Chinese phrase
// ("磁盘已满", "文件太大", "没有权限", "文件夹不存在", ...).
QString writeReasonOf(int error);

// The reason of a failed file operation on file: the saved errno when it has
// one, else Qt's text of it read back into a Chinese phrase.
QString writeReasonOf(const QFileDevice& file, int error);

// "不能写入文件 PATH：WHY。" with the application's title.
Message cannotWriteMessage(const QString& path, const QString& why);

// Whether path names an existing target that is not a regular file (after
// following symlinks), written into directly rather than replaced.
bool isSpecialTarget(const QString& path);

// One output file written whole or not at all (see above). Not committed on
// destruction: a file that is dropped is cancelled.
class WholeFile {
public:
    explicit WholeFile(QString path);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    const QString& path() const { return path_; }
    // Whether the file replaces path on commit (false for a device or FIFO).
    bool replaces() const { return replaces_; }

    Refusal open();
    // Writes all of bytes; false on failure, failure() then says why.
    bool write(QByteArrayView bytes);
    // Flushes and syncs, checking that every write went through; commit()
    // does this first.
    Refusal flush();
    // Flushes, checks that every write went through, then puts the file in
    // place. Nothing is put in place on failure.
    Refusal commit();
    // Drops what was written; an existing file stays as it was.
    void cancel();
    // The message of the first failure.
    Refusal failure() const { return failure_; }

private:
    bool fail(int error);

    QString path_;
    bool replaces_ = true;
    bool flushed_ = false;
    std::unique_ptr<QFileDevice> file_;
    Refusal failure_;
};

// Writes bytes to path whole or not at all.
Refusal writeWhole(QByteArrayView bytes, const QString& path);

// Writes several files (pages of one export) all or none: each is written
// and flushed beside its target first; they are put in place only when all
// of them were written.
Refusal writeAllWhole(const std::vector<std::pair<QString, QByteArray>>& files);

} // namespace jy
