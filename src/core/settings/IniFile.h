#pragma once

#include <QString>
#include <QtGlobal>

namespace velmora {

// The settings file config.ini. On disk it is GBK; a file that is valid UTF-8
// (with or without a byte-order mark) is read as UTF-8, any other as GBK.
// Section and key names compare without regard to ASCII letter case.
namespace IniFile {

// A settings file is small: one larger than this is not read.
inline constexpr qint64 kMaxBytes = 1024 * 1024;

// Why the file at `path` is not read, as a message to show: a file over
// kMaxBytes or one that is no regular file. "" when it is missing or read.
QString problem(const QString& path);

// The value of `key` in `section`, trimmed; "" when the file, section or key is
// missing, and when the file is not read (see problem()).
QString read(const QString& path, const QString& section, const QString& key);

// Sets `key` of `section`, creating the file, the section or the key when
// missing. Every other line (sections, keys, comments, blank lines) is kept as
// it was. Written in GBK, whole, to a temporary file in the same folder,
// synced to the disk and renamed over the old file: a crash or a failed write
// (full disk, read-only folder) leaves the old file as it was. Returns false
// when the file could not be written, and when the file is there but is not
// read (see problem()) or would grow past kMaxBytes: it is left as it is
// rather than replaced.
bool write(const QString& path, const QString& section, const QString& key, const QString& value);

// Text codec helpers, exposed for tests and for other GBK files.
QString decode(const QByteArray& bytes);
QByteArray encodeGbk(const QString& text);

} // namespace IniFile

} // namespace velmora
