#pragma once

#include <QString>

namespace velmora {

// What differs between the two engines a ledger can live on, kept in one
// place: the stores write their statements once, in the file engine's
// spelling, and the connection hands each one through its dialect.
//   - the numbered columns are written [1]..[9]; the server spells them "1";
//   - text sorts name "collate pinyin"; the server's is ICU's Chinese order;
//   - LIKE ignores the case of Latin letters on a file: ILIKE on the server;
//   - a write transaction starts with BEGIN IMMEDIATE on a file (which takes
//     the write lock at once), plain BEGIN on the server;
//   - rows a commit changes are locked by "FOR UPDATE" on the server; a file
//     is locked whole by its transaction already.
class SqlDialect {
public:
    enum class Engine { File, Server };

    static const SqlDialect& file();
    static const SqlDialect& server();

    Engine engine() const { return m_engine; }
    bool isServer() const { return m_engine == Engine::Server; }

    // The statement in this engine's spelling.
    QString translate(const QString& sql) const;
    QString beginWrite() const;
    // Appended to a SELECT of rows the transaction goes on to change.
    QString lockRows() const;
    // The SQL type of the amount columns and of an id column.
    QString amountType() const;
    QString idColumn() const;
    // A numbered column as the engine spells it.
    QString column(const QString& name) const;
    // A name of the program's (a schema, a role) as a quoted identifier, any
    // '"' in it doubled: the same on both engines.
    static QString identifier(const QString& name);

private:
    explicit SqlDialect(Engine engine) : m_engine(engine) {}
    Engine m_engine;
};

} // namespace velmora
