/*
 * Keeps a journal of row changes that SQL triggers fill, so the code that edits the ledger need
 * not write it. In a ledger file, prepare() creates the tables and triggers. From then on a write
 * to a watched table adds rows to changes which, imports aside, have a null log_id, and the next
 * insert into rz stamps them with its id, time and user. recordCarried() and recordRestored() work
 * between those two steps, so they must run before the log record. The readers return the stamped
 * rows or search older log text, and copyHistory() moves the journal to another connection.
 */
#include "core/db/HistoryStore.h"

#include "core/db/Schema.h"
#include "core/db/SqlDialect.h"

namespace velmora::HistoryStore {

namespace {

// The order is a contract: forIndicator() reads these columns by position 0 to 17, and
// copyHistory() binds 18 values and treats positions 10 to 17 as amounts. A column added or moved
// here must be changed in both.
const QString kColumns = QStringLiteral(
    "ID, log_id, at, username, kind, indicator_id, allocation_id, other_id, old_values, "
    "new_values, old5, old6, old7, new5, new6, new7, old_amount, new_amount");

// A name that starts with a digit would be read by SQL as a number, so 5 becomes "5" while log_id
// stays bare. The name must not be empty, because front() needs a character.
QString quotedColumn(const QString& column) {
    return column.front().isDigit() ? QLatin1Char('"') + column + QLatin1Char('"') : column;
}

// json_object('a', ROW.a, ...) over every column of `table`.
QString jsonOf(const QString& table, const QString& row) {
    // The JSON key keeps the bare name and only the column reference is quoted: column 5 with row
    // NEW gives '5', NEW."5".
    QStringList parts;
    for (const QString& column : schema::columns(table))
        parts << QStringLiteral("'%1', %2.%3").arg(column, row, quotedColumn(column));
    return QStringLiteral("json_object(%1)").arg(parts.join(QStringLiteral(", ")));
}

// Builds a trigger's WHEN condition, so an update that rewrites the same values leaves no history
// row. IS NOT treats two nulls as equal and null against a value as different; with <> a null on
// either side would yield null and the change would be missed.
QString anyChanged(const QString& table) {
    QStringList parts;
    for (const QString& column : schema::columns(table))
        parts << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(quotedColumn(column));
    return parts.join(QStringLiteral(" OR "));
}

// Keeps a null column apart from a stored zero: null means the change has no such amount, as with
// old5 on an entered row.
std::optional<Money> amountAt(RecordSet& rs, int k) {
    if (rs.value(k).isNull())
        return std::nullopt;
    return rs.amount(k);
}

} // namespace

// Only the id column and the amount type differ between dialects. log_id may be null because a
// change is written before its log record exists. The index on (indicator_id, ID) serves
// forIndicator(), which filters by the first and sorts by the second. In history_start the primary
// key together with the check k = 1 allows at most one row.
QStringList createStatements(const SqlDialect& d) {
    const QString amount = d.amountType();
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS changes (\n"
                           "    ID %1,\n"
                           "    log_id BIGINT,\n"
                           "    at TEXT,\n"
                           "    username TEXT,\n"
                           "    kind TEXT NOT NULL,\n"
                           "    indicator_id BIGINT,\n"
                           "    allocation_id BIGINT,\n"
                           "    other_id BIGINT,\n"
                           "    old_values TEXT,\n"
                           "    new_values TEXT,\n"
                           "    old5 %2, old6 %2, old7 %2, new5 %2, new6 %2, new7 %2,\n"
                           "    old_amount %2, new_amount %2\n"
                           ")")
                .arg(d.idColumn(), amount),
            QStringLiteral(
                "CREATE INDEX IF NOT EXISTS changes_indicator ON changes (indicator_id, ID)"),
            // the rows still waiting for their transaction's log record
            QStringLiteral(
                "CREATE INDEX IF NOT EXISTS changes_waiting ON changes (ID) WHERE log_id IS NULL"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS history_start (\n"
                           "    k INTEGER PRIMARY KEY CHECK (k = 1),\n"
                           "    log_id BIGINT NOT NULL,\n"
                           "    day TEXT NOT NULL\n"
                           ")")};
}

// These are written for a ledger file only, and prepare() is what runs them there. The kind texts
// must stay equal to the HistoryKind constants, since recordRestored() finds the rows by them.
QStringList fileTriggerStatements() {
    const QString amounts = QStringLiteral("NEW.\"5\", NEW.\"6\", NEW.\"7\"");
    const QString oldAmounts = QStringLiteral("OLD.\"5\", OLD.\"6\", OLD.\"7\"");
    // The single placeholder occurs five times and one arg() call fills them all, with NEW or OLD.
    // The allocation's amount, column 1, is left out because it goes to old_amount or new_amount.
    const QString allocationText =
        QStringLiteral("json_object('number', %1.a, 'unit', %1.b, 'subject', %1.c, "
                       "'content', %1.d, 'remark', %1.i)");
    // Inserting indicator 12 with 5 in column 8 writes an entered row for 12 and a sub-record row
    // for 5 whose other_id is 12. A transfer likewise writes one row for each side, each naming
    // the other. The batch and import triggers select from data1, batches and imports, so those
    // rows must exist before the batch_rows or import_rows insert, or no history is written. The
    // last trigger stamps whatever still has a null log_id, so a log record must follow the
    // changes it describes.
    return {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS changes_data_insert AFTER INSERT ON data "
                       "BEGIN "
                       "INSERT INTO changes (kind, indicator_id, new_values, new5, new6, new7) "
                       "VALUES ('entered', NEW.ID, %1, %2); "
                       "INSERT INTO changes (kind, indicator_id, other_id) "
                       "SELECT 'sub-record', CAST(NEW.\"8\" AS INTEGER), NEW.ID "
                       "WHERE NEW.\"8\" >= 1; "
                       "END")
            .arg(jsonOf(QStringLiteral("data"), QStringLiteral("NEW")), amounts),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS changes_data_update AFTER UPDATE ON data "
                       "WHEN %1 BEGIN "
                       "INSERT INTO changes (kind, indicator_id, old_values, new_values, old5, "
                       "old6, old7, new5, new6, new7) VALUES ('changed', NEW.ID, %2, %3, %4, %5); "
                       "END")
            .arg(anyChanged(QStringLiteral("data")),
                 jsonOf(QStringLiteral("data"), QStringLiteral("OLD")),
                 jsonOf(QStringLiteral("data"), QStringLiteral("NEW")), oldAmounts, amounts),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS changes_data_delete AFTER DELETE ON data "
                       "BEGIN "
                       "INSERT INTO changes (kind, indicator_id, other_id, old_values, old5, "
                       "old6, old7) VALUES ('deleted', OLD.ID, CAST(OLD.\"8\" AS INTEGER), %1, "
                       "%2); "
                       "END")
            .arg(jsonOf(QStringLiteral("data"), QStringLiteral("OLD")), oldAmounts),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS changes_data1_insert AFTER INSERT ON data1 "
                       "BEGIN "
                       "INSERT INTO changes (kind, indicator_id, allocation_id, new_values, "
                       "new_amount) VALUES ('allocated', CAST(NEW.\"2\" AS INTEGER), NEW.ID, %1, "
                       "NEW.\"1\"); "
                       "END")
            .arg(allocationText.arg(QStringLiteral("NEW"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS changes_data1_update AFTER UPDATE ON data1 "
                       "WHEN %1 BEGIN "
                       "INSERT INTO changes (kind, indicator_id, allocation_id, old_values, "
                       "new_values, old_amount, new_amount) VALUES ('allocation modified', "
                       "CAST(NEW.\"2\" AS INTEGER), NEW.ID, %2, %3, OLD.\"1\", NEW.\"1\"); "
                       "END")
            .arg(anyChanged(QStringLiteral("data1")), allocationText.arg(QStringLiteral("OLD")),
                 allocationText.arg(QStringLiteral("NEW"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS changes_data1_delete AFTER DELETE ON data1 "
                       "BEGIN "
                       "INSERT INTO changes (kind, indicator_id, allocation_id, old_values, "
                       "old_amount) VALUES ('allocation deleted', CAST(OLD.\"2\" AS INTEGER), "
                       "OLD.ID, %1, OLD.\"1\"); "
                       "END")
            .arg(allocationText.arg(QStringLiteral("OLD"))),
        QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS changes_transfer AFTER INSERT ON transfers BEGIN "
            "INSERT INTO changes (kind, indicator_id, allocation_id, other_id, new_values, "
            "new_amount) VALUES ('transfer out', NEW.source_id, NEW.ID, NEW.target_id, "
            "json_object('number', NEW.number, 'reason', NEW.reason, 'unit', NEW.target_unit, "
            "'project', NEW.target_project, 'reverses', NEW.reverses), NEW.amount); "
            "INSERT INTO changes (kind, indicator_id, allocation_id, other_id, new_values, "
            "new_amount) VALUES ('transfer in', NEW.target_id, NEW.ID, NEW.source_id, "
            "json_object('number', NEW.number, 'reason', NEW.reason, 'unit', NEW.source_unit, "
            "'project', NEW.source_project, 'reverses', NEW.reverses), NEW.amount); "
            "END"),
        QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS changes_batch AFTER INSERT ON batch_rows BEGIN "
            "INSERT INTO changes (kind, indicator_id, allocation_id, other_id, new_values, "
            "new_amount) SELECT 'batch', CAST(d.\"2\" AS INTEGER), NEW.allocation_id, "
            "NEW.batch_id, json_object('number', b.number, 'rows', b.row_count, 'total', "
            "b.total), d.\"1\" FROM data1 d, batches b WHERE d.ID = NEW.allocation_id AND "
            "b.ID = NEW.batch_id; "
            "END"),
        // an import's rows are recorded after its log record, which names them
        QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS changes_import AFTER INSERT ON import_rows BEGIN "
            "INSERT INTO changes (log_id, at, username, kind, indicator_id, other_id) "
            "SELECT i.log_id, r.day1, r.username, 'imported', NEW.indicator_id, NEW.import_id "
            "FROM imports i LEFT JOIN rz r ON r.id = i.log_id WHERE i.ID = NEW.import_id; "
            "END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS changes_logged AFTER INSERT ON rz BEGIN "
                       "UPDATE changes SET log_id = NEW.id, at = NEW.day1, username = "
                       "NEW.username WHERE log_id IS NULL; "
                       "END")};
}

// The history starts just after the newest log record: with 41 as the highest rz id it starts at
// 42, and with an empty log at 1.
void prepare(Connection& c) {
    // The presence of history_start stands for the whole set, so a file that has it gets no new
    // tables or triggers from here.
    if (c.isServer() || c.hasTable(QStringLiteral("history_start")))
        return;
    // Opens a transaction only when the caller has none. Tables, triggers and start row belong
    // together, because a later call returns early once history_start exists and would not
    // complete a partial set.
    std::optional<Transaction> tx;
    if (!c.inTransaction())
        tx.emplace(c);
    for (const QString& sql : createStatements(c.dialect()))
        c.exec(sql);
    // The tables the triggers watch, such as transfers, batch_rows and import_rows, must already
    // exist, since a trigger cannot be created on a missing table.
    for (const QString& sql : fileTriggerStatements())
        c.exec(sql);
    // the day is that of the first record covered, read when asked (start())
    c.exec(QStringLiteral("INSERT INTO history_start (k, log_id, day) SELECT 1, "
                          "coalesce(max(id), 0) + 1, '' FROM rz"));
    // A caller's own transaction is left open for the caller to commit.
    if (tx)
        tx->commit();
}

// Looks for the table, not for its row, so start() can still return nothing when this is true.
bool kept(Connection& c) {
    return c.hasTable(QStringLiteral("history_start"));
}

std::optional<HistoryStart> start(Connection& c) {
    if (!kept(c))
        return std::nullopt;
    RecordSet rs = c.query(QStringLiteral("select log_id, day from history_start where k = 1"));
    if (!rs.next())
        return std::nullopt;
    HistoryStart out{rs.value(0).toLongLong(), rs.text(1)};
    // An empty day is looked up from the first log record at or after the start. The answer is not
    // stored, so it stays empty until such a record exists and is looked up again on each call.
    if (out.day.isEmpty()) {
        RecordSet first = c.query(
            QStringLiteral("select day1 from rz where id >= ? order by id limit 1"), {out.logId});
        if (first.next())
            out.day = first.text(0);
    }
    return out;
}

// Leaves log_id, time and user null so that the next log record fills them in. It inserts without
// asking kept(), so the changes table must exist.
void recordCarried(Connection& c, qint64 id, qint64 fromId, const QString& fromLedger) {
    // The ledger name is escaped by hand for JSON. Backslashes are doubled before quotes are
    // escaped; the other way round, the backslash added for a quote would itself be doubled. A
    // name A"B becomes {"ledger":"A\"B"}.
    c.exec(QStringLiteral("insert into changes (kind, indicator_id, other_id, new_values) values "
                          "(?, ?, ?, ?)"),
           {QLatin1String(HistoryKind::Carried), id, fromId,
            QStringLiteral("{\"ledger\":%1}")
                .arg(QString::fromUtf8(
                    QByteArray("\"") +
                    fromLedger.toUtf8().replace('\\', "\\\\").replace('"', "\\\"") + "\""))});
}

void recordRestored(Connection& c, const QString& table, qint64 id) {
    if (!kept(c))
        return;
    // An allocation has one row to relabel, found by allocation_id. The null log_id keeps the
    // update away from entries already tied to a log record.
    if (table == QLatin1String("data1")) {
        c.exec(QStringLiteral("update changes set kind = ? where log_id is null and kind = ? "
                              "and allocation_id = ?"),
               {QLatin1String(HistoryKind::Restored), QLatin1String(HistoryKind::Allocated), id});
        return;
    }
    // Any other table name is handled as data. Restoring 12 under parent 5 relabels the entered
    // row of 12 and also the parent's sub-record row, which is found through other_id 12.
    c.exec(QStringLiteral("update changes set kind = ? where log_id is null and ((kind = ? and "
                          "indicator_id = ?) or (kind = ? and other_id = ?))"),
           {QLatin1String(HistoryKind::Restored), QLatin1String(HistoryKind::Entered), id,
            QLatin1String(HistoryKind::SubRecord), id});
}

std::vector<ChangeRow> forIndicator(Connection& c, qint64 id) {
    std::vector<ChangeRow> out;
    RecordSet rs = c.query(
        QStringLiteral("select %1 from changes where indicator_id = ? order by ID").arg(kColumns),
        {id});
    while (rs.next()) {
        ChangeRow r;
        r.id = rs.value(0).toLongLong();
        // A null log_id converts to 0, the mark of a change still waiting for its log record.
        r.logId = rs.value(1).toLongLong();
        r.at = rs.text(2);
        r.user = rs.text(3).trimmed();
        r.kind = rs.text(4);
        r.indicatorId = rs.value(5).toLongLong();
        r.allocationId = rs.value(6).toLongLong();
        r.otherId = rs.value(7).toLongLong();
        r.oldValues = rs.text(8);
        r.newValues = rs.text(9);
        r.old5 = amountAt(rs, 10);
        r.old6 = amountAt(rs, 11);
        r.old7 = amountAt(rs, 12);
        r.new5 = amountAt(rs, 13);
        r.new6 = amountAt(rs, 14);
        r.new7 = amountAt(rs, 15);
        r.oldAmount = amountAt(rs, 16);
        r.newAmount = amountAt(rs, 17);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<OlderRecord> olderRecords(Connection& c, qint64 beforeLogId, qint64 id,
                                      const QString& unit, const QString& project) {
    std::vector<OlderRecord> out;
    // The closing bar keeps ids apart: %ID-12|% does not match a text with ID-123|.
    const QString mark = QStringLiteral("%ID-%1|%").arg(id);
    // Both names are needed, because an empty one would turn its pattern into %%, which matches
    // any text.
    const bool named = !unit.isEmpty() && !project.isEmpty();
    // The bound 1 or 0 switches the name search on or off within one statement. In "%%1%" the
    // first percent sign stays as the LIKE wildcard, so the unit Alpha gives %Alpha%.
    RecordSet rs = c.query(
        QStringLiteral("select id, username, bz, day1 from rz where id < ? and (bz like ? or "
                       "(? = 1 and bz like ? and bz like ?)) order by id"),
        {beforeLogId, mark, named ? 1 : 0, QStringLiteral("%%1%").arg(unit),
         QStringLiteral("%%1%").arg(project)});
    while (rs.next())
        out.push_back({rs.value(0).toLongLong(), rs.text(1).trimmed(), rs.text(2), rs.text(3)});
    return out;
}

Money amountOf(const QJsonValue& v) {
    if (v.isString())
        return Money::parse(v.toString()).value_or(Money());
    return Money::fromStored(v.toDouble());
}

// Ids, log ids included, are copied unchanged, so the target must hold the same indicators and log
// records under the same ids.
void copyHistory(Connection& from, Connection& to, const QString& now) {
    to.exec(QStringLiteral("delete from changes"));
    to.exec(QStringLiteral("delete from history_start"));
    if (!kept(from)) {
        to.exec(QStringLiteral("insert into history_start (k, log_id, day) select 1, "
                               "coalesce(max(id), 0) + 1, ? from rz"),
                {now});
        return;
    }
    // If the source has the table but no start row, the copy starts at log record 1 with the given
    // time.
    const auto begun = start(from);
    to.exec(QStringLiteral("insert into history_start (k, log_id, day) values (1, ?, ?)"),
            {begun ? begun->logId : 1, begun ? begun->day : now});
    QStringList marks;
    // The count must match the columns in kColumns.
    for (int k = 0; k < 18; ++k)
        marks << QStringLiteral("?");
    const QString insert = QStringLiteral("insert into changes (%1) values (%2)")
                               .arg(kColumns, marks.join(QLatin1Char(',')));
    RecordSet rs = from.query(QStringLiteral("select %1 from changes order by ID").arg(kColumns));
    while (rs.next()) {
        QVariantList values;
        for (int k = 0; k < 18; ++k) {
            const QVariant v = rs.value(k);
            // Amounts pass through Money to reach their stored form, while a null stays null so
            // that amountAt() still sees no amount. The other columns are copied as they are.
            values << (k >= 10 && !v.isNull() ? QVariant(rs.amount(k).toStored()) : v);
        }
        to.exec(insert, values);
    }
    // Inserting explicit ids does not advance a PostgreSQL sequence, so the next insert could
    // reuse a copied id. With false as the third argument the next id is exactly the value set:
    // 251 after a highest id of 250, or 1 for an empty table.
    if (to.isServer())
        to.query(QStringLiteral("select setval(pg_get_serial_sequence('changes', 'id'), "
                                "coalesce(max(id), 0) + 1, false) from changes"));
}

} // namespace velmora::HistoryStore
