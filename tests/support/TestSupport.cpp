#include "support/TestSupport.h"

#include "data/DatabaseFiles.h"

#include <QFile>

namespace velmora::test {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

std::unique_ptr<Connection> makeLedger(const QString& dir, const QString& name) {
    const QString path = DatabaseFiles::createLedger(dir, name);
    return Connection::open(path, QStringLiteral("test"));
}

qint64 addIndicator(Connection& c, const Fields& fields) {
    return c.insert(QStringLiteral("data"), fields);
}

} // namespace velmora::test
