/*
 * Lets a table-driven test run the same rules on both engines, from naming the rows to opening an
 * empty ledger.
 */
#include "support/Engines.h"

#include "core/db/DbError.h"
#include "support/TestSupport.h"

namespace velmora::test {

const char* engineName(Engine engine) {
    return engine == Engine::Server ? "server" : "file";
}

void addEngineColumn() {
    QTest::addColumn<Engine>("engine");
}

QTestData& addEngineRow(Engine engine, const QString& name) {
    if (name.isEmpty())
        return QTest::newRow(engineName(engine)) << engine;
    // The temporary strings live until this statement ends, long enough for newRow() to read the
    // name; Server with "commit" gives "server: commit".
    return QTest::newRow(
               qPrintable(QLatin1String(engineName(engine)) + QStringLiteral(": ") + name))
           << engine;
}

void addEngineRows() {
    addEngineColumn();
    for (const Engine engine : kEngines)
        addEngineRow(engine);
}

std::unique_ptr<Connection> emptyLedger(Engine engine, const QString& dir, const QString& name) {
    if (engine == Engine::File)
        return makeLedger(dir, name);
    PgCluster* cluster = PgCluster::shared();
    // Without a cluster the caller gets the skip reason as a DbError, not a null dereference
    // below.
    if (!cluster)
        throw DbError(QStringLiteral("no server: ") + PgCluster::skipReason());
    return cluster->admin(cluster->newLedger(name));
}

} // namespace velmora::test
