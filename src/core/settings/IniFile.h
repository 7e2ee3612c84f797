#pragma once

#include <QString>

namespace velmora {

// The settings file config.ini. On disk it is GBK; a file that is valid UTF-8
// (with or without a byte-order mark) is read as UTF-8, any other as GBK.
// Section and key names compare without regard to ASCII letter case.
namespace IniFile {

// The value of `key` in `section`, trimmed; "" when the file, section or key is
// missing.
QString read(const QString& path, const QString& section, const QString& key);

// Sets `key` of `section`, creating the file, the section or the key when
// missing. Every other line (sections, keys, comments, blank lines) is kept as
// it was. Written in GBK, whole, to a temporary file in the same folder,
// synced to the disk and renamed over the old file: a crash or a failed write
// (full disk, read-only folder) leaves the old file as it was. Returns false
// when the file could not be written.
bool write(const QString& path, const QString& section, const QString& key, const QString& value);

// Text codec helpers, exposed for tests and for other GBK files.
QString decode(const QByteArray& bytes);
QByteArray encodeGbk(const QString& text);

} // namespace IniFile

} // namespace velmora
