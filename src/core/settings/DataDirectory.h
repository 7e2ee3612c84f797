#pragma once

#include <QString>

namespace velmora {

// The file that marks the executable's folder as a data directory: the
// build folder has it (bin/velmora.portable), an installed program has not.
inline constexpr const char* kPortableMarker = "velmora.portable";

// The data directory of a run without --data-dir: the executable's folder
// when it holds kPortableMarker and is writable, otherwise the per-user data
// location (created when missing).
QString resolveDataDirectory();
QString resolveDataDirectory(const QString& executableDir);

// The data directory given on the command line, made absolute and created
// when missing. "" with `error` set when it cannot be made or is no folder.
// A folder that exists but cannot be written is returned: the program then
// reads its ledgers only.
QString prepareDataDirectory(const QString& requested, QString* error);

// Whether files can be created in `dir`.
bool isWritableDirectory(const QString& dir);

} // namespace velmora
