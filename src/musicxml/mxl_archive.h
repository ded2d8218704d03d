#pragma once

// The compressed MusicXML container (.mxl): a zip archive whose
// META-INF/container.xml names the score file.

#include "model/message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace jy {

// Largest score the reader unpacks; a bigger one is refused, not read.
inline constexpr qint64 kMxlMaxUnpackedBytes = 64LL * 1024 * 1024;

// The score of an .mxl archive held in memory. On failure, error holds what
// is wrong (in Chinese, without the file name).
std::optional<QByteArray> readMxlScore(QByteArrayView archive, QString* error);

// An .mxl archive holding the score as "score.musicxml", with the
// "mimetype" entry first (stored) and META-INF/container.xml naming the score.
std::optional<QByteArray> packMxl(const QByteArray& scoreXml);

// Writes packMxl(scoreXml) to path, whole or not at all.
Refusal writeMxl(const QString& path, const QByteArray& scoreXml);

} // namespace jy
