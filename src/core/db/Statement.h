#pragma once

#include <QString>
#include <QVariantList>

namespace velmora {

// A statement with its bound values.
struct Statement {
    QString sql;
    QVariantList params;
};

} // namespace velmora
