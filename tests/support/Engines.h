#pragma once

#include "core/db/Connection.h"
#include "support/PgCluster.h"

#include <QMetaType>
#include <QString>
#include <QtTest>
#include <memory>

namespace velmora::test {

// The two engines a ledger runs on: a file (SQLite) or the office's server
// (PostgreSQL).
enum class Engine { File, Server };

inline constexpr Engine kEngines[] = {Engine::File, Engine::Server};

// "file" or "server", as the rows of a table name their engine.
const char* engineName(Engine engine);

// The column "engine" (an Engine) of a table that runs the same rules on both
// engines; the table's first column.
void addEngineColumn();

// A row of `engine` named "<engine>: <name>" ("<engine>" alone for an empty
// name), its engine column filled in; the other columns follow.
QTestData& addEngineRow(Engine engine, const QString& name = {});

// addEngineColumn() and one row of each engine, for a table with nothing else.
void addEngineRows();

// A fresh empty ledger of `engine`, opened: a file `name` in `dir`, or a new
// schema on the shared cluster named after `name` (ASCII), on the cluster's
// superuser. A test function reaches it through VELMORA_NEED_ENGINE first.
std::unique_ptr<Connection> emptyLedger(Engine engine, const QString& dir,
                                        const QString& name = QStringLiteral("ledger"));

} // namespace velmora::test

Q_DECLARE_METATYPE(velmora::test::Engine)

// VELMORA_NEED_SERVER for the server's row of a table of both engines;
// nothing for the file's.
#define VELMORA_NEED_ENGINE(engine)                                                                \
    if ((engine) == velmora::test::Engine::Server) {                                               \
        VELMORA_NEED_SERVER(engineCluster);                                                        \
    }
