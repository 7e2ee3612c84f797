#pragma once

#include "core/db/DbError.h"
#include "core/db/SqlDialect.h"
#include "core/db/server/ServerLedger.h"
#include "core/money/Money.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct pg_conn;
struct pg_result;

namespace velmora {

class LedgerEngine;
class ServerSession;
struct Statement;

// The collation of every text sort: Chinese by pinyin, as spreadsheets sort
// it (ICU's zh collation), registered on every Connection. Statements name it
// after the column: "order by a collate pinyin".
inline constexpr const char* kTextCollation = "pinyin";

// The SQLSTATE of a server ledger's routine refusing a write by its rules.
inline constexpr const char* kRefusalState = "VM001";

// The ORDER BY term of a column of the ledger tables: the letter columns hold
// text and sort by kTextCollation; ids, amounts and dates sort by value.
QString orderTerm(const QString& column);

// The file a path names once every symbolic link on the way is followed; for
// a file that does not exist yet, its folder's real path and its name.
QString resolvedPath(const QString& path);
// Whether two resolved paths name the same file (case-blind on Windows).
bool samePath(const QString& a, const QString& b);

// The message of a failed statement on the database at `path`:
// "数据库操作失败（path）：" and what SQLite's result `code` means for the
// clerk when the disk or the file failed (full, read or write error, in use,
// read-only, damaged), with SQLite's own words `detail` in brackets.
QString failureMessage(const QString& path, int code, const QString& detail);
// The same for a failed query of Qt's SQLite driver.
QString failureMessage(const QString& path, const QSqlError& error);
// The message of a failed statement on a server ledger named `where`: a lost
// connection, a refused right or a conflict said plainly, with the server's
// own words in brackets.
QString serverFailureMessage(const QString& where, const QSqlError& error);

// Column name and value pairs for inserts and updates. Column names come from
// the program, never from input; values are always bound.
using Fields = std::vector<std::pair<QString, QVariant>>;

// A forward cursor over a SELECT result: a file's through Qt's driver, a
// server's as libpq's whole result (values typed by their column's type as
// Qt's drivers type them).
class RecordSet {
public:
    // `path`: the database file, named in the message of a failed read.
    explicit RecordSet(QSqlQuery query, QString path = {});
    explicit RecordSet(std::shared_ptr<pg_result> result);
    RecordSet(RecordSet&&) = default;
    RecordSet& operator=(RecordSet&&) = default;

    // The next row; false at the end. DbError when the read fails (a damaged
    // page, a disk error): a list cut short is never taken for the whole.
    bool next();
    int columnCount() const;
    QVariant value(int column) const;
    QVariant value(const QString& name) const;
    // NULL gives "", numbers their plain decimal text ("7654321.5", "-1", "300").
    QString text(int column) const;
    QString text(const QString& name) const;
    QDateTime dateTime(int column) const;
    QDateTime dateTime(const QString& name) const;
    double number(int column) const;
    // The value as an amount, to the cent: a number through Money::fromStored,
    // a text through ParseAmount.
    Money amount(int column) const;

private:
    QSqlQuery m_query;
    QString m_path;
    std::shared_ptr<pg_result> m_pg;
    int m_row = -1;
    int m_rows = 0;
};

// The rows of a routine's call in one message flight (Connection::callOnce):
// texts as the server gave them, NULL as a null QString; read as a RecordSet
// is (next(), then the row's columns).
class CallRows {
public:
    explicit CallRows(std::vector<std::vector<QString>> rows = {}) : m_rows(std::move(rows)) {}
    bool next() { return ++m_at < qsizetype(m_rows.size()); }
    QString text(int column) const { return m_rows[size_t(m_at)][size_t(column)]; }
    qint64 whole(int column) const { return text(column).toLongLong(); }
    // a boolean column: "t" or "f"
    bool flag(int column) const { return text(column) == QLatin1String("t"); }

private:
    std::vector<std::vector<QString>> m_rows;
    qsizetype m_at = -1;
};

// One connection to a ledger or a user store (a file, or a schema on the
// office's server), owned by one window (or service), with the engine that
// keeps the ledger's rules (engine()). Each connection has its own name; it is
// removed when the object is destroyed.
class Connection {
public:
    // Opens an existing database: a file, or a server ledger by its
    // ServerLedger::address() with the password its login left
    // (rememberServerLogin). The file is checked first (an SQLite file with
    // every table and column, not from a newer version); a file that fails the
    // check is left untouched and DbError names it. Then WAL and a busy timeout
    // are switched on and the text collation is registered.
    static std::unique_ptr<Connection> open(const QString& path, const QString& owner);
    // Opens a database file being built (createDatabaseFile): no checks, the
    // file has no tables yet, and no journal mode is set.
    static std::unique_ptr<Connection> openNew(const QString& path, const QString& owner);
    // Opens a ledger on a PostgreSQL server as `ledger.user` with `password`
    // (used for this login only, kept nowhere). The session's search_path is
    // the ledger's schema, then the user store's; its tables and columns are
    // checked unless `checked` is false (a schema being built). `ledger.schema`
    // "" connects to the user store alone. DbError when the server refuses.
    // The session with the server (ServerSession) it runs on: a new one,
    // which the server authenticates (Fresh), one of this thread's on the
    // same ledger with the same login when there is one, live or kept open
    // a while after its last connection went (Reuse: the windows' own, by
    // open()), or a new one shared with no other connection (Own).
    enum class Session { Fresh, Reuse, Own };
    static std::unique_ptr<Connection> openServer(const ServerLedger& ledger,
                                                  const QString& password, const QString& owner,
                                                  bool checked = true,
                                                  Session session = Session::Fresh);

    // The password of a server login, kept in this process's memory for the
    // session so every window can open its own connection on the ledger; it
    // is never written anywhere. open() of a server ledger's address uses it.
    static void rememberServerLogin(const ServerLedger& ledger, const QString& password);
    static void forgetServerLogins();
    // The password remembered for the login of `ledger`; nothing when that
    // login left none in this session, or when `ledger` checks the server
    // otherwise than that login did (ServerLedger::sameServerChecks).
    static std::optional<QString> rememberedPassword(const ServerLedger& ledger);

    // Whether a connection of this process has the file `path` names open
    // (symbolic links followed).
    static bool holds(const QString& path);

    // Files this process only reads (a ledger another program is writing):
    // every later connection on them is opened read-only.
    static void setReadOnly(const QString& path, bool readOnly);
    // Whether connections on `path` open read-only: marked so above, or the
    // file or its folder cannot be written.
    static bool opensReadOnly(const QString& path);
    // Whether this process can write the file `path` and its folder.
    static bool canWrite(const QString& path);
    // Points `db` at `path` for reading only (before db.open()). In a folder
    // that cannot be written, where SQLite cannot make the -shm file a WAL
    // database needs, the file is read as immutable unless one is there.
    static void readOnlySource(QSqlDatabase& db, const QString& path);
    bool isReadOnly() const { return m_readOnly; }
    // Whether a Transaction on this connection is open.
    bool inTransaction() const;
    // Whether the ledger (a file, or the server ledger's schema) has the table.
    bool hasTable(const QString& table);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The file, or for a server ledger how messages name it.
    const QString& path() const { return m_path; }
    const SqlDialect& dialect() const { return *m_dialect; }
    bool isServer() const { return m_dialect->isServer(); }
    // Where the ledger lives and who keeps its rules, chosen when the
    // connection opened.
    const LedgerEngine& engine() const { return *m_engine; }
    // The server ledger this connection is on (empty for a file).
    const ServerLedger& server() const { return m_server; }
    // The ledger as the same text on every login of this computer: the
    // file's resolved path, or the server ledger's address without the user
    // and the checks of the server (sslmode, sslrootcert, channel_binding)
    // of the login.
    QString ledgerIdentity() const;
    // Whether the connection to the server was lost (always false for a
    // file). A lost connection is opened again, with the password its login
    // left (rememberServerLogin), by the next statement outside a
    // transaction; a statement that finds it lost says so in its DbError and
    // opens it again at once when no transaction was open. Inside a
    // transaction nothing is opened again: the server rolled it back, so its
    // remaining statements and its commit fail.
    bool isBroken() const;
    // Opens a lost server connection again (see isBroken); DbError when the
    // server cannot be reached or the session left no password.
    void reopen();
    // Before a statement that does not go through query() or exec(): a lost
    // server connection outside a transaction is opened again (DbError when
    // it cannot be).
    void ensureOpen();
    // The message of a statement that failed because the server connection
    // was lost (`detail`: the server's or the driver's words). Outside a
    // transaction the connection is opened again at once and the message says
    // whether that worked; inside one, the next statement after it opens it.
    QString connectionLost(const QString& detail);
    // Runs `read`, statements that only read, and outside a transaction on a
    // server runs it once more when it failed because the connection was
    // lost and connectionLost() opened it again at once: nothing was written,
    // so the clerk need not be asked to try again. Any other failure, and a
    // second loss, comes as DbError. Returns what `read` returns.
    template <typename Read> decltype(auto) readAgainAfterLoss(Read read) {
        if (!isServer() || inTransaction())
            return read();
        m_reopenedAfterLoss = false;
        try {
            return read();
        } catch (const DbError&) {
            if (!m_reopenedAfterLoss)
                throw;
        }
        return read();
    }
    // The message of a statement of this connection that failed with
    // `error`: failureMessage, serverFailureMessage, or connectionLost when
    // the server connection is gone.
    QString failure(const QSqlError& error);
    // Runs the session statement `sql` (a SET) now and again each time the
    // connection is opened again.
    void keepSetting(const QString& sql);
    // Outside a transaction: makes sure a server connection still reaches
    // the server (one round trip), opening it again when it was lost, so
    // the next statement does not fail on a loss found elsewhere. DbError
    // when it cannot be opened again.
    void revive();
    const QString& name() const { return m_name; }
    QSqlDatabase database() const;
    // The SQLite handle behind the connection, for the few places that step
    // statements directly.
    sqlite3* handle() const;
    // The libpq connection behind a server connection, for the few places
    // that use it directly (streamed reads, SCRAM verifiers); null on a file
    // or when the session is closed.
    pg_conn* serverHandle() const;
    // After a statement run on serverHandle() directly: the notifications
    // that came with its result go to the session's listeners.
    void collectNotifications();

    // Runs a SELECT; positional parameters bind to "?" in order. Outside a
    // transaction it is run again once after a lost server connection was
    // opened again (readAgainAfterLoss); exec() and insert() never are.
    RecordSet query(const QString& sql, const QVariantList& params = {});
    // Runs SELECTs as query() does, on a server all in one message flight
    // (a pipeline): the results in order. DbError on the first that fails.
    std::vector<RecordSet> queries(const std::vector<Statement>& statements);
    // Runs a statement without result; returns the number of rows affected.
    int exec(const QString& sql, const QVariantList& params = {});
    // Runs a statement that calls a routine of a server ledger; a refusal
    // of the routine's rules comes as Refusal with the routine's message,
    // any other failure as DbError.
    RecordSet call(const QString& sql, const QVariantList& params = {});
    // A server ledger's routine called in one message flight: the statement
    // unnamed, neither prepared nor deallocated apart, in its own implicit
    // transaction unless one is open (then the routine's announcement goes
    // out when that commits). A refusal of the routine comes as Refusal, a
    // lost connection or another failure as DbError, with nothing written.
    CallRows callOnce(const QString& sql, const QVariantList& params = {});
    // A statement as libpq takes it on a server connection: the text in the
    // server's spelling with "?" marks as $1, $2, ... (no value is ever
    // pasted into it), and the values as texts, nullptr for NULL.
    struct ServerStatement {
        QByteArray text;
        std::vector<QByteArray> values;
        std::vector<const char*> pointers;
    };
    ServerStatement serverStatement(const QString& sql, const QVariantList& params) const;
    // On a server: listens on the notification channel `channel` of the
    // connection's session; `onPayload` gets each payload from the event
    // loop. An id for unlisten(); 0 when the server refused or on a file.
    int listen(const QString& channel, std::function<void(const QString&)> onPayload);
    void unlisten(int id);
    // Whether the session is open and listens on `channel`.
    bool listens(const QString& channel) const;
    // How many times the server session was opened again since it was
    // first opened (0 on a file): a listener learns from it that
    // notifications may have been missed.
    int reconnections() const;
    // Runs a statement of the program's own exactly as written, without the
    // dialect's translation and without bound values (a server routine's
    // definition).
    void execVerbatim(const QString& sql);

    qint64 insert(const QString& table, const Fields& fields);
    // WHERE ID = ?; returns whether a row was changed.
    bool updateById(const QString& table, qint64 id, const Fields& fields);
    bool deleteById(const QString& table, qint64 id);

private:
    Connection(QString path, QString name);
    static std::unique_ptr<Connection> connect(const QString& path, const QString& owner,
                                               bool checked);
    QSqlQuery prepare(const QString& sql, const QVariantList& params);
    QSqlQuery run(const QString& sql, const QVariantList& params);
    [[noreturn]] void fail(const QSqlQuery& q, const QString& sql);
    // After open on a server: the session's search_path and messages.
    void startServerSession();

    // a server statement's result; DbError (or the connection's loss) when
    // it failed
    std::shared_ptr<pg_result> serverRun(const QString& sql, const QVariantList& params);
    [[noreturn]] void serverFail(const pg_result* result);
    // a routine's call: a refusal as Refusal, a routine the ledger lacks as
    // MissingRoutine, a lost connection or another failure as DbError
    std::shared_ptr<pg_result> callResult(const QString& sql, const QVariantList& params);

    QString m_path;
    QString m_name;
    QString m_heldPath; // resolved; in the registry of held files while open
    bool m_readOnly = false;
    bool m_inTransaction = false; // a file's; a server's is its session's
    void setInTransaction(bool open);
    friend class Transaction;
    friend class PreparedInsert;
    const SqlDialect* m_dialect = &SqlDialect::file();
    const LedgerEngine* m_engine; // the file engine unless opened on a server
    ServerLedger m_server;
    std::shared_ptr<ServerSession> m_session; // on a server
    QStringList m_settings;                   // keepSetting()
    bool m_reopening = false;
    bool m_reopenedAfterLoss = false; // by the last connectionLost()
};

// One INSERT prepared once and run for many rows (a carry-over's, an
// import's), each returning the new row's id on both engines.
class PreparedInsert {
public:
    // `columns` in the file engine's spelling ("a", "1", ...).
    PreparedInsert(Connection& connection, const QString& table, const QStringList& columns);
    // Inserts one row, its values in the order of the columns; its id.
    qint64 insert(const QVariantList& values);

private:
    Connection& m_connection;
    QSqlQuery m_query; // a file's
    QString m_sql;     // a server's, sent whole for each row
    [[noreturn]] void fail();
};

// Groups writes that belong together: BEGIN IMMEDIATE on construction (BEGIN
// on a server, where the rows a commit changes are locked one by one),
// ROLLBACK on destruction unless commit() ran. On a server a lost connection
// leaves nothing half-written: the server rolls the transaction back.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_connection;
    bool m_done = false;
};

} // namespace velmora
