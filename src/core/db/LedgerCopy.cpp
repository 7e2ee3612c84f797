/*
 * Streams rows from one ledger connection to another and reads both back in the same order to
 * prove them equal. copyRows() and firstDifference() build their selects from the same column
 * lists, so position k in a result is the column cols[k] on either side. upload() joins the two:
 * it begins a server ledger, fills and compares it inside one transaction, and commits only when
 * the difference is empty. A difference and a caught DbError end in the same string, which decides
 * whether the ledger is dropped.
 */
#include "core/db/LedgerCopy.h"

#include "core/db/Connection.h"
#include "core/db/DirectRead.h"
#include "core/db/HistoryStore.h"

#include "core/db/Schema.h"
#include "core/db/server/ServerSchema.h"
#include <QDateTime>

namespace velmora::LedgerCopy {

namespace {

// Outside rz, a column named by a single digit counts as an amount, as do the two named columns
// above it. copyRows() and firstDifference() both ask here, so a column is converted and compared
// by the same rule.
bool isAmount(const QString& table, const QString& column) {
    if (table == QLatin1String("transfers"))
        return column == QLatin1String("amount");
    if (table == QLatin1String("batches"))
        return column == QLatin1String("total");
    return table != QLatin1String("rz") && column.size() == 1 && column[0].isDigit();
}

// The sections' tables: their columns, which are also their order.
QStringList sectionColumns(const QString& table) {
    if (table == QLatin1String("sections"))
        return {QStringLiteral("name")};
    if (table == QLatin1String("section_users"))
        return {QStringLiteral("section"), QStringLiteral("user_name")};
    if (table == QLatin1String("section_units"))
        return {QStringLiteral("section"), QStringLiteral("unit")};
    return {};
}

// Section tables answer first, then the batch tables; an empty batch list means the table is one
// of the main schema's.
QStringList columnsOf(const QString& table) {
    if (const QStringList section = sectionColumns(table); !section.isEmpty())
        return section;
    const QStringList batch = schema::batchColumns(table);
    return batch.isEmpty() ? schema::columns(table) : batch;
}

// The order matters to firstDifference(), which walks two results in step. Section tables have no
// id, so they are sorted by all their columns: by section alone, two users of one section could
// come back in either order.
QString selectAll(const Connection& c, const QString& table) {
    QStringList cols;
    for (const QString& col : columnsOf(table))
        cols << c.dialect().column(col);
    // every table is ordered by its first column (batch_rows: then by row)
    QString order = table == QLatin1String("batch_rows") ? QStringLiteral("batch_id, row_no")
                                                         : QStringLiteral("id");
    if (const QStringList section = sectionColumns(table); !section.isEmpty())
        order = section.join(QStringLiteral(", "));
    return QStringLiteral("select %1 from %2 order by %3")
        .arg(cols.join(QLatin1Char(',')), table, order);
}

// The tables both ledgers hold: tables(), and the transfers and the batch
// allocations' record where both have them (a file written before them has
// none).
QStringList sharedTables(Connection& a, Connection& b) {
    // The tables from tables() are taken without asking, so a ledger lacking one fails at the
    // select; only the others are skipped when either side has none.
    QStringList out = tables();
    for (const QString& table : QStringList{schema::transfersTable()} + schema::batchTableNames() +
                                    schema::sectionTableNames())
        if (a.hasTable(table) && b.hasTable(table))
            out << table;
    return out;
}

// A value as it is compared: amounts as cents, NULL apart from "".
QString comparable(RecordSet& rs, int k, bool amount) {
    // Without the marker a NULL and an empty text would compare equal. An amount of 12.30 is
    // compared as "1230".
    if (rs.value(k).isNull())
        return QStringLiteral("<NULL>");
    return amount ? QString::number(rs.amount(k).cents()) : rs.text(k);
}

} // namespace

QStringList tables() {
    return {QStringLiteral("data"), QStringLiteral("data1"), QStringLiteral("rz")};
}

void copyRows(Connection& from, Connection& to) {
    for (const QString& table : sharedTables(from, to)) {
        const QStringList cols = columnsOf(table);
        QStringList names, marks;
        for (const QString& col : cols) {
            names << to.dialect().column(col);
            marks << QStringLiteral("?");
        }
        const QString insert =
            QStringLiteral("insert into %1 (%2) values (%3)")
                .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        RecordSet rs = from.query(selectAll(from, table));
        while (rs.next()) {
            QVariantList values;
            // A NULL amount is passed on as NULL, since turning it into a number would show up as
            // a difference later.
            for (int k = 0; k < cols.size(); ++k) {
                const QVariant v = rs.value(k);
                values << (!v.isNull() && isAmount(table, cols[k])
                               ? QVariant(rs.amount(k).toStored())
                               : v);
            }
            to.exec(insert, values);
        }
        // the next id the ledger hands out follows the copied ones
        if (to.isServer() && cols.first().compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
            to.query(QStringLiteral("select setval(pg_get_serial_sequence('%1', 'id'), "
                                    "coalesce(max(id), 0) + 1, false) from %1")
                         .arg(table));
    }
}

QString firstDifference(Connection& a, Connection& b) {
    for (const QString& table : sharedTables(a, b)) {
        const QStringList cols = columnsOf(table);
        RecordSet ra = a.query(selectAll(a, table));
        RecordSet rb = b.query(selectAll(b, table));
        for (qint64 row = 1;; ++row) {
            const bool moreA = ra.next(), moreB = rb.next();
            if (!moreA && !moreB)
                break;
            // The row counts from 1: with 5 rows against 7, the sixth is reported.
            if (moreA != moreB)
                return QStringLiteral("表 %1 的行数不同（第 %2 行起）。").arg(table).arg(row);
            for (int k = 0; k < cols.size(); ++k) {
                const bool amount = isAmount(table, cols[k]);
                // The first column is compared too, so an id missing in the middle shows up as two
                // differing ids. All texts enter through one arg() call, which keeps a "%1" inside
                // a stored value from being taken as a placeholder.
                if (comparable(ra, k, amount) != comparable(rb, k, amount))
                    return QStringLiteral("表 %1 ID %2 的 %3 不同：“%4”与“%5”。")
                        .arg(table, ra.text(0), cols[k], comparable(ra, k, amount),
                             comparable(rb, k, amount));
            }
        }
    }
    return QString();
}

void upload(const QString& file, const ServerLedger& login, const QString& password,
            const QString& name) {
    auto source = openQueryOnly(file, QStringLiteral("upload-source"));
    const ServerLedger store = login.userStore();
    auto c = Connection::openServer(store, password, QStringLiteral("upload"), false);
    // This stands before the try: an error here goes straight to the caller and dropLedger() is
    // not reached.
    ServerSchema::beginLedger(*c, name);
    // The target connection works in the new schema, while `c` stays on the user store and
    // outlives the try block, so it can still drop the ledger afterwards.
    ServerLedger ledger = login;
    ledger.schema = name;
    QString difference;
    try {
        auto target = Connection::openServer(ledger, password, QStringLiteral("upload"));
        Transaction tx(*target);
        copyRows(*source, *target);
        HistoryStore::copyHistory(
            *source, *target,
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // the log's chain starts after the records brought along
        target->exec(QStringLiteral("update rz_chain_head set start_id = (select coalesce(max(id), "
                                    "0) + 1 from rz), last_id = (select coalesce(max(id), 0) "
                                    "from rz)"));
        // Compared before the commit, through the connection that wrote the rows, so a mismatch
        // leaves the transaction uncommitted.
        difference = firstDifference(*source, *target);
        if (difference.isEmpty()) {
            ServerSchema::sealLedger(*target, name);
            tx.commit();
        }
    } catch (const DbError& e) {
        difference = e.message();
    }
    if (difference.isEmpty())
        return;
    // nothing half-made stays on the server
    try {
        ServerSchema::dropLedger(*c, name);
    } catch (const DbError&) {
        // the message below says what went wrong first
    }
    throw DbError(QStringLiteral("上传失败，服务器上没有留下账套“%1”：%2").arg(name, difference));
}

} // namespace velmora::LedgerCopy
