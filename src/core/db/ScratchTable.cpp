/*
 * Fills data_temp with a report's rows through the raw SQLite handle and takes them out again.
 * fill() writes a block in one transaction and returns its first and last id; rowsOf() and clear()
 * work only on that id range. ScratchCleaner runs clear() on a worker thread with a connection of
 * its own. beginFill() has to come before the fill, and the number it returns goes to
 * cleanLater(), so that an older clean-up cannot report the table empty while a newer fill is in
 * it.
 */
#include "core/db/ScratchTable.h"

#include "core/db/Connection.h"
#include "core/db/Schema.h"

#include <QDir>
#include <sqlite3.h>

namespace velmora::ScratchTable {

bool fillsOwnRows(const Connection& connection) {
    return !connection.isReadOnly() && !connection.isServer();
}

// The flag is set only after the delete has returned, so if exec throws it stays false and a later
// call tries again.
bool cleanup(std::atomic_bool& cleared, Connection* connection) {
    if (cleared.load() || !connection)
        return false;
    connection->exec(QStringLiteral("delete from data_temp "));
    cleared.store(true);
    return true;
}

namespace {

const QString kTable = QStringLiteral("data_temp");

// Older files carry width limits on data_temp; the table is made again
// without them, empty (its rows belong to no report once none is running).
void dropWidthLimits(Connection& connection) {
    bool limited = false;
    {
        // The inner scope closes the record set before the drop: SQLite refuses DROP TABLE while a
        // read on the same connection is still open.
        RecordSet rs = connection.query(
            QStringLiteral("select sql from sqlite_master where type = 'table' and name = ?"),
            {kTable});
        limited = rs.next() && rs.text(0).contains(QLatin1String("CHECK"), Qt::CaseInsensitive);
    }
    if (!limited)
        return;
    connection.exec(QStringLiteral("drop table data_temp"));
    // Picks the table and its indexes out of the whole schema. The space after the name keeps
    // longer table names from matching.
    for (const QString& sql : schema::createStatements()) {
        if (sql.contains(QLatin1String("TABLE data_temp ")) ||
            sql.contains(QLatin1String(" ON data_temp ")))
            connection.exec(sql);
    }
}

[[noreturn]] void fail(Connection& connection, sqlite3* db) {
    // Call this straight after the failing step: the next SQLite call on the handle may replace
    // the error text.
    throw DbError(QStringLiteral("数据库操作失败（%1）：%2")
                      .arg(QDir::toNativeSeparators(connection.path()),
                           QString::fromUtf8(sqlite3_errmsg(db))));
}

} // namespace

Fill fill(Connection& connection, int rows, const std::function<void(int, Row&)>& rowAt) {
    Fill out;
    // Opened before the rebuild, so that dropping and remaking data_temp is undone together with
    // the rows if a later step throws.
    Transaction transaction(connection);
    dropWidthLimits(connection);
    sqlite3* db = connection.handle();
    if (!db)
        throw DbError(QStringLiteral("数据库连接不可用。"));
    QByteArray columns, marks;
    for (int k = 0; k < kTexts; ++k) {
        // For three columns this gives "a,b,c" and "?,?,?".
        columns += (k ? "," : "") + QByteArray(1, char('a' + k));
        marks += k ? ",?" : "?";
    }
    const QByteArray insert = "insert into data_temp (" + columns + ") values (" + marks + ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, insert.constData(), -1, &st, nullptr) != SQLITE_OK)
        fail(connection, db);
    // Finalizes the statement on a throw too, also one from rowAt. Declared after the transaction,
    // it is destroyed before it.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    Row row;
    for (int r = 0; r < rows; ++r) {
        // The one Row is reused, so a cell that rowAt leaves alone would otherwise repeat the
        // previous row's text.
        for (QString& cell : row)
            cell.clear();
        rowAt(r, row);
        // the texts stay where they are until the row is stored: bound
        // without a copy
        for (int k = 0; k < kTexts; ++k) {
            const QString& cell = row[size_t(k)];
            // Parameters count from 1 and the length is in bytes: a text of 5 UTF-16 units is
            // bound as 10.
            sqlite3_bind_text16(st, k + 1, cell.utf16(), int(cell.size() * 2), SQLITE_STATIC);
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            fail(connection, db);
        // SQLite rejects new bindings on a stepped statement until it is reset.
        sqlite3_reset(st);
        // Three rows starting at id 41 give first 41 and last 43. With no rows the defaults 0 and
        // -1 stay, rows() is 0 and the range matches nothing.
        const qint64 id = sqlite3_last_insert_rowid(db);
        if (r == 0)
            out.first = id;
        out.last = id;
    }
    guard.reset();
    transaction.commit();
    return out;
}

Statement rowsOf(const Fill& fill) {
    return {QStringLiteral("select * from data_temp where id between ? and ? order by id "),
            {fill.first, fill.last}};
}

int clear(Connection& connection, const Fill& fill) {
    return connection.exec(QStringLiteral("delete from data_temp where id between ? and ? "),
                           {fill.first, fill.last});
}

} // namespace velmora::ScratchTable

namespace velmora {

ScratchCleaner::~ScratchCleaner() {
    wait();
}

int ScratchCleaner::beginFill() {
    std::lock_guard lock(m_mutex);
    // Flag and number change under one lock. If clean-up 1 is still running when this returns 2,
    // its worker finds 1 != 2 and leaves the flag false.
    m_cleared.store(false);
    return ++m_generation;
}

void ScratchCleaner::cleanLater(const QString& databasePath, const ScratchTable::Fill& fill,
                                int generation) {
    reap(false);
    // Shared, because the worker may finish before its entry is in m_workers.
    auto done = std::make_shared<std::atomic_bool>(false);
    std::thread worker([this, databasePath, fill, generation, done] {
        try {
            auto connection = Connection::open(databasePath, QStringLiteral("ScratchCleanup"));
            // An empty fill needs no delete but still sets the flag below.
            if (fill.rows() > 0)
                ScratchTable::clear(*connection, fill);
            std::lock_guard lock(m_mutex);
            if (generation == m_generation)
                m_cleared.store(true);
        } catch (const DbError&) {
            // the rows stay; the flag stays false, so the main window's
            // clean-up empties data_temp when it goes
        }
        done->store(true);
    });
    std::lock_guard lock(m_mutex);
    m_workers.push_back(Worker{std::move(worker), done});
}

void ScratchCleaner::wait() {
    reap(true);
}

void ScratchCleaner::reap(bool all) {
    std::vector<Worker> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (all || it->done->load()) {
                finished.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined after the lock is released: a worker takes the same mutex to set the flag, so joining
    // under it could deadlock.
    for (Worker& w : finished)
        w.thread.join();
}

} // namespace velmora
