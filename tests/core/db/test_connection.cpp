/*
 * Tests the connection layer on real SQLite files in a temporary folder: values read as text,
 * writes by id, transactions, several connections on one file, and the refusal of damaged or
 * foreign files. The init slot opens an empty ledger for each test, reached through m_db and
 * m_dir, and cleanup closes it again. Tests that need the raw bytes of a filled database get them
 * from writtenLedger, which has closed its connection by the time it returns. Refusals are
 * expected as a DbError, and the tests on damaged files also look for the file's name in its
 * message.
 */
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/DbError.h"
#include "core/db/Schema.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// The ways badFilesAreRefusedAndLeftAlone prepares its one path. The three truncated kinds share a
// switch case and differ in the length kept and in whether an empty log is put beside the file;
// MissingPath creates nothing at all.
enum class BadFile {
    Empty,
    TruncatedMidPage,
    TruncatedHalfPages,
    TruncatedWithLogBeside,
    PlainText,
    ForeignSqlite,
    MissingColumn,
    NewerVersion,
    MissingPath,
    Directory
};

// A ledger that has been written through the data layer (write-ahead log,
// several pages) and closed again.
QString writtenLedger(const QString& dir, const QString& name) {
    auto c = makeLedger(dir, name);
    // Declared after the connection, so it is destroyed first and never outlives the connection it
    // refers to.
    Transaction t(*c);
    // Column a takes 120 characters of three UTF-8 bytes, 360 bytes a row, so 200 rows need at
    // least 72000 bytes, more than 17 pages of 4096. The tests that cut or damage a file rely on
    // this size.
    for (int i = 0; i < 200; ++i)
        addIndicator(*c, {{"a", QString(120, u'单')}, {"b", QString::number(i)}, {"1", i * 1.5}});
    t.commit();
    // The connection closes as the function returns, so callers can read or overwrite the file
    // without a connection of this helper still on it.
    return c->path();
}

} // namespace

// Lets the enum travel in a QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(BadFile)

class ConnectionTest : public test::LedgerTestCase {
    Q_OBJECT

private slots:
    // Runs again for every data row, so rows of one table never see each other's records. If it
    // fails, Qt Test skips the test function, which may therefore use m_db unchecked.
    void init() { QVERIFY(openLedger()); }
    void cleanup() { closeLedger(); }

    // NULL reads as an empty string whatever the column. Numbers read in plain decimal form,
    // without exponent, trailing zeros or the sign of a negative zero; text comes back unchanged.
    void readsStoredValuesAsText_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("NULL amount") << "1" << QVariant() << "";
        QTest::newRow("NULL text") << "a" << QVariant() << "";
        QTest::newRow("NULL date") << "day1" << QVariant() << "";
        QTest::newRow("fraction") << "1" << QVariant(7654321.5) << "7654321.5";
        QTest::newRow("negative one") << "8" << QVariant(-1.0) << "-1";
        QTest::newRow("whole") << "2" << QVariant(300.0) << "300";
        QTest::newRow("whole given as integer") << "9" << QVariant(300) << "300";
        QTest::newRow("tenth") << "3" << QVariant(0.1) << "0.1";
        // QString::number with its default format would give 1e+16 here and 1e-05 for the next
        // row.
        QTest::newRow("large, no exponent") << "4" << QVariant(1e16) << "10000000000000000";
        QTest::newRow("small, no exponent") << "5" << QVariant(0.00001) << "0.00001";
        // As numbers -0.0 and 0 are equal, so only a comparison of the text can show a stray sign.
        QTest::newRow("negative zero") << "6" << QVariant(-0.0) << "0";
        QTest::newRow("text") << "b" << QVariant("上级追加") << "上级追加";
        // Taken as a number this would come back as 7, without its leading zeros.
        QTest::newRow("digits in a text column") << "c" << QVariant("007") << "007";
        QTest::newRow("number in a text column") << "k" << QVariant(12.5) << "12.5";
        QTest::newRow("spaces kept") << "a" << QVariant(" 甲 ") << " 甲 ";
        QTest::newRow("date text")
            << "day1" << QVariant("2010-03-05 10:30:00") << "2010-03-05 10:30:00";
    }
    void readsStoredValuesAsText() {
        QFETCH(QString, column);
        QFETCH(QVariant, stored);
        QFETCH(QString, text);
        // The marker is selected as column 0, so a shift in the column positions would show.
        const qint64 id = addIndicator(*m_db, {{column, stored}, {"z", "marker"}});
        // A bare 1 in SQL is the number one, not the column of that name, and the query would
        // return 1 whatever was stored. The brackets make it a column name; the lookup by name
        // below goes without them.
        const QString sqlName = column[0].isDigit() ? "[" + column + "]" : column;
        RecordSet rs =
            m_db->query(QStringLiteral("select z, %1 from data where ID = ?").arg(sqlName), {id});
        QVERIFY(rs.next());
        QCOMPARE(rs.columnCount(), 2);
        QCOMPARE(rs.text(1), text);
        QCOMPARE(rs.text(column), text);
        QCOMPARE(rs.text(0), QStringLiteral("marker"));
        QVERIFY(!rs.next());
    }

    void readsIdsAndWholeRows() {
        const qint64 first = addIndicator(*m_db, {{"a", "甲"}});
        const qint64 second = addIndicator(*m_db, {{"a", "乙"}});
        QVERIFY(second > first);
        RecordSet rs = m_db->query("select * from data order by ID");
        QVERIFY(rs.next());
        // ID comes first, then 41 more columns. A column added to the table changes this count.
        QCOMPARE(rs.columnCount(), 42);
        QCOMPARE(rs.text("ID"), QString::number(first));
        QCOMPARE(rs.text(0), QString::number(first));
        QCOMPARE(rs.text(1), QStringLiteral("甲"));
        QCOMPARE(rs.text("day6"), QString());
        QVERIFY(rs.next());
        QCOMPARE(rs.text("a"), QStringLiteral("乙"));
        QVERIFY(!rs.next());
    }

    // A date without a time reads as midnight, and NULL gives an invalid QDateTime rather than an
    // error. Access by index and by name must agree.
    void readsStoredDateTimes() {
        addIndicator(*m_db, {{"day1", "2010-03-05 10:30:00"}, {"day2", "2010-03-05"}});
        RecordSet rs = m_db->query("select day1, day2, day3 from data");
        QVERIFY(rs.next());
        const QDateTime expected(QDate(2010, 3, 5), QTime(10, 30, 0));
        QCOMPARE(rs.dateTime(0), expected);
        QCOMPARE(rs.dateTime("day1"), expected);
        QCOMPARE(rs.dateTime("day2"), QDateTime(QDate(2010, 3, 5), QTime(0, 0)));
        QVERIFY(!rs.dateTime("day3").isValid());
    }

    void parametersAreBound() {
        // Pasted into the SQL text, the quote would end the literal early. The single match shows
        // that both the insert and the query pass it as a plain value.
        const QString awkward = QStringLiteral("O'Brien; drop table data; --");
        addIndicator(*m_db, {{"a", awkward}});
        RecordSet rs = m_db->query("select count(*) from data where a = ?", {awkward});
        QVERIFY(rs.next());
        QCOMPARE(rs.value(0).toInt(), 1);
    }

    void writesRowsById() {
        const qint64 id = addIndicator(*m_db, {{"a", "甲"}, {"1", 10.0}});
        const qint64 other = addIndicator(*m_db, {{"a", "乙"}, {"1", 20.0}});
        QVERIFY(m_db->updateById("data", id, {{"a", "丙"}, {"1", 15.5}, {"9", 2}}));
        // An id that no row has is not an error: the call returns false. The same holds for the
        // second delete of one id below.
        QVERIFY(!m_db->updateById("data", other + 100, {{"a", "丁"}}));
        {
            // The block ends this record set before the row it reads is deleted.
            RecordSet rs = m_db->query("select a, [1], [9] from data where ID = ?", {id});
            QVERIFY(rs.next());
            QCOMPARE(rs.text(0), QStringLiteral("丙"));
            QCOMPARE(rs.text(1), QStringLiteral("15.5"));
            QCOMPARE(rs.text(2), QStringLiteral("2"));
        }
        QVERIFY(m_db->deleteById("data", id));
        QVERIFY(!m_db->deleteById("data", id));
        // The second row must have kept its id and text, which shows that the update and the
        // delete were limited to one id.
        RecordSet rest = m_db->query("select ID, a from data");
        QVERIFY(rest.next());
        QCOMPARE(rest.value(0).toLongLong(), other);
        QCOMPARE(rest.text(1), QStringLiteral("乙"));
        QVERIFY(!rest.next());
    }

    void failedStepRollsBackTheWholeTransaction() {
        const qint64 kept = addIndicator(*m_db, {{"a", "原值"}, {"1", 1.0}});
        try {
            // The transaction lives inside the try block, so the exception destroys it, and
            // thereby rolls it back, before the checks after the catch run. By then one insert and
            // one update have succeeded, so there are two kinds of change to undo.
            Transaction t(*m_db);
            addIndicator(*m_db, {{"a", "新行"}});
            QVERIFY(m_db->updateById("data", kept, {{"a", "改过"}, {"1", 2.0}}));
            m_db->insert("data1", {{"y", QString(21, u'码')}}); // refused by its width
            t.commit();
            QFAIL("the over-long insert was accepted");
        } catch (const DbError&) {
        }
        QCOMPARE(rowCount(*m_db, "data"), 1);
        QCOMPARE(rowCount(*m_db, "data1"), 0);
        {
            RecordSet rs = m_db->query("select a, [1] from data");
            QVERIFY(rs.next());
            QCOMPARE(rs.text(0), QStringLiteral("原值"));
            QCOMPARE(rs.text(1), QStringLiteral("1"));
        }
        // the connection is out of the transaction and takes a new one
        Transaction again(*m_db);
        addIndicator(*m_db, {{"a", "之后"}});
        again.commit();
        QCOMPARE(rowCount(*m_db, "data"), 2);
    }

    // Leaving the block without a commit is enough to roll back, with no exception involved, and
    // it covers rows in two tables.
    void transactionWithoutCommitLeavesNothing() {
        {
            Transaction t(*m_db);
            addIndicator(*m_db, {{"a", "甲"}});
            m_db->insert("rz", {{"username", "u "}, {"bz", "日志"}});
        }
        QCOMPARE(rowCount(*m_db, "data"), 0);
        QCOMPARE(rowCount(*m_db, "rz"), 0);
    }

    void committedWritesAreSeenByOtherConnections() {
        {
            Transaction t(*m_db);
            addIndicator(*m_db, {{"a", "甲"}});
            m_db->insert("data1", {{"d", QString(1000, u'内')}});
            t.commit();
        }
        // The first connection stays open, so the commit must be visible even if it still stands
        // only in the write-ahead log.
        auto other = Connection::open(m_db->path(), "other");
        QCOMPARE(rowCount(*other, "data"), 1);
        RecordSet rs = other->query("select d from data1");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0).size(), 1000);
    }

    // Qt keeps connections in one registry by name, and adding a name twice replaces the earlier
    // entry. Two opens with the same label must therefore get different names, and closing one
    // must remove its own entry and leave the other working.
    void eachConnectionHasItsOwnName() {
        auto a = Connection::open(m_db->path(), "window");
        auto b = Connection::open(m_db->path(), "window");
        QVERIFY(a->name() != b->name());
        const QString name = a->name();
        a.reset();
        QVERIFY(!QSqlDatabase::contains(name));
        QCOMPARE(rowCount(*b, "data"), 0);
        QVERIFY(b->handle() != nullptr);
    }

    void writtenFilePassesTheChecks() {
        const QString path = writtenLedger(m_dir->path(), "good");
        // Needs no assertion: a refusal is thrown, and an exception that leaves the slot fails the
        // test.
        checkDatabaseFile(path);
        auto c = Connection::open(path, "t");
        QCOMPARE(rowCount(*c, "data"), 200);
    }

    // Opening must not mistake a file that another connection is checkpointing
    // (page 1 already rewritten, later pages not yet) for a truncated one.
    void opensWhileAnotherConnectionWrites() {
        // Copied before the reset, because the connection that supplies the path is given up so
        // that only the writer and the reader use the file.
        const QString path = m_db->path();
        m_db.reset();
        BackgroundWriter writer(path);
        QString openError;
        int opens = 0;
        // enough rows for the writer to checkpoint its log several times over
        while (writer.rowsWritten() < 10000 && !writer.failed()) {
            try {
                // The result is dropped at once, so each pass is a complete open and close.
                Connection::open(path, "reader");
                ++opens;
            } catch (const DbError& e) {
                openError = e.message();
                break;
            }
        }
        // The writer's own error is compared first, since it could explain a failed open.
        QCOMPARE(writer.stop(), QString());
        QCOMPARE(openError, QString());
        // Without this the test would pass if the loop ended before a single open.
        QVERIFY(opens > 0);
    }

    void damagedPageInTheMiddleOfAListIsAnError() {
        // a ledger whose indicator rows span many table pages; one page in the
        // middle is damaged, as a failing disk would leave it
        const QString path = writtenLedger(m_dir->path(), "damaged");
        QByteArray bytes = fileBytes(path);
        const qsizetype pageSize = 4096;
        const QByteArray rowText = QString(8, u'单').toUtf8();
        QList<qsizetype> dataLeaves; // table leaf pages holding indicator rows
        // Starts at the second page because the first begins with the database header, not with
        // its page type. The condition leaves out an incomplete page at the end.
        for (qsizetype page = 1; (page + 1) * pageSize <= bytes.size(); ++page) {
            const QByteArray content = bytes.mid(page * pageSize, pageSize);
            if (content.at(0) == 0x0D && content.contains(rowText))
                dataLeaves << page;
        }
        QVERIFY2(dataLeaves.size() >= 3, "the rows should span several pages");
        // With three leaves the index is 3 / 2 = 1, the middle one, so good pages lie on both
        // sides. The new type byte belongs to no valid page.
        bytes[dataLeaves.at(dataLeaves.size() / 2) * pageSize] = char(0x7F);
        QVERIFY(writeFile(path, bytes));

        // Stands outside the try block: the open itself must succeed, and only the scan may meet
        // the damage.
        auto c = Connection::open(path, "t");
        int rows = 0;
        try {
            RecordSet r = c->query("select b from data");
            while (r.next())
                ++rows;
            // A scan that simply stopped would look like a complete but shorter list, so reaching
            // this line is the failure.
            QFAIL(qPrintable(QStringLiteral("the list ended after %1 of 200 rows").arg(rows)));
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains("damaged.db"), qPrintable(e.message()));
        }
        // Rows from the pages before the damage are delivered, then the error comes: more than
        // none, fewer than 200.
        QVERIFY(rows > 0);
        QVERIFY(rows < 200);
    }

    void badFilesAreRefusedAndLeftAlone_data() {
        QTest::addColumn<BadFile>("kind");
        QTest::newRow("empty file") << BadFile::Empty;
        QTest::newRow("cut in the middle of a page") << BadFile::TruncatedMidPage;
        QTest::newRow("half of the pages") << BadFile::TruncatedHalfPages;
        QTest::newRow("half of the pages, empty log beside") << BadFile::TruncatedWithLogBeside;
        QTest::newRow("plain text") << BadFile::PlainText;
        QTest::newRow("SQLite without our tables") << BadFile::ForeignSqlite;
        QTest::newRow("one column missing") << BadFile::MissingColumn;
        QTest::newRow("written by a newer version") << BadFile::NewerVersion;
        QTest::newRow("missing path") << BadFile::MissingPath;
        QTest::newRow("a directory") << BadFile::Directory;
    }
    void badFilesAreRefusedAndLeftAlone() {
        QFETCH(BadFile, kind);
        const QString path = m_dir->filePath("坏账本.db");
        switch (kind) {
        case BadFile::Empty:
            QVERIFY(writeFile(path, QByteArray()));
            break;
        case BadFile::TruncatedMidPage:
        case BadFile::TruncatedHalfPages:
        case BadFile::TruncatedWithLogBeside: {
            const QByteArray whole = fileBytes(writtenLedger(m_dir->path(), "whole"));
            // With eight pages or more, 3000 bytes end inside the first page and the half cut
            // keeps at least four.
            QVERIFY(whole.size() >= 8 * 4096);
            const qsizetype pageSize = 4096;
            // The half cut falls on a page boundary: 21 pages give 21 / 2 = 10, so 40960 bytes
            // stay and the size alone looks regular.
            const qsizetype cut =
                kind == BadFile::TruncatedMidPage ? 3000 : (whole.size() / pageSize / 2) * pageSize;
            QVERIFY(writeFile(path, whole.left(cut)));
            // An empty log holds no pages that could stand in for the missing ones, so the file
            // must still be refused.
            if (kind == BadFile::TruncatedWithLogBeside)
                QVERIFY(writeFile(path + "-wal", QByteArray()));
            break;
        }
        case BadFile::PlainText:
            QVERIFY(writeFile(path, QByteArray("单位名称,项目名称\n甲,乙\n").repeated(100)));
            break;
        case BadFile::ForeignSqlite:
            QCOMPARE(
                execRaw(path, {"create table other (x integer)", "insert into other values (1)"}),
                QString());
            break;
        case BadFile::MissingColumn:
            createDatabaseFile(path);
            QCOMPARE(execRaw(path, {"alter table rz drop column bz"}), QString());
            break;
        case BadFile::NewerVersion:
            createDatabaseFile(path);
            QCOMPARE(
                execRaw(path,
                        {QStringLiteral("PRAGMA user_version = %1").arg(schema::kVersion + 1)}),
                QString());
            break;
        case BadFile::MissingPath:
            break;
        case BadFile::Directory:
            QVERIFY(QDir(m_dir->path()).mkdir("坏账本.db"));
            break;
        }
        const QByteArray before = fileBytes(path);
        // SQLite's own side files may come and go; nothing else may appear
        auto entries = [this] {
            QStringList names = entryNames(m_dir->path());
            names.removeIf(
                [](const QString& n) { return n.endsWith("-wal") || n.endsWith("-shm"); });
            return names;
        };
        // Taken once the bad file is in place, so its own setup does not count as a change.
        const QStringList entriesBefore = entries();

        try {
            Connection::open(path, "t");
            QFAIL("Connection::open accepted the file");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains("坏账本.db"), qPrintable(e.message()));
        }
        QCOMPARE(fileBytes(path), before);
        // The check without a connection must refuse the same file. The bytes are compared after
        // each of the two calls, which tells them apart if one writes.
        try {
            checkDatabaseFile(path);
            QFAIL("checkDatabaseFile accepted the file");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains("坏账本.db"), qPrintable(e.message()));
        }
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(entries(), entriesBefore);
        // A plain SQLite open creates a missing file, so this makes sure that a refused open has
        // not.
        QCOMPARE(QFileInfo::exists(path), kind != BadFile::MissingPath);
    }
};

// A QCoreApplication is enough, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(ConnectionTest)
#include "test_connection.moc"
