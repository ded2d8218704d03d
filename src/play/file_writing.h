#pragma once

#include "model/message.h"

#include <QString>

class QFileDevice;
class QSaveFile;

namespace jy {

// The message for a file that could not be written: the file's name and the
// system's description of what went wrong ("不能写入文件 OUT.mid：No space
// left on device").
Message cannotWriteMessage(const QString& path, const QString& why);

// The system's description of why a write to file (on path) failed; call it
// right after the failing call.
QString writeErrorOf(const QFileDevice& file, const QString& path);

// Opens file (a QSaveFile on path) for writing; the message on failure.
Refusal openForWriting(QSaveFile& file, const QString& path);

// Flushes file, checks that every write went through and only then puts it in
// place of path. On failure nothing is put in place (an existing file stays as
// it was) and the message says why.
Refusal commitWhole(QSaveFile& file, const QString& path);

// Writes bytes to path whole or not at all.
Refusal writeWhole(const QByteArray& bytes, const QString& path);

} // namespace jy
