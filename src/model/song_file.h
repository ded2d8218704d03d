#pragma once

// The .MUS song file: a little-endian record of the header, the magic text,
// the line map, the cells of every line in use and the 21 line records. Texts
// are an int16 byte count followed by GBK bytes.

#include "model/message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace jy {

class Song;

// Title of the file messages.
inline QString applicationTitle() { return QStringLiteral("简韵工坊"); }

inline constexpr char kSongFileMagic[] = "Orvo Music File 1.0";

Message saveFailedMessage();   // "存盘不成功。请再试一次。"
// The same, followed on a second line by why (a sentence naming the file).
Message saveFailedMessage(const QString& why);
Message wrongFormatMessage();  // "文件格式不对，不能打开该文件"
Message cannotOpenMessage();   // "不能打开文件。"

// Writes the song to path, whole or not at all: the old file stays as it was
// unless the new one was written completely. title is the song title to store
// (what the window's title field shows); the song's header is not changed.
// On success GequFile becomes path.
Refusal SaveGequ(Song& song, const QString& path, const QString& title);

// Reads the song file at path into the song in place. The whole file is read
// and checked first: a refused file leaves the song exactly as it was. Lines
// the file does not store (those of empty kind) get the chord line's skeleton
// of quarter rests and bar lines, so that every measure can be laid out again.
// On success GequFile becomes path. Like any edit, the caller keeps the play
// thread away from the song meanwhile.
Refusal OpenGequ(Song& song, const QString& path);

// The bytes that SaveGequ writes. Nothing when the song cannot be stored:
// EndCOL outside the grid, or a text longer than its byte count can say.
std::optional<QByteArray> encodeGequ(const Song& song, const QString& title);

// Reads a whole song file from memory into the song, as OpenGequ does, but
// leaves GequFile alone. Bytes after the record are ignored.
Refusal decodeGequ(Song& song, QByteArrayView bytes);

} // namespace jy
