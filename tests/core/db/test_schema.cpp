#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Schema.h"
#include "support/TestSupport.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <set>
#include <stdexcept>

using namespace velmora;
using namespace velmora::test;

namespace {

// The columns shared by the three ledger tables: 1 + 26 + 9 + 6 = 42 names. Their order counts,
// since the list is compared element by element.
QStringList ledgerShape() {
    QStringList cols{"ID"};
    for (char c = 'a'; c <= 'z'; ++c)
        cols << QString(QLatin1Char(c));
    for (int i = 1; i <= 9; ++i)
        cols << QString::number(i);
    for (int i = 1; i <= 6; ++i)
        cols << QStringLiteral("day%1").arg(i);
    return cols;
}

// A bare 7 in a statement is a number, not a column, so a name starting with a digit is bracketed:
// 7 becomes [7], bz stays bz. The name must not be empty, because its first character is read.
QString sqlName(const QString& name) {
    return name[0].isDigit() ? QLatin1Char('[') + name + QLatin1Char(']') : name;
}

} // namespace

class SchemaTest : public test::LedgerTestCase {
    Q_OBJECT

private slots:
    void init() { QVERIFY(openLedger()); }
    void cleanup() { closeLedger(); }

    void tablesHaveTheirColumnsInOrder_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("data") << "data" << ledgerShape();
        QTest::newRow("data1") << "data1" << ledgerShape();
        QTest::newRow("data_temp") << "data_temp" << ledgerShape();
        QTest::newRow("rz") << "rz" << QStringList{"id", "username", "bz", "day1"};
        QTest::newRow("yh") << "yh" << QStringList{"username", "password", "day", "a"};
    }
    void tablesHaveTheirColumnsInOrder() {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        // Checks the expected list before the database, so that a slip in ledgerShape is not taken
        // for a schema error.
        QCOMPARE(columns.size(), table.startsWith("data") ? 42 : 4);
        RecordSet rs = m_db->query(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        QStringList present;
        while (rs.next())
            present << rs.text("name");
        QCOMPARE(present, columns);
    }

    void onlyTheKnownTablesExist() {
        // Tables that SQLite keeps for itself are left out. Names sort by byte value, so data1
        // comes before data_temp and section_units before sections.
        RecordSet rs = m_db->query("select name from sqlite_master where type = 'table' and "
                                   "name not like 'sqlite_%' order by name");
        QStringList tables;
        while (rs.next())
            tables << rs.text(0);
        QCOMPARE(tables, (QStringList{"batch_rows", "batches", "changes", "data", "data1",
                                      "data_temp", "history_start", "import_rows", "imports",
                                      "recycle", "rz", "rz_chain", "rz_chain_head", "section_units",
                                      "section_users", "sections", "transfers", "yh"}));
    }

    // A file written before the batch tables passes the check and gains them
    // when it is opened for writing, not when it is only read.
    void olderFileGainsTheBatchTables() {
        const QString path = m_db->path();
        m_db.reset();
        QCOMPARE(test::execRaw(path, {"drop table batch_rows", "drop table batches"}), QString());
        checkDatabaseFile(path);
        // The flag is set for a path, before the open that has to obey it. The reader's block ends
        // before the flag is turned back, so no reader is left when the writer opens.
        Connection::setReadOnly(path, true);
        {
            auto reader = Connection::open(path, "reader");
            QCOMPARE(test::rowCount(*reader, "sqlite_master where name like 'batch%'"), 0);
        }
        Connection::setReadOnly(path, false);
        auto writer = Connection::open(path, "writer");
        // sqlite_master lists indexes and triggers too, so 2 means the two tables and nothing else
        // whose name begins with batch.
        QCOMPARE(test::rowCount(*writer, "sqlite_master where name like 'batch%'"), 2);
    }

    void ledgerTablesHaveEightIndexes_data() {
        QTest::addColumn<QString>("table");
        QTest::newRow("data") << "data";
        QTest::newRow("data1") << "data1";
        QTest::newRow("data_temp") << "data_temp";
    }
    void ledgerTablesHaveEightIndexes() {
        QFETCH(QString, table);
        RecordSet list = m_db->query(QStringLiteral("PRAGMA index_list(%1)").arg(table));
        QStringList names;
        while (list.next()) {
            QCOMPARE(list.text("unique"), QStringLiteral("0"));
            names << list.text("name");
        }
        QCOMPARE(names.size(), 8);
        std::set<QString> indexed;
        for (const QString& index : names) {
            RecordSet info = m_db->query(QStringLiteral("PRAGMA index_info(%1)").arg(index));
            int n = 0;
            while (info.next()) {
                indexed.insert(info.text("name"));
                ++n;
            }
            QCOMPARE(n, 1);
        }
        // A column indexed twice would appear once in the set and leave seven names, so this also
        // shows that the eight indexes cover eight different columns.
        QCOMPARE(indexed, (std::set<QString>{"d", "h", "k", "n", "q", "t", "w", "z"}));
    }

    void versionAndApplicationId() {
        RecordSet v = m_db->query("PRAGMA user_version");
        QVERIFY(v.next());
        QCOMPARE(v.value(0).toInt(), schema::kVersion);
        RecordSet a = m_db->query("PRAGMA application_id");
        QVERIFY(a.next());
        QCOMPARE(a.value(0).toInt(), schema::kApplicationId);
    }

    // limit 0: the column takes any length
    void textWidthLimits_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("limit");
        for (const char* c : {"d", "g", "h", "j"})
            QTest::addRow("data.%s", c) << "data" << c << 20;
        QTest::newRow("data.i") << "data"
                                << "i" << 50;
        for (const char* c : {"a", "b", "c", "k", "z"})
            QTest::addRow("data.%s", c) << "data" << c << 255;
        QTest::newRow("data1.d memo") << "data1"
                                      << "d" << 0;
        QTest::newRow("data1.i memo") << "data1"
                                      << "i" << 0;
        QTest::newRow("data1.y") << "data1"
                                 << "y" << 20;
        QTest::newRow("data1.z") << "data1"
                                 << "z" << 20;
        QTest::newRow("data1.a") << "data1"
                                 << "a" << 255;
        // the report's scratch rows hold whole grid texts
        QTest::newRow("data_temp.i") << "data_temp"
                                     << "i" << 0;
        QTest::newRow("data_temp.d") << "data_temp"
                                     << "d" << 0;
        QTest::newRow("data_temp.a") << "data_temp"
                                     << "a" << 0;
        QTest::newRow("yh.username") << "yh"
                                     << "username" << 10;
        QTest::newRow("yh.a") << "yh"
                              << "a" << 50;
        QTest::newRow("yh.password") << "yh"
                                     << "password" << 0;
        QTest::newRow("rz.username") << "rz"
                                     << "username" << 0;
        QTest::newRow("rz.bz") << "rz"
                               << "bz" << 0;
    }
    void textWidthLimits() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, limit);
        // yh needs its key; every other column is free
        auto fields = [&](const QString& value) {
            Fields f{{column, value}};
            // The made-up username carries the length of the value: u50 with the fitting text, u51
            // with the one too long. A repeated key is therefore not what makes the second insert
            // fail.
            if (table == "yh" && column != "username")
                f.push_back({"username", QStringLiteral("u%1").arg(value.size())});
            return f;
        };
        // Chinese characters count one each, not by their bytes
        const int fits = limit > 0 ? limit : 3000;
        // For a limit of 20 this is 20 characters but 60 bytes in UTF-8, so a limit counted in
        // bytes would refuse it.
        const QString longest(fits, QChar(u'指'));
        m_db->insert(table, fields(longest));
        {
            RecordSet rs =
                m_db->query(QStringLiteral("select %1 from %2").arg(sqlName(column), table));
            QVERIFY(rs.next());
            QCOMPARE(rs.text(0), longest);
        }
        if (limit > 0) {
            // One character over the limit, 21 for 20, must throw, and the count of 1 afterwards
            // shows that no shortened row was stored instead.
            QVERIFY_THROWS_EXCEPTION(DbError,
                                     m_db->insert(table, fields(QString(limit + 1, u'指'))));
            QCOMPARE(rowCount(*m_db, table), 1);
        }
    }

    void overLongValueIsRefusedNotCut() {
        const QString twenty(20, QChar(u'科'));
        const qint64 id = addIndicator(*m_db, {{"d", twenty}});
        try {
            addIndicator(*m_db, {{"d", twenty + "x"}});
            QFAIL("a 21-character d was stored");
        } catch (const DbError& e) {
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY_THROWS_EXCEPTION(DbError, m_db->updateById("data", id, {{"d", twenty + "x"}}));
        RecordSet rs = m_db->query("select d from data");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), twenty);
        QVERIFY(!rs.next());
    }

    void createNeverOverwrites() {
        const QString path = m_dir->filePath("taken.db");
        QVERIFY(writeFile(path, "not to be lost"));
        // Listed after taken.db is written, so an equal listing at the end means that the two
        // refused creations left no extra file behind.
        const QStringList before = entryNames(m_dir->path());
        QVERIFY_THROWS_EXCEPTION(DbError, createDatabaseFile(path));
        QVERIFY_THROWS_EXCEPTION(DbError, createDatabaseFile(m_db->path()));
        QCOMPARE(fileBytes(path), QByteArray("not to be lost"));
        QCOMPARE(entryNames(m_dir->path()), before);
    }

    void fillRunsInTheCreatingTransaction() {
        const QString path = m_dir->filePath("filled.db");
        createDatabaseFile(path, [](QSqlDatabase& db) {
            QSqlQuery q(db);
            QVERIFY(q.exec("insert into yh (username, password, a) values ('甲', 'p', '管理员')"));
        });
        checkDatabaseFile(path);
        auto c = Connection::open(path, "t");
        QCOMPARE(rowCount(*c, "yh"), 1);
    }

    void failedCreateLeavesNoFile_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("fill throws DbError") << 0;
        QTest::newRow("fill throws another exception") << 1;
        QTest::newRow("fill breaks a CHECK") << 2;
        QTest::newRow("missing directory") << 3;
    }
    void failedCreateLeavesNoFile() {
        QFETCH(int, failure);
        // The directory belongs to this row alone, so it must be empty at the end; in the last
        // case that also means the missing directory was not created.
        QTemporaryDir dir;
        const QString path = failure == 3 ? dir.filePath("missing/new.db") : dir.filePath("new.db");
        auto fill = [failure](QSqlDatabase& db) {
            QSqlQuery q(db);
            // A row is written before the failure, so that there is already content to discard.
            QVERIFY(q.exec("insert into data (a) values ('written first')"));
            if (failure == 0)
                throw DbError("refused");
            if (failure == 1)
                throw std::runtime_error("refused");
            // A failed exec returns false and does not throw, so the lambda throws itself. The
            // name has 11 characters and yh.username takes 10.
            if (failure == 2 && !q.exec("insert into yh (username) values ('elevenchars')"))
                throw DbError(QStringLiteral("refused"));
        };
        // DbError is expected even when fill throws std::runtime_error, so createDatabaseFile has
        // to turn other exceptions into its own kind.
        QVERIFY_THROWS_EXCEPTION(DbError, createDatabaseFile(path, fill));
        QCOMPARE(entryNames(dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(SchemaTest)
#include "test_schema.moc"
