/*
 * Drives the operation log of a ledger database and checks what stands in its tables afterwards:
 * the records in rz, one chain row per record in rz_chain, and the chain's head in rz_chain_head.
 * Tests about changes made by hand first write records through the program's own calls, then alter
 * the file with raw SQL, and then compare the finding, record id and message that the check
 * returns. Some rows also hash the chain anew, which only a mark taken before the change can
 * reveal. The expected ids count from 1 in order of writing, so adding or moving a write in the
 * shared set-up shifts the expected values of the data tables.
 */
#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "core/db/Schema.h"
#include "core/entry/IndicatorSave.h"
#include "core/legacy/Migration.h"
#include "core/settings/AppState.h"
#include "core/settings/Settings.h"
#include "core/ledger/LogWatch.h"
#include "support/LegacyFixtures.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;

using Finding = OperationLog::LogCheck::Finding;

namespace {

// A fixed time keeps the stored texts the same in each run. The rows that edit or insert a record
// by hand use times chosen around it, such as 09:31:00 on the same day.
const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 30, 0));

// An indicator of unit `unit` saved through the entry's save, with its log record.
void saveIndicator(Connection& c, EntryMode mode, const QString& unit, qint64 id = 0) {
    // An id of 0 leaves recordId unset, as for a new indicator; Modify and Delete pass the id of
    // the indicator they act on, which is not the id of the log record they produce.
    IndicatorRequest r;
    r.mode = mode;
    r.fields[LedgerGrid::Unit] = unit;
    r.fields[LedgerGrid::Project] = QStringLiteral("学前教育资助");
    r.fields[LedgerGrid::Source] = QStringLiteral("本级安排");
    r.fields[LedgerGrid::Subject] = QStringLiteral("学前教育");
    r.fields.amounts[0] = Money::fromWhole(100);
    r.shownAmounts[0] = QStringLiteral("100.00");
    r.entryDate = kNow.date();
    if (id)
        r.recordId = id;
    // When QVERIFY fails it returns from this helper alone: the test is marked as failed, but the
    // caller goes on with its next statement.
    QVERIFY(IndicatorSave::save(c, r, QStringLiteral("张会计"), kNow).done());
}

// Rows of the log and its chain, as texts.
QStringList logState(Connection& c) {
    QStringList out;
    // Records and chain rows are sorted by id so that two snapshots of an unchanged log compare
    // equal line by line.
    for (const char* sql : {"select * from rz order by id", "select * from rz_chain order by id",
                            "select * from rz_chain_head"}) {
        RecordSet rs = c.query(sql);
        while (rs.next()) {
            QStringList cells;
            for (int k = 0; k < rs.columnCount(); ++k)
                cells << rs.text(k);
            out << cells.join('|');
        }
    }
    return out;
}

} // namespace

// Test cases for the log, each run on a ledger opened for it. The helpers above the slots set up
// known content; a slot whose name ends in _data supplies the rows for the slot of the same name
// without that ending.
class OperationLogTest : public test::LedgerTestCase {
    Q_OBJECT

    void closeLedgerConnection() { m_db.reset(); }

    // Five records through the entry's saves and one plain write.
    void writeFiveRecords() {
        // The log records get ids 1 to 5 in this order. The 2 passed to Modify and Delete is the
        // second indicator, so log records 3 and 5 both concern it. Record 4 is the plain write
        // and is stamped five seconds later than the others, so record 5 has a higher id but an
        // earlier time.
        saveIndicator(*m_db, EntryMode::New, "县教育局");
        saveIndicator(*m_db, EntryMode::New, "县文化局");
        saveIndicator(*m_db, EntryMode::Modify, "县卫生局", 2);
        OperationLog::write(*m_db, "admin", "Excel导入：a.xls|Sheet1|0条", kNow.addSecs(5));
        saveIndicator(*m_db, EntryMode::Delete, "县卫生局", 2);
    }

    // Reads the mark straight from the table, so the expected value does not come from the code
    // under test. An id without a chain row gives an empty mark.
    OperationLog::ChainMark chainRow(qint64 id) {
        RecordSet rs = m_db->query("select hash from rz_chain where id = ?", {id});
        return rs.next() ? OperationLog::ChainMark{id, rs.text(0)} : OperationLog::ChainMark{};
    }

private slots:
    // Qt Test calls init and cleanup around each data row too, not just around each test function,
    // so changes made by one row do not reach the next.
    void init() { QVERIFY(openLedger()); }
    void cleanup() { closeLedger(); }

    void writesTheWholeRecord() {
        QString text = QStringLiteral("下达指标：");
        // The start has 5 characters and each round adds 20, so the loop ends after 30 rounds at
        // 605 characters. A column or a write that cut long texts would show in the comparison
        // below.
        while (text.size() < 600)
            text += QStringLiteral("单位名称项目名称，金额1,234.56；");
        const QDateTime when(QDate(2010, 3, 5), QTime(9, 7, 5));
        OperationLog::write(*m_db, "张三", text, when);

        RecordSet rs = m_db->query("select * from rz");
        QVERIFY(rs.next());
        // The user name is stored with a space after it, and readAll hands it back in that form.
        // Statements elsewhere in these tests that imitate a user therefore write 'admin ' with
        // the space.
        QCOMPARE(rs.text(1), QStringLiteral("张三 "));
        QCOMPARE(rs.text(2), text);
        QVERIFY(rs.text(2).size() >= 600);
        QCOMPARE(rs.text(3), QStringLiteral("2010-03-05 09:07:05"));
        // The time is kept as text down to the second. It compares equal here because the time
        // written has no milliseconds.
        QCOMPARE(rs.dateTime(3), when);

        const std::vector<LogRecord> all = OperationLog::readAll(*m_db);
        QCOMPARE(all.size(), size_t(1));
        QCOMPARE(all[0].id, rs.text(0));
        QCOMPARE(all[0].username, QStringLiteral("张三 "));
        QCOMPARE(all[0].text, text);
        QCOMPARE(all[0].when, QStringLiteral("2010-03-05 09:07:05"));
    }

    void readAllIsNewestFirst() {
        // The three records are stamped 08:01:00, 08:00:00 and 08:00:30. Sorting by time would put
        // the first one on top; sorting by id gives third, second, first, as expected below.
        const QDateTime t0(QDate(2024, 1, 1), QTime(8, 0));
        // written out of time order: the order is that of writing
        OperationLog::write(*m_db, "甲", "第一", t0.addSecs(60));
        OperationLog::write(*m_db, "乙", "第二", t0);
        OperationLog::write(*m_db, "丙", "第三", t0.addSecs(30));
        const std::vector<LogRecord> all = OperationLog::readAll(*m_db);
        QCOMPARE(all.size(), size_t(3));
        QCOMPARE(all[0].text, QStringLiteral("第三"));
        QCOMPARE(all[1].text, QStringLiteral("第二"));
        QCOMPARE(all[2].text, QStringLiteral("第一"));
        // Ids arrive as texts and are compared as numbers, since as texts "10" would sort before
        // "9".
        QVERIFY(all[0].id.toLongLong() > all[1].id.toLongLong());
        QVERIFY(all[1].id.toLongLong() > all[2].id.toLongLong());
    }

    void joinsTheCallersTransaction() {
        {
            // This block ends without a commit, so the transaction is rolled back when it goes out
            // of scope. A write that committed by itself would leave its record behind and fail
            // the check that follows.
            Transaction t(*m_db);
            addIndicator(*m_db, {{"a", "甲"}});
            OperationLog::write(*m_db, "张三", "录入", QDateTime::currentDateTime());
        }
        QVERIFY(OperationLog::readAll(*m_db).empty());
        {
            Transaction t(*m_db);
            OperationLog::write(*m_db, "张三", "录入", QDateTime::currentDateTime());
            t.commit();
        }
        QCOMPARE(OperationLog::readAll(*m_db).size(), size_t(1));
    }

    // Five records through the entry's saves and a write outside any
    // transaction, then one change by hand in SQLite.
    void findsTheFirstChangeByHand_data() {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<int>("finding");
        QTest::addColumn<qint64>("id");
        // The values must have exactly the types of the columns declared above, as QFETCH asks for
        // the same type again; hence the finding travels as an int.
        const auto row = [](const char* name, QStringList sql, Finding f, qint64 id) {
            QTest::newRow(name) << sql << int(f) << id;
        };
        row("untouched", {}, Finding::Intact, 0);
        row("text edited", {"update rz set bz = bz || '0' where id = 3"}, Finding::Changed, 3);
        // Record 2 was written by another user. The new name has the trailing space of a stored
        // one, so its form gives nothing away and only the hash can tell.
        row("user edited", {"update rz set username = 'admin ' where id = 2"}, Finding::Changed, 2);
        row("time edited", {"update rz set day1 = '2026-12-13 09:30:00' where id = 4"},
            Finding::Changed, 4);
        row("two edited, first named", {"update rz set bz = 'x' where id in (2, 4)"},
            Finding::Changed, 2);
        // The chain row of record 3 stays behind, so the check can name the missing record itself.
        row("record deleted", {"delete from rz where id = 3"}, Finding::Deleted, 3);
        row("first record deleted", {"delete from rz where id = 1"}, Finding::Deleted, 1);
        // with its chain row the gap shows at the record after it
        row("record and chain row deleted",
            {"delete from rz where id = 3", "delete from rz_chain where id = 3"}, Finding::Deleted,
            4);
        // No later record exists to show this gap. The statements leave the chain's head alone,
        // and it is what still tells of record 5.
        row("newest deleted with its chain row",
            {"delete from rz where id = 5", "delete from rz_chain where id = 5"}, Finding::Deleted,
            5);
        // SQLite assigns the next id, 6, and the record has no chain row.
        row("record inserted",
            {"insert into rz (username, bz, day1) values ('张会计 ', '录入', "
             "'2026-12-14 09:31:00')"},
            Finding::Inserted, 6);
        // The new record closes the gap in the ids but has no chain row, so the finding is
        // Inserted at 3 instead of Deleted at 4.
        row("record inserted into a gap",
            {"delete from rz where id = 3", "delete from rz_chain where id = 3",
             "insert into rz (id, username, bz, day1) values (3, '张会计 ', '录入', "
             "'2026-12-14 09:31:00')"},
            Finding::Inserted, 3);
        row("chain hash edited", {"update rz_chain set hash = prev where id = 2"}, Finding::Changed,
            2);
        row("chain link edited", {"update rz_chain set prev = '' where id = 4"}, Finding::Changed,
            4);
        // Without a head there is no single record to blame, so the id is 0 and the test does not
        // look for one in the message.
        row("chain head removed", {"delete from rz_chain_head"}, Finding::Damaged, 0);
    }
    void findsTheFirstChangeByHand() {
        QFETCH(QStringList, statements);
        QFETCH(int, finding);
        QFETCH(qint64, id);
        writeFiveRecords();
        // Pins the ids that the data rows rely on. If the set-up wrote another number of records,
        // this would fail before a puzzling mismatch further down.
        QCOMPARE(OperationLog::lastId(*m_db), qint64(5));
        // The statements go to the file by its path instead of through OperationLog, so the chain
        // is not kept up with them. An empty text back means that they ran without error.
        QCOMPARE(execRaw(m_db->path(), statements), QString());

        const OperationLog::LogCheck check = OperationLog::check(*m_db);
        QCOMPARE(int(check.finding), finding);
        QCOMPARE(check.id, id);
        if (finding == int(Finding::Intact)) {
            QCOMPARE(check.checked, qint64(5));
            QCOMPARE(check.message, QStringLiteral("日志完整：共 5 条记录未被改动。"));
            return;
        }
        QVERIFY2(check.message.startsWith(QStringLiteral("日志已被改动：")),
                 qPrintable(check.message));
        // The space after the number keeps ID 4 from matching a message about ID 40.
        if (id)
            QVERIFY2(check.message.contains(QStringLiteral("ID %1 ").arg(id)),
                     qPrintable(check.message));
        // A deleted record has no row left to take a time from, so only these two findings must
        // state one. The test for an empty text is needed because contains() is true for an empty
        // argument.
        if (finding == int(Finding::Changed) || finding == int(Finding::Inserted))
            QVERIFY(check.message.contains(check.when) && !check.when.isEmpty());
    }

    // The log rewritten by someone who then hashes the whole chain again from
    // its start: the chain holds together in itself, so only the record seen
    // earlier (`seenId` with its hash then) tells.
    void findsARewriteByTheRecordSeen_data() {
        QTest::addColumn<qint64>("seenId");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<bool>("rehash");
        QTest::addColumn<int>("plain");   // what the check alone finds
        QTest::addColumn<int>("finding"); // and with the record seen
        QTest::addColumn<qint64>("id");
        const auto row = [](const char* name, qint64 seen, QStringList sql, bool rehash,
                            Finding plain, Finding f, qint64 id) {
            QTest::newRow(name) << seen << sql << rehash << int(plain) << int(f) << id;
        };
        row("untouched", 5, {}, false, Finding::Intact, Finding::Intact, 0);
        row("untouched, seen earlier", 3, {}, false, Finding::Intact, Finding::Intact, 0);
        // Hashing the same content again gives the same hashes, so the mark for record 5 still
        // fits.
        row("hashed again unchanged", 5, {}, true, Finding::Intact, Finding::Intact, 0);
        // A record's hash depends on those before it, so an edit of record 2 also changes the hash
        // of record 5. The check can name only the record seen, 5, and not the place of the edit.
        row("record before the one seen rewritten", 5, {"update rz set bz = 'x' where id = 2"},
            true, Finding::Intact, Finding::Rewritten, 5);
        row("the record seen rewritten", 3, {"update rz set username = 'admin ' where id = 3"},
            true, Finding::Intact, Finding::Rewritten, 3);
        row("record deleted before the one seen", 5, {"delete from rz where id = 2"}, true,
            Finding::Intact, Finding::Rewritten, 5);
        // Records 4 and 5 are gone and the new chain ends at 3. The mark for 5 finds no partner,
        // which counts as a rewrite as well.
        row("last records deleted", 5, {"delete from rz where id >= 4"}, true, Finding::Intact,
            Finding::Rewritten, 5);
        row("every record deleted", 5, {"delete from rz"}, true, Finding::Intact,
            Finding::Rewritten, 5);
        // not hashed again: the chain itself names the first change
        row("rewritten, not hashed again", 5, {"update rz set bz = 'x' where id = 2"}, false,
            Finding::Changed, Finding::Changed, 2);
    }
    void findsARewriteByTheRecordSeen() {
        QFETCH(qint64, seenId);
        QFETCH(QStringList, statements);
        QFETCH(bool, rehash);
        QFETCH(int, plain);
        QFETCH(int, finding);
        QFETCH(qint64, id);
        writeFiveRecords();
        // The mark must be taken before the statements run; read afterwards, it would carry the
        // new hash and match the rewritten chain.
        const OperationLog::ChainMark seen = chainRow(seenId);
        QVERIFY(!seen.empty());
        // The newest mark returned by a check is the one a caller can remember for a later check.
        QCOMPARE(OperationLog::check(*m_db).newest.text(), chainRow(5).text());
        QCOMPARE(execRaw(m_db->path(), statements), QString());
        if (rehash)
            rehashLog(*m_db);

        // The same altered log is checked twice, first without and then with the mark, so a
        // difference between the two findings comes from the mark alone.
        QCOMPARE(int(OperationLog::check(*m_db).finding), plain);
        const OperationLog::LogCheck check = OperationLog::check(*m_db, seen);
        QCOMPARE(int(check.finding), finding);
        QCOMPARE(check.id, id);
        if (finding == int(Finding::Intact))
            return;
        QVERIFY2(check.message.startsWith(QStringLiteral("日志已被改动：")),
                 qPrintable(check.message));
        QVERIFY2(check.message.contains(QStringLiteral("ID %1 ").arg(id)),
                 qPrintable(check.message));
    }

    // This computer's record of the log (config.ini of the data directory):
    // it moves on with an intact check and at a ledger's opening, never back
    // and never from a record that no longer stands.
    void theRecordSeenMovesOnlyForward() {
        const QString dir = m_dir->path();
        // Points the settings at the directory that is passed to LogWatch, so that both use the
        // same stored marks. The lambda reads the mark anew at each call.
        AppState state;
        state.programDirectory = dir;
        const auto seen = [&] { return Settings::seenLogRecord(state, m_db->ledgerIdentity()); };
        LogWatch::noteOpened(dir, *m_db); // an empty chain: nothing to remember
        QCOMPARE(seen(), QString());
        writeFiveRecords();
        LogWatch::noteOpened(dir, *m_db);
        QCOMPARE(seen(), chainRow(5).text());
        OperationLog::write(*m_db, "admin", "第六", kNow);
        QCOMPARE(LogWatch::check(dir, *m_db).finding, Finding::Intact);
        QCOMPARE(seen(), chainRow(6).text());

        // a rewrite: the opening keeps the old record, the check finds it
        QCOMPARE(execRaw(m_db->path(), {"update rz set bz = 'x' where id = 1"}), QString());
        rehashLog(*m_db);
        // The newest record is now 7, above the remembered 6. Comparing ids alone would let the
        // mark move on; it has to stay because record 6 no longer has the remembered hash.
        OperationLog::write(*m_db, "admin", "第七", kNow);
        const QString before = seen();
        LogWatch::noteOpened(dir, *m_db);
        QCOMPARE(seen(), before);
        QCOMPARE(LogWatch::check(dir, *m_db).finding, Finding::Rewritten);
        // The id is that of the record seen, 6, although the edit was made to record 1.
        QCOMPARE(LogWatch::check(dir, *m_db).id, qint64(6));
        QCOMPARE(seen(), before);

        // another ledger has its own record; a record newer than the chain's
        // head is not moved back
        auto other = makeLedger(dir, "other");
        OperationLog::write(*other, "admin", "第一", kNow);
        LogWatch::noteOpened(dir, *other);
        // A mark is stored as the id, a colon and the hash, under the identity of its ledger. Both
        // ledgers share this directory, so the first one's mark must be unchanged afterwards.
        QCOMPARE(Settings::seenLogRecord(state, other->ledgerIdentity()),
                 QStringLiteral("1:") + OperationLog::chainHead(*other).hash);
        QCOMPARE(seen(), before);
        // This chain ends at record 1, so a mark for record 9 is ahead of it. Opening the ledger
        // keeps the mark, and the check reports that the log no longer reaches it.
        QVERIFY(Settings::setSeenLogRecord(state, other->ledgerIdentity(), "9:abc"));
        LogWatch::noteOpened(dir, *other);
        QCOMPARE(Settings::seenLogRecord(state, other->ledgerIdentity()), QString("9:abc"));
        QCOMPARE(LogWatch::check(dir, *other).finding, Finding::Rewritten);
    }

    // A failing change takes its log record and chain row with it.
    void chainRowGoesWithItsChange_data() {
        // RAISE(ABORT) undoes only the statement that fired the trigger and leaves earlier ones of
        // the transaction in place. Rows written before the refusal vanish only if the save or
        // write rolls back as a whole.
        QTest::addColumn<QString>("trigger");
        QTest::newRow("chain row refused")
            << "CREATE TRIGGER refuse BEFORE INSERT ON rz_chain BEGIN SELECT RAISE(ABORT, 'disk "
               "full'); END";
        // Here the refusal comes at the head's update instead of the chain row's insert, so a
        // failure at either table is covered.
        QTest::newRow("head refused")
            << "CREATE TRIGGER refuse BEFORE UPDATE OF hash ON rz_chain_head BEGIN SELECT "
               "RAISE(ABORT, 'disk full'); END";
    }
    void chainRowGoesWithItsChange() {
        QFETCH(QString, trigger);
        // One good save before the trigger gives the snapshot some content; otherwise the
        // comparison could pass on empty tables.
        saveIndicator(*m_db, EntryMode::New, "县教育局");
        const QStringList before = logState(*m_db);
        const int indicators = rowCount(*m_db, "data");
        m_db->exec(trigger);
        IndicatorRequest r;
        r.fields[LedgerGrid::Unit] = "县文化局";
        // Only a thrown DbError passes. A save that returned a result other than done would fail
        // here.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 IndicatorSave::save(*m_db, r, QStringLiteral("张会计"), kNow));
        QVERIFY_THROWS_EXCEPTION(DbError, OperationLog::write(*m_db, "admin", "x", kNow));
        QCOMPARE(logState(*m_db), before);
        QCOMPARE(rowCount(*m_db, "data"), indicators);
        m_db->exec("DROP TRIGGER refuse");
        // With the trigger gone the chain continues from the first save. A count of 2 shows that
        // the two refused attempts left neither a record nor a gap.
        saveIndicator(*m_db, EntryMode::New, "县文化局");
        QCOMPARE(OperationLog::check(*m_db).finding, Finding::Intact);
        QCOMPARE(OperationLog::check(*m_db).checked, qint64(2));
    }

    // A file with records from before the chain: it starts at the next record
    // and the check says so; a file only read keeps its shape.
    void olderLedgerStartsItsChainAtItsNextRecord_data() {
        QTest::addColumn<bool>("migrated");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("migrated") << true << false;
        QTest::newRow("written before the chain") << false << false;
        QTest::newRow("written before the chain, read only") << false << true;
    }
    void olderLedgerStartsItsChainAtItsNextRecord() {
        QFETCH(bool, migrated);
        QFETCH(bool, readOnly);
        QString path = m_db->path();
        if (migrated) {
            // The expectations further down are shared with the other branch, so this fixture must
            // bring exactly three log records with it.
            const legacy::FileOutcome out = legacy::migrateFile(
                legacyFixtureDir() + QStringLiteral("/2010年指标.mdb"), m_dir->path());
            QCOMPARE(out.status, legacy::FileOutcome::Migrated);
            path = out.target;
        } else {
            for (int k = 0; k < 3; ++k)
                OperationLog::write(*m_db, "admin", QStringLiteral("录入%1").arg(k), kNow);
            QStringList drop;
            // Removing the chain tables leaves records 1 to 3 as a file from before the chain
            // would hold them.
            for (const QString& table : schema::chainTableNames())
                drop << QStringLiteral("DROP TABLE %1").arg(table);
            QCOMPARE(execRaw(path, drop), QString());
        }
        closeLedgerConnection();
        // The setting is made by path and must be in place before the file is opened. It is taken
        // back right after, so that it does not stay on for this path.
        Connection::setReadOnly(path, readOnly);
        auto db = Connection::open(path, "older");
        Connection::setReadOnly(path, false);
        if (readOnly) {
            const OperationLog::LogCheck check = OperationLog::check(*db);
            QCOMPARE(check.finding, Finding::NotStarted);
            QCOMPARE(check.uncovered, qint64(3));
            // In LIKE the underscore stands for any one character, so the pattern needs at least
            // one more after "rz" and skips the log table itself. A count of 0 shows that opening
            // and checking created no chain tables.
            RecordSet rs = db->query("select count(*) from sqlite_master where name like 'rz_%'");
            QVERIFY(rs.next());
            QCOMPARE(rs.value(0).toInt(), 0);
            return;
        }
        saveIndicator(*db, EntryMode::New, "县教育局");
        saveIndicator(*db, EntryMode::New, "县文化局");
        const OperationLog::LogCheck check = OperationLog::check(*db);
        QCOMPARE(check.finding, Finding::Intact);
        QCOMPARE(check.checked, qint64(2));
        // The two saves become records 4 and 5. The chain starts at 4, covers 2 records and leaves
        // 3 before it, and the message names ID 3 as the last one outside.
        QCOMPARE(check.startId, qint64(4));
        QCOMPARE(check.uncovered, qint64(3));
        QCOMPARE(check.message, QStringLiteral("日志完整：共 2 条记录未被改动。\n日志从 ID 3 以后的"
                                               "记录起校验：此前的 3 条记录写于启用校验之前，"
                                               "无法校验。"));
        // the records before the chain are outside it: a change there is not seen
        QCOMPARE(execRaw(path, {"update rz set bz = 'x' where id = 2"}), QString());
        QCOMPARE(OperationLog::check(*db).finding, Finding::Intact);
        QCOMPARE(execRaw(path, {"update rz set bz = 'x' where id = 5"}), QString());
        // The edit of record 2 is still in the file, yet the check passes over it and names 5, the
        // first changed record inside the chain.
        QCOMPARE(OperationLog::check(*db).id, qint64(5));
    }
};

// Runs the tests without a GUI application, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(OperationLogTest)
#include "test_operation_log.moc"
