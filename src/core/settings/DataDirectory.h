#pragma once

#include <QString>

namespace velmora {

// The directory of the executable when it is writable, otherwise the per-user
// data location (created when missing).
QString resolveDataDirectory();

// Whether files can be created in `dir`.
bool isWritableDirectory(const QString& dir);

} // namespace velmora
