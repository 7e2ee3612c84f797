#pragma once

#include "data/Connection.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace velmora::test {

// Bytes of a file, for byte-identical checks.
QByteArray fileBytes(const QString& path);

// A fresh empty ledger database in `dir`, opened.
std::unique_ptr<Connection> makeLedger(const QString& dir, const QString& name = "ledger");

// Inserts one indicator row with the given fields and returns its id.
qint64 addIndicator(Connection& c, const Fields& fields);

} // namespace velmora::test
