/*
 * Carries an import of indicators from the check for repeats to its possible undoing.
 * repeatedIds() tells which incoming rows the ledger already holds, appendTopLevel() inserts rows
 * and returns their ids, and record() stores those ids with a snapshot of each row's content.
 * rowsNow() later compares the snapshots with the live data and reports what has happened to each
 * row since, and takeBack() deletes the rows and marks the import as undone. The ids and rows
 * given to record() must be in the same order, as they are paired by position.
 */
#include "core/db/ImportStore.h"

#include "core/db/Connection.h"
#include "core/db/DirectRead.h"
#include "core/db/Schema.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtEndian>

namespace velmora::ImportStore {

namespace {

// The key's texts and amounts as one byte string: the UTF-8 texts, each
// ended by a unit separator, then each amount's cents in 8 bytes.
void appendCents(QByteArray& out, Money amount) {
    char bytes[8];
    // A fixed width and byte order let amounts be compared as plain bytes: 100 cents becomes seven
    // zero bytes and then 0x64.
    qToBigEndian(amount.cents(), bytes);
    out.append(bytes, 8);
}

// The separator keeps neighbouring texts apart, so "ab", "c" and "a", "bc" give different keys.
// repeatedIds() builds the same bytes from database columns, so the order of fields here and there
// must agree.
QByteArray keyBytes(const RepeatKey& k) {
    QByteArray out;
    for (const QString* text : {&k.unit, &k.project, &k.source, &k.subjectName, &k.subjectCode}) {
        out += text->toUtf8();
        out += '\x1f';
    }
    for (Money amount : k.amounts)
        appendCents(out, amount);
    return out;
}

// What an imported row holds, as a file's record keeps it: its texts in the
// column table's order and its four amounts in cents.
QString contentOf(const IndicatorFields& f) {
    // Cents are written as text, which avoids rounding in a JSON double. rowsNow() compares this
    // string exactly with the stored one, so a change of order or format would make rows imported
    // earlier look modified.
    QJsonArray out;
    for (const QString& text : f.texts)
        out.append(text);
    for (Money amount : f.amounts)
        out.append(QString::number(amount.cents()));
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

// The ids of import `importId`'s rows that `sql` finds (one column; "%1"
// the import's rows as a subselect).
QSet<qint64> idsAmong(Connection& c, const QString& sql, qint64 importId) {
    QSet<qint64> out;
    QVariantList params;
    // arg() replaces each %1 with a subselect that has its own question mark, so the id is bound
    // once per occurrence: twice for the transfers query, once for the others.
    for (qsizetype k = sql.count(QStringLiteral("%1")); k > 0; --k)
        params << importId;
    RecordSet rs = c.query(
        sql.arg(QStringLiteral("(select indicator_id from import_rows where import_id = ?)")),
        params);
    while (rs.next())
        out.insert(qint64(rs.amount(0).wholeUnits()));
    return out;
}

} // namespace

// record(), rowsNow() and takeBack() use the import tables without checking for them, so this must
// have run before; last() checks for itself.
void prepare(Connection& c) {
    schema::addMissingTables(c, schema::importTableNames(), schema::importCreateStatements());
}

// The ids come back in the order of the rows, which is what record() relies on. The progress
// function may be empty; otherwise it gets the count done so far, from 1 up to the number of rows.
std::vector<qint64> appendTopLevel(Connection& connection, const std::vector<NewIndicator>& rows,
                                   const QDate& day, const std::function<void(int)>& progress) {
    IndicatorStore::Appender appender(connection);
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    for (const NewIndicator& row : rows) {
        ids.push_back(appender.append(row, -1, 0, QString(), day));
        if (progress)
            progress(int(ids.size()));
    }
    return ids;
}

// The result has one entry per key, in the same order, with 0 where the ledger holds no equal row.
std::vector<qint64> repeatedIds(Connection& c, const std::vector<RepeatKey>& keys) {
    std::vector<qint64> out(keys.size(), 0);
    if (keys.empty())
        return out;
    // Equal keys share one entry that lists all their positions, so repeats within the input all
    // receive the same ledger id.
    QHash<QByteArray, std::vector<size_t>> wanted;
    wanted.reserve(qsizetype(keys.size()));
    for (size_t k = 0; k < keys.size(); ++k)
        wanted[keyBytes(keys[k])].push_back(k);
    // The five texts and then the four amounts are selected in the order keyBytes() writes them.
    // One pass over data serves all the keys.
    DirectRead rs(
        c, QStringLiteral("select ID, a, b, c, d, i, [1], [2], [3], [4] from data order by ID"),
        {});
    QByteArray key;
    while (rs.next()) {
        key.clear();
        for (int column = 1; column <= 5; ++column) {
            key += rs.textBytes(column);
            key += '\x1f';
        }
        for (int column = 6; column <= 9; ++column)
            appendCents(key, rs.money(column));
        const auto it = wanted.find(key);
        if (it == wanted.end())
            continue;
        const qint64 id = rs.whole(0);
        for (size_t k : *it)
            out[k] = id;
        // Rows come in id order and a found key is dropped at once, so if rows 7 and 19 both
        // match, 7 is kept. The scan can stop as soon as no key is left.
        wanted.erase(it); // the lowest id is the one repeated
        if (wanted.isEmpty())
            break;
    }
    return out;
}

// The log record logId should be written first, because the import trigger copies its time and
// user into the history. The imports row must come before its import_rows, which carry its id.
qint64 record(Connection& c, qint64 logId, Money total, const QString& user, const QString& at,
              const std::vector<qint64>& ids, const std::vector<NewIndicator>& rows) {
    const qint64 id =
        c.insert(QStringLiteral("imports"), {{QStringLiteral("log_id"), logId},
                                             {QStringLiteral("row_count"), int(ids.size())},
                                             {QStringLiteral("total"), total.toStored()},
                                             {QStringLiteral("username"), user},
                                             {QStringLiteral("at"), at}});
    PreparedInsert row(c, QStringLiteral("import_rows"),
                       {QStringLiteral("import_id"), QStringLiteral("row_no"),
                        QStringLiteral("indicator_id"), QStringLiteral("content")});
    // Row numbers start at 1. If the two lists differ in length, the surplus is not stored, though
    // row_count still counts all the ids.
    for (size_t k = 0; k < ids.size() && k < rows.size(); ++k)
        row.insert({id, int(k + 1), ids[k], contentOf(rows[k])});
    return id;
}

// Takes the highest import id, undone or not, so callers tell the two apart by undoneBy. The left
// join keeps the import even when its log record is missing.
std::optional<ImportRecord> last(Connection& c) {
    if (!c.hasTable(QStringLiteral("imports")))
        return std::nullopt;
    RecordSet rs = c.query(QStringLiteral(
        "select i.ID, i.log_id, r.day1, r.bz, i.row_count, i.total, i.username, i.at, "
        "i.undone_by, i.undone_at from imports i left join rz r on r.id = i.log_id "
        "order by i.ID desc limit 1"));
    if (!rs.next())
        return std::nullopt;
    ImportRecord out;
    out.id = rs.value(0).toLongLong();
    out.logId = rs.value(1).toLongLong();
    out.logAt = rs.text(2);
    out.logText = rs.text(3);
    out.rowCount = int(rs.value(4).toLongLong());
    out.total = rs.amount(5);
    out.user = rs.text(6);
    out.at = rs.text(7);
    out.undoneBy = rs.text(8);
    out.undoneAt = rs.text(9);
    return out;
}

// Searches the log alone, so it also finds an import that has no imports row. Comparing the
// leading characters with substr gives the prefix no wildcard meaning, as LIKE would.
std::optional<ImportLogMark> lastImportLog(Connection& c) {
    RecordSet rs = c.query(
        QStringLiteral("select id, day1, bz from rz where substr(bz, 1, ?) = ? "
                       "order by id desc limit 1"),
        {int(QString::fromUtf16(kImportLogPrefix).size()), QString::fromUtf16(kImportLogPrefix)});
    if (!rs.next())
        return std::nullopt;
    return ImportLogMark{rs.value(0).toLongLong(), rs.text(1), rs.text(2)};
}

std::vector<ImportedRow> rowsNow(Connection& c, qint64 importId) {
    const QStringList& names = LedgerColumns::Layout::standard().textNames();
    QStringList texts;
    for (const QString& name : names)
        texts << QStringLiteral("d.") + name;
    // The left join keeps rows whose indicator was deleted. Positions matter below: 3 is the live
    // id, 4 to 7 are the amounts, 8 to 10 are columns 6, 8 and 9, and the texts start at 11.
    RecordSet rs = c.query(QStringLiteral("select r.row_no, r.indicator_id, r.content, d.ID, "
                                          "d.[1], d.[2], d.[3], d.[4], d.[6], d.[8], d.[9], %1 "
                                          "from import_rows r left join data d on d.ID = "
                                          "r.indicator_id where r.import_id = ? order by r.row_no")
                               .arg(texts.join(QStringLiteral(", "))),
                           {importId});
    std::vector<ImportedRow> out;
    while (rs.next()) {
        ImportedRow row;
        row.rowNo = int(rs.value(0).toLongLong());
        row.id = rs.value(1).toLongLong();
        // A null live id means the join found no indicator. The content comparison is skipped
        // then, so modified is not set for a deleted row.
        row.gone = rs.value(3).isNull();
        if (!row.gone) {
            IndicatorFields now;
            for (int k = 0; k < 4; ++k)
                now.amounts[size_t(k)] = rs.amount(4 + k);
            for (qsizetype k = 0; k < names.size(); ++k)
                now.texts[size_t(k)] = rs.text(11 + int(k));
            row.allocated = rs.amount(8) != Money();
            row.subRecords = rs.amount(9) != Money::fromWhole(-1) || rs.amount(10) != Money();
            // The live row is put through the same contentOf() as the snapshot, so a difference in
            // a single text or cent counts as modified.
            row.modified = contentOf(now) != rs.text(2);
        }
        out.push_back(row);
    }
    // The related tables are asked as well as the row's own columns. For allocations and
    // sub-records either source is enough to set the flag, while transfers are known from their
    // table alone.
    const QSet<qint64> allocated =
        idsAmong(c, QStringLiteral("select distinct [2] from data1 where [2] in %1"), importId);
    const QSet<qint64> transferred =
        idsAmong(c,
                 QStringLiteral("select source_id from transfers where source_id in %1 union "
                                "select target_id from transfers where target_id in %1"),
                 importId);
    const QSet<qint64> parents =
        idsAmong(c, QStringLiteral("select distinct [8] from data where [8] in %1"), importId);
    for (ImportedRow& row : out) {
        row.allocated = row.allocated || allocated.contains(row.id);
        row.transferred = transferred.contains(row.id);
        row.subRecords = row.subRecords || parents.contains(row.id);
    }
    return out;
}

// Deletes the indicators without looking at the flags from rowsNow(), so a caller who cares about
// them must check first. The import_rows stay, and rowsNow() then reports their indicators as
// gone. The result can be lower than the import's row count if some were deleted earlier, and the
// import is marked undone even when it is 0.
int takeBack(Connection& c, qint64 importId, const QString& user, const QString& at) {
    const int removed = c.exec(QStringLiteral("delete from data where ID in (select indicator_id "
                                              "from import_rows where import_id = ?)"),
                               {importId});
    c.exec(QStringLiteral("update imports set undone_by = ?, undone_at = ? where ID = ?"),
           {user, at, importId});
    return removed;
}

} // namespace velmora::ImportStore
