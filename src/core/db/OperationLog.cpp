/*
 * Writes the operation log (rz) together with a hash chain over it, and later walks both to tell
 * whether the log still stands as written. Each append stores the record, a chain row whose hash
 * covers the record and the hash before it, and the new end of the chain in the single head row.
 * The check recomputes these hashes and compares records, chain rows and head with one another. A
 * ChainMark remembered from an earlier look can be compared as well. prepareChain starts the
 * chain; records older than its start are counted but not verified.
 */
#include "core/db/OperationLog.h"

#include "core/db/Schema.h"
#include "core/db/ValueText.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <limits>
#include <optional>

namespace velmora::OperationLog {

namespace {

// Runs `work` in the caller's transaction, or in one of its own when none is open.
template <typename Work> void inTransaction(Connection& connection, Work work) {
    // Inside an open transaction the commit stays with the caller, so a log record and the change
    // it describes are kept or lost together.
    if (connection.inTransaction()) {
        work();
        return;
    }
    Transaction transaction(connection);
    work();
    transaction.commit();
}

// Each field goes in with its length in front, so no two records give the same
// bytes; a NULL has a length no text has.
void addField(QCryptographicHash& hash, const QString* text) {
    // Without lengths the fields "ab", "c" and "a", "bc" would feed the same bytes; with them the
    // first pair gives 2, ab, 1, c and the second 1, a, 2, bc. An empty text has length 0 and so
    // differs from NULL.
    const QByteArray bytes = text ? text->toUtf8() : QByteArray();
    uchar length[4];
    qToBigEndian<quint32>(text ? quint32(bytes.size()) : 0xFFFFFFFFu, length);
    hash.addData(QByteArrayView(length, 4));
    hash.addData(bytes);
}

// A time as it was hashed: the stored text, or a date-time value in the same
// fixed form.
std::optional<QString> timeText(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    // write() hashes the text storedDateTime gives. A column that comes back as a date-time must
    // be brought to that same text, or an untouched record would count as changed.
    if (value.typeId() == QMetaType::QDateTime)
        return storedDateTime(value.toDateTime());
    return value.toString();
}

std::optional<QString> textOf(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

// True only when both tables exist; with just one of them the chain counts as not there.
bool hasChainTables(Connection& connection) {
    const QStringList names = schema::chainTableNames();
    RecordSet rs = connection.query(
        connection.isServer()
            ? QStringLiteral("select count(*) from pg_tables where schemaname = current_schema() "
                             "and tablename in (?, ?)")
            : QStringLiteral("select count(*) from sqlite_master where "
                             "type = 'table' and name in (?, ?)"),
        {names[0], names[1]});
    return rs.next() && rs.value(0).toLongLong() == names.size();
}

struct Head {
    qint64 startId = 0;
    qint64 lastId = 0;
    QString hash;
};

std::optional<Head> readHead(Connection& connection) {
    RecordSet rs = connection.query(
        QStringLiteral("select start_id, last_id, hash from rz_chain_head where k = 1"));
    if (!rs.next())
        return std::nullopt;
    return Head{rs.value(0).toLongLong(), rs.value(1).toLongLong(), rs.text(2)};
}

// Reads the first column of the first row, so it also serves the 1-or-0 select in prepareChain.
qint64 count(Connection& connection, const QString& sql, const QVariantList& params = {}) {
    RecordSet rs = connection.query(sql, params);
    return rs.next() ? rs.value(0).toLongLong() : 0;
}

QString recordName(qint64 id, const QString& when) {
    return when.isEmpty() ? QStringLiteral("ID %1 的记录").arg(id)
                          : QStringLiteral("ID %1 的记录（%2）").arg(id).arg(when);
}

const QString kChanged = QStringLiteral("日志已被改动：");

void append(Connection& connection, const QString& user, const QString& text, const QString& when) {
    // the head's row lock comes first: a second append waits here and then
    // reads the head this one leaves
    const bool headed = connection.exec(QStringLiteral("update rz_chain_head set last_id = "
                                                       "last_id where k = 1")) > 0;
    const std::optional<Head> head = headed ? readHead(connection) : std::nullopt;
    // The record goes in before its hash is computed because the hash covers the id, which the
    // insert hands out.
    const qint64 id = connection.insert(QStringLiteral("rz"), {{QStringLiteral("username"), user},
                                                               {QStringLiteral("bz"), text},
                                                               {QStringLiteral("day1"), when}});
    // "" rather than a null text: the column takes no NULL
    const QString prev = head ? head->hash : QStringLiteral("");
    const QString hash = chainHash(id, &user, &when, &text, prev);
    // prev is stored in the row as well as hashed, so the walk can check a record by itself and
    // then, separately, whether it follows the right one.
    connection.exec(QStringLiteral("insert into rz_chain (id, prev, hash) values (?, ?, ?)"),
                    {id, prev, hash});
    if (head) {
        // Moving the head is the last step of an append. It must happen in the same transaction as
        // the two inserts, otherwise the walk would take the new record for one inserted
        // afterwards.
        connection.exec(
            QStringLiteral("update rz_chain_head set last_id = ?, hash = ? where k = 1"),
            {id, hash});
    } else {
        // a head that went missing: the chain starts again here, and the
        // check names the chain rows older than it
        connection.exec(QStringLiteral("insert into rz_chain_head (k, start_id, last_id, hash) "
                                       "values (1, ?, ?, ?)"),
                        {id, id, hash});
    }
}

// Walks the chain (check without a seen record).
LogCheck walk(Connection& connection);

} // namespace

QString ChainMark::text() const {
    return empty() ? QString() : QStringLiteral("%1:%2").arg(id).arg(hash);
}

// "57:ab12" gives id 57 and hash "ab12". A text without a colon, with nothing before it, with an
// id that is no positive number or with no hash gives an empty mark.
ChainMark ChainMark::fromText(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {};
    bool ok = false;
    const qint64 id = text.left(colon).toLongLong(&ok);
    const QString hash = text.mid(colon + 1).trimmed();
    if (!ok || id <= 0 || hash.isEmpty())
        return {};
    return {id, hash};
}

// user, when and text may be nullptr, which stands for NULL in the record. The order of the fields
// and the tag are part of each stored hash: changing either makes existing records fail the check.
QString chainHash(qint64 id, const QString* user, const QString* when, const QString* text,
                  const QString& prev) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString tag = QStringLiteral("rz/1");
    const QString idText = QString::number(id);
    for (const QString* field : {&tag, &idText, user, when, text, &prev})
        addField(hash, field);
    return QString::fromLatin1(hash.result().toHex());
}

void write(Connection& connection, const QString& user, const QString& text, const QDateTime& now) {
    // The space becomes part of the stored name, and the hash is taken over this stored form,
    // since that is what the walk reads back.
    const QString stored = user + QLatin1Char(' ');
    const QString when = storedDateTime(now);
    inTransaction(connection, [&] { append(connection, stored, text, when); });
}

void prepareChain(Connection& connection) {
    // a head, or a chain that lost it (left for the check to find)
    if (hasChainTables(connection) &&
        count(connection, QStringLiteral("select case when exists (select 1 from "
                                         "rz_chain_head) or exists (select 1 from rz_chain) "
                                         "then 1 else 0 end")) > 0)
        return;
    // With 120 as the highest id in rz the head gets start_id 121, last_id 120 and an empty hash;
    // with an empty rz it gets 1 and 0. A last_id one below start_id thus means that nothing is
    // chained yet. The two "not exists" tests repeat the check above inside the transaction, so an
    // existing head is not overwritten.
    inTransaction(connection, [&] {
        for (const QString& sql : schema::chainCreateStatements())
            connection.exec(sql);
        // only a file without chain rows starts one: a head gone from a
        // chain is left for the check to find
        connection.exec(
            QStringLiteral("insert into rz_chain_head (k, start_id, last_id, hash) "
                           "select 1, coalesce(max(id), 0) + 1, coalesce(max(id), 0), '' from rz "
                           "where not exists (select 1 from rz_chain_head) "
                           "and not exists (select 1 from rz_chain)"));
    });
}

LogCheck check(Connection& connection) {
    return walk(connection);
}

// The walk shows only that the tables agree with one another, which a log hashed anew from end to
// end also does. The mark brings in a hash seen earlier, and the chain must still hold it under
// the same id.
LogCheck check(Connection& connection, const ChainMark& seen) {
    LogCheck out = walk(connection);
    // A finding of the walk wins, as it names the place more exactly; the mark is consulted only
    // for a chain that is intact in itself.
    if (out.finding != LogCheck::Finding::Intact || seen.empty() || stands(connection, seen))
        return out;
    out.finding = LogCheck::Finding::Rewritten;
    out.id = seen.id;
    out.when.clear();
    // A mark at 57 with a newest record at 50 means the end is gone. newest.id is 0 when no
    // chained record is left, which chooses the other wording.
    if (seen.id > out.newest.id) {
        // records taken from the end, and the rest hashed again
        out.message =
            kChanged + QStringLiteral("本机上次看到的日志到 ID %1 为止，现在%2，此后的记录已被"
                                      "删除，日志被整个改写过。")
                           .arg(seen.id)
                           .arg(out.newest.id ? QStringLiteral("只到 ID %1").arg(out.newest.id)
                                              : QStringLiteral("已没有记录"));
        return out;
    }
    RecordSet rs = connection.query(QStringLiteral("select day1 from rz where id = ?"), {seen.id});
    if (rs.next())
        out.when = rs.text(0);
    out.message = kChanged + QStringLiteral("本机上次看到的 %1已不是当时的样子，日志在此之后被整个"
                                            "改写过，校验值也被重新计算过。")
                                 .arg(recordName(seen.id, out.when));
    return out;
}

ChainMark chainHead(Connection& connection) {
    if (!hasChainTables(connection))
        return {};
    const std::optional<Head> head = readHead(connection);
    // A chain that was started but has no record yet has last_id below start_id and gives an empty
    // mark, so there is nothing to remember.
    if (!head || head->lastId < head->startId)
        return {};
    return {head->lastId, head->hash};
}

// An empty mark gives false too, so a caller has to test empty() first, as check() does, or it
// would read "nothing remembered" as "no longer stands".
bool stands(Connection& connection, const ChainMark& mark) {
    if (mark.empty() || !hasChainTables(connection))
        return false;
    RecordSet rs =
        connection.query(QStringLiteral("select hash from rz_chain where id = ?"), {mark.id});
    return rs.next() && rs.text(0) == mark.hash;
}

namespace {

// Runs through records and chain rows side by side in id order and stops at the first
// disagreement. Equal ids are a pair to verify; a lower id on one side means its partner is
// missing on the other. The head is compared once both sides are used up.
LogCheck walk(Connection& connection) {
    LogCheck out;
    // Sets only the finding's own fields; startId, uncovered and checked keep what the walk has
    // gathered so far, also when it ends early.
    const auto finish = [&out](LogCheck::Finding finding, qint64 id, const QString& when,
                               const QString& message) {
        out.finding = finding;
        out.id = id;
        out.when = when;
        out.message = message;
        return out;
    };
    if (!hasChainTables(connection)) {
        out.uncovered = count(connection, QStringLiteral("select count(*) from rz"));
        return finish(LogCheck::Finding::NotStarted, 0, {},
                      QStringLiteral("本账套的日志还没有校验信息：%1 条记录都写于启用校验之前，"
                                     "无法校验。")
                          .arg(out.uncovered));
    }
    const std::optional<Head> head = readHead(connection);
    const QString headGone = kChanged + QStringLiteral("日志的校验信息已被删除或改动。");
    if (!head)
        return finish(LogCheck::Finding::Damaged, 0, {}, headGone);
    out.startId = head->startId;
    out.uncovered =
        count(connection, QStringLiteral("select count(*) from rz where id < ?"), {head->startId});

    RecordSet records = connection.query(
        QStringLiteral("select id, username, bz, day1 from rz where id >= ? order by id"),
        {head->startId});
    // Chain rows are read without the lower limit the records have, so that rows older than the
    // head's start come to light. They are sorted, so testing the first one is enough.
    RecordSet links =
        connection.query(QStringLiteral("select id, prev, hash from rz_chain order by id"));
    // A side that has run out takes the highest possible id and therefore compares above real ids,
    // which lets the loop finish the other side.
    constexpr qint64 kEnd = std::numeric_limits<qint64>::max();
    qint64 recordId = records.next() ? records.value(0).toLongLong() : kEnd;
    qint64 linkId = links.next() ? links.value(0).toLongLong() : kEnd;
    if (linkId < head->startId)
        return finish(LogCheck::Finding::Damaged, linkId, {}, headGone);

    QString prev;      // the hash the next chain row must name
    QString prevPrev;  // the one before it
    qint64 prevId = 0; // the last record found as written
    QString prevWhen;
    // At the top of each pass the pairs before the current ids have been verified, and prev holds
    // the hash of the last one. With records 1, 2, 4 and chain rows 1, 2, 3, 4 the third pass
    // compares 4 with 3 and reports record 3 as deleted.
    while (recordId != kEnd || linkId != kEnd) {
        // every chained record is at or before the head: the head moves on
        // with each append
        if (recordId <= linkId && recordId > head->lastId) {
            const QString when = records.text(3);
            return finish(LogCheck::Finding::Inserted, recordId, when,
                          kChanged + recordName(recordId, when) + QStringLiteral("是事后插入的。"));
        }
        // A chain row without a record would normally mean a deletion, but one beyond the head
        // cannot come from an append, so the chain data itself is reported. This test has to stay
        // ahead of the deletion case below.
        if (linkId < recordId && linkId > head->lastId)
            return finish(LogCheck::Finding::Damaged, linkId, {}, headGone);
        if (recordId < linkId) {
            const QString when = records.text(3);
            return finish(LogCheck::Finding::Inserted, recordId, when,
                          kChanged + recordName(recordId, when) +
                              QStringLiteral("没有校验值，是事后插入的。"));
        }
        if (linkId < recordId) {
            const QString after =
                prevId ? QStringLiteral("它写于%1之后").arg(recordName(prevId, prevWhen))
                       : QStringLiteral("它是校验起点后的第一条记录");
            return finish(
                LogCheck::Finding::Deleted, linkId, {},
                kChanged + QStringLiteral("ID %1 的记录已被删除（%2）。").arg(linkId).arg(after));
        }
        // The optionals keep NULL apart from an empty text, so a field changed from one to the
        // other is noticed.
        const std::optional<QString> user = textOf(records.value(1));
        const std::optional<QString> text = textOf(records.value(2));
        const std::optional<QString> when = timeText(records.value(3));
        const QString linkPrev = links.text(1);
        const QString shownWhen = records.text(3);
        // Hashes with the prev this chain row names, not with the one the walk expects. A mismatch
        // therefore speaks of this record alone; a break in the order is judged next.
        if (chainHash(recordId, user ? &*user : nullptr, when ? &*when : nullptr,
                      text ? &*text : nullptr, linkPrev) != links.text(2))
            return finish(LogCheck::Finding::Changed, recordId, shownWhen,
                          kChanged + recordName(recordId, shownWhen) +
                              QStringLiteral("与写入时不同，写入后被修改过。"));
        // Take A, B, C with hashes h1, h2, h3. If B went with its chain row, C names h2 while prev
        // is h1: a deletion before C. If X was put between A and B with a row of its own, B still
        // names h1, which is now prevPrev, so X is the one reported. For the first pair prev is
        // empty, matching the empty prev a new chain begins with.
        if (linkPrev != prev) {
            // naming the hash before the previous record: that one was put
            // in between with a chain row of its own
            if (prevId && linkPrev == prevPrev)
                return finish(LogCheck::Finding::Inserted, prevId, prevWhen,
                              kChanged + recordName(prevId, prevWhen) +
                                  QStringLiteral("是事后插入的。"));
            return finish(LogCheck::Finding::Deleted, recordId, shownWhen,
                          kChanged + recordName(recordId, shownWhen) +
                              QStringLiteral("之前的记录已被删除。"));
        }
        prevPrev = prev;
        prev = links.text(2);
        prevId = recordId;
        prevWhen = shownWhen;
        ++out.checked;
        recordId = records.next() ? records.value(0).toLongLong() : kEnd;
        linkId = links.next() ? links.value(0).toLongLong() : kEnd;
    }
    // Records taken from the end together with their chain rows leave no gap for the loop to meet;
    // only the head still names them. With the head at 57 and the last verified pair at 55, record
    // 57 is reported. The second condition leaves out a chain that has no record yet.
    if (head->lastId > prevId && head->lastId >= head->startId)
        return finish(
            LogCheck::Finding::Deleted, head->lastId, {},
            kChanged + QStringLiteral("最后的记录已被删除：日志原到 ID %1 为止，%2。")
                           .arg(head->lastId)
                           .arg(prevId
                                    ? QStringLiteral("现只到%1").arg(recordName(prevId, prevWhen))
                                    : QStringLiteral("现在校验起点后已没有记录")));
    // What remains is a head that must match the last pair in id and hash. Without any pair it
    // must be as prepareChain left it: start_id minus 1 and an empty hash.
    if (head->lastId != (prevId ? prevId : head->startId - 1) || head->hash != prev)
        return finish(LogCheck::Finding::Damaged, 0, {}, headGone);

    // newest stays empty for a chain without records, so no mark with id 0 is handed on.
    if (prevId)
        out.newest = {prevId, prev};
    QString message = QStringLiteral("日志完整：共 %1 条记录未被改动。").arg(out.checked);
    if (out.uncovered > 0)
        message += QStringLiteral("\n日志从 ID %1 以后的记录起校验：此前的 %2 条记录写于启用校验"
                                  "之前，无法校验。")
                       .arg(head->startId - 1)
                       .arg(out.uncovered);
    return finish(LogCheck::Finding::Intact, 0, {}, message);
}

} // namespace

// Loads the whole log into memory, newest first. Fields are taken by position from "select *", so
// the result depends on the column order of rz.
std::vector<LogRecord> readAll(Connection& connection) {
    std::vector<LogRecord> out;
    RecordSet rs = connection.query(QStringLiteral("select  *  from rz order by id desc"));
    while (rs.next())
        out.push_back({rs.text(0), rs.text(1), rs.text(2), rs.text(3)});
    return out;
}

// max(id) over an empty table still returns one row holding NULL, which reads as 0.
qint64 lastId(Connection& connection) {
    RecordSet rs = connection.query(QStringLiteral("select max(id) from rz"));
    return rs.next() ? rs.value(0).toLongLong() : 0;
}

} // namespace velmora::OperationLog
