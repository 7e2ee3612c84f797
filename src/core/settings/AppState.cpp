#include "core/settings/AppState.h"

#include <QDir>

namespace velmora {

QString AppState::filePath(const QString& name) const {
    return QDir(programDirectory).filePath(name);
}

} // namespace velmora
