// Migration of the old program's Access files: the shared fixtures row by row,
// the ledger's totals and allocations through the program's own queries, the
// old users' logins, and every way a file is refused without a .db appearing.
#include "core/db/Connection.h"
#include "core/db/UserStore.h"
#include "core/details/DetailsQuery.h"
#include "core/ledger/LedgerFill.h"
#include "core/ledger/LedgerQuery.h"
#include "core/legacy/Migration.h"
#include "core/money/Money.h"
#include "core/users/Login.h"
#include "core/users/Passwords.h"
#include "support/LegacyFixtures.h"
#include "support/MdbPatch.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using namespace velmora;
using namespace velmora::legacy;

namespace {

// The base name shared by the ledger's .mdb fixture and the .db made from it. It has no extension,
// so the tests add whichever one they need.
const QString kLedger = QStringLiteral("2010年指标");

// A cell of a migrated file as text: "NULL" for NULL, a REAL to the cent.
QString cell(const QString& path, const QString& table, const QString& key, const QString& column) {
    // Each call opens its own connection and reads one cell. Users are looked up by name in yh,
    // and rows of the other tables by their numeric ID, so the key is bound as text or as a 64-bit
    // integer to match.
    auto c = Connection::open(path, QStringLiteral("cell"));
    const bool users = table == QLatin1String("yh");
    // A column whose name is a number needs brackets: SELECT 7 would return the number 7 for each
    // row, while SELECT [7] reads the column.
    RecordSet r = c->query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                               .arg(column[0].isDigit() ? '[' + column + ']' : column, table,
                                    users ? QStringLiteral("username") : QStringLiteral("ID")),
                           {users ? QVariant(key) : QVariant(key.toLongLong())});
    // A missing row has its own marker, so a deleted record cannot pass for a NULL or an empty
    // text.
    if (!r.next())
        return QStringLiteral("<no row>");
    // NULL is tested before any conversion because a null QVariant turns into an empty string. The
    // expected values tell the two apart: column g is NULL in data row 1 and empty in row 4.
    const QVariant v = r.value(0);
    if (v.isNull())
        return QStringLiteral("NULL");
    // The format follows the type of the stored value, not the meaning of the column. References
    // held as REAL therefore also show two decimals: parent 2 in column [8] reads "2.00".
    if (v.typeId() == QMetaType::Double)
        return FormatAmount(Money::fromStored(v.toDouble()));
    return v.toString();
}

// An old database built in memory, for the refusals no real file can show:
// data rows, users, and a row at which reading data fails.
class FakeDatabase final : public LegacyDatabase {
public:
    // One inner vector per row, its cells in the old table's column order. The readers handed out
    // by table() refer to these vectors instead of copying them, so the database must outlive its
    // tables.
    std::vector<std::vector<LegacyValue>> dataRows, users, logRows;
    // The last AutoNumber that the data table claims to have given out. It can lie above the
    // highest ID present when the newest rows were deleted.
    qint64 dataLastAuto = 0;
    // Zero-based index of the data row whose reading throws; -1 matches no row.
    int failDataAt = -1;

    QStringList tableNames() const override { return {"data", "data1", "rz", "yh"}; }
    std::unique_ptr<LegacyTable> table(const QString& name) override {
        // Builds the reader for one table. The rows are captured by reference and the failing
        // index by value, because the index is a parameter that is gone once this lambda returns.
        const auto from = [](const std::vector<std::vector<LegacyValue>>& rows, int failAt) {
            return [&rows, failAt](qint64 i, std::vector<LegacyValue>& row) {
                // The message counts rows from 1, so failDataAt = 1 reports row 2.
                if (i == failAt)
                    throw LegacyError(QStringLiteral("表 data：第 %1 行无法解析。").arg(i + 1));
                row = rows[size_t(i)];
            };
        };
        if (name == "yh")
            return std::make_unique<test::MemoryTable>(name, qint64(users.size()), from(users, -1));
        if (name == "data")
            return std::make_unique<test::MemoryTable>(name, qint64(dataRows.size()),
                                                       from(dataRows, failDataAt), dataLastAuto);
        if (name == "rz")
            return std::make_unique<test::MemoryTable>(name, qint64(logRows.size()),
                                                       from(logRows, -1));
        // A listed table without rows of its own, here data1, is served with a row count of 0;
        // dataRows only supplies a reader of the right type.
        return std::make_unique<test::MemoryTable>(name, 0, from(dataRows, -1));
    }

    // A data row: ID, a, d and [7], the rest NULL.
    static std::vector<LegacyValue> dataRow(qint64 id, const QString& a, const QString& d,
                                            double balance) {
        // The row is sized from the old column list, so it has the full width of the data table
        // and untouched cells stay NULL.
        std::vector<LegacyValue> row(test::oldColumns("data").size());
        row[0] = test::oldNumber(double(id));
        row[1] = test::oldText(a);
        row[4] = test::oldText(d);
        // Index 33 is column [7]: the numbered columns start with [1] at index 27, which puts [7]
        // six places further on.
        row[27 + 6] = test::oldNumber(balance);
        return row;
    }
};

} // namespace

// The fixtures are migrated once, in initTestCase, and most tests then read that result. Qt Test
// runs initTestCase first and cleanupTestCase last, and feeds each function from the slot of the
// same name ending in _data. A test that inserts rows works on a copy or on a database of its own,
// so the shared files stay as the migration left them.
class MigrationTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_migrated; // the fixtures, migrated once for the read-only checks
    // Hashes of the original fixtures, taken before the first migration and compared after the
    // last test.
    QByteArray m_hashes;
    QString m_report;

    QString ledgerDb() const { return m_migrated.filePath(kLedger + ".db"); }

    // Migrates `bytes` as the old ledger and checks that it was refused with
    // `reason` (the report in `out`), that no file was left and that the
    // original is unchanged.
    static void checkRefused(const QByteArray& bytes, const QString& reason, QString* out) {
        // A failed check macro returns only from this helper, not from the test that called it; a
        // caller with further checks must ask QTest::currentTestFailed() first. Source and target
        // are separate folders, so the target can be required to be wholly empty.
        QTemporaryDir from, to;
        const QString mdb = from.filePath(kLedger + ".mdb");
        QVERIFY(test::writeFile(mdb, bytes));
        QTextStream stream(out);
        // The command returns 1 when a file was not migrated and 0 when the whole folder went
        // through, as initTestCase expects.
        QCOMPARE(runMigrateCommand(from.path(), to.path(), stream), 1);
        QVERIFY2(out->contains(reason), qPrintable(*out));
        QVERIFY2(out->contains(kLedger + ".mdb：未迁移"), qPrintable(*out));
        QCOMPARE(test::entryNames(to.path()), QStringList());
        // Compares the full content, so even a changed byte in the header of the original would be
        // noticed.
        QCOMPARE(test::fileBytes(mdb), bytes);
    }

private slots:
    void initTestCase() {
        // The hashes must be taken before the migration runs. Taken afterwards, they would already
        // include a change made by the migration itself, and cleanupTestCase would find nothing.
        m_hashes = test::legacyFixtureHashes();
        QString out;
        QTextStream stream(&out);
        QCOMPARE(runMigrateCommand(test::legacyFixtureDir(), m_migrated.path(), stream), 0);
        m_report = out;
    }

    // The originals are byte-identical after every test here has read them.
    void cleanupTestCase() { QCOMPARE(test::legacyFixtureHashes(), m_hashes); }

    // Looks for whole lines of the report, including the padding after the table names. The data
    // table counts 7 rows although its highest ID is 8, because ID 5 was deleted in the old file.
    void reportCountsRows() {
        QVERIFY2(m_report.contains("data.mdb → data.db：已迁移"), qPrintable(m_report));
        QVERIFY(m_report.contains(kLedger + ".mdb → " + kLedger + ".db：已迁移"));
        QVERIFY(m_report.contains("data  ：7 行"));
        QVERIFY(m_report.contains("data1 ：5 行"));
        QVERIFY(m_report.contains("rz    ：3 行"));
        QVERIFY(m_report.contains("yh    ：2 行"));
        QVERIFY(m_report.contains("共 2 个文件：已迁移 2 个，未迁移 0 个。"));
        // The complete listing is compared, so a leftover working file beside the two databases
        // would fail the test too.
        QCOMPARE(test::entryNames(m_migrated.path()), (QStringList{kLedger + ".db", "data.db"}));
    }

    void rows_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");
        // Names each case after its table, key and column, for example "data 1 b", so a failure
        // points straight at the cell.
        const auto row = [](const char* t, const char* k, const char* c, const QString& e) {
            QTest::addRow("%s %s %s", t, k, c) << QString(t) << QString(k) << QString(c) << e;
        };
        row("data", "1", "b", "农村义务教育经费保障机制");
        row("data", "1", "3", "NULL");
        row("data", "1", "g", "NULL");
        row("data", "1", "5", "7,954,321.50");
        // -1 in column [8] marks an indicator without a parent; a sub-record holds its parent's ID
        // there, as rows 3 and 8 do with 2.
        row("data", "1", "8", "-1.00");
        row("data", "1", "day1", "2010-01-15 10:30:00");
        row("data", "1", "e", "NULL");
        row("data", "1", "day2", "NULL");
        // The stored value is 234567.90000000002; cell() shows it to the cent.
        row("data", "2", "7", "234,567.90");
        row("data", "2", "9", "2.00");
        row("data", "3", "8", "2.00");
        row("data", "3", "7", "223,456.78");
        row("data", "4", "b", "机关运行经费（含'三公'经费）");
        row("data", "4", "3", "-50,000.00");
        // An empty text must arrive as an empty text, not as NULL, which is what row 1 has in the
        // same column.
        row("data", "4", "g", "");
        row("data", "4", "day1", "2010-02-20 00:00:00");
        // ID 5 was deleted in the old file, so its row must not come back.
        row("data", "5", "a", "<no row>");
        row("data", "7", "4", "86,000.05");
        row("data", "8", "8", "2.00");
        row("data", "8", "7", "0.00");
        row("data", "8", "6", "865,432.10");
        row("data1", "1", "d", "下达农村义务教育经费保障机制资金（春季学期）");
        row("data1", "1", "2", "1.00");
        row("data1", "2", "3", "2.00");
        row("data1", "3", "i", "");
        row("data1", "4", "1", "865,432.10");
        row("data1", "5", "i", "NULL");
        row("data1", "5", "1", "1,500,000.25");
        row("data1", "5", "z", "张会计");
        row("data1", "5", "day1", "2010-09-01 09:30:00");
        row("data1", "5", "e", "NULL");
        row("rz", "2", "bz",
            "删除指标：ID-5|县文化局|送戏下乡|本级安排|群众文化|0.00|1,000.00|0.00|0.00|");
        // The old log wrote user names with a trailing space, and the migration keeps it.
        row("rz", "3", "username", "张会计 ");
        row("rz", "3", "day1", "2010-09-01 09:30:33");
    }
    void rows() {
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(QString, column);
        QFETCH(QString, expected);
        QCOMPARE(cell(ledgerDb(), table, key, column), expected);
    }

    void amountsKeepTheirStoredBits() {
        auto c = Connection::open(ledgerDb(), "bits");
        RecordSet r = c->query("SELECT [7] FROM data WHERE ID = 2");
        QVERIFY(r.next());
        QCOMPARE(r.value(0).toDouble(), 234567.90000000002); // no repair on the way
    }

    // The password column holds what the user types, in plain text; users() compares it with the
    // migrated hash.
    void users_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("day");
        QTest::newRow("admin") << "admin"
                               << "123"
                               << "管理员"
                               << "2011-03-01 09:15:00";
        QTest::newRow("clerk") << "张会计"
                               << "888"
                               << "普通用户"
                               << "2010-12-30 16:40:00";
    }
    void users() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, role);
        QFETCH(QString, day);
        auto c = Connection::open(m_migrated.filePath("data.db"), "users");
        const auto users = UserStore::listByLastLogin(*c);
        QCOMPARE(users.size(), size_t(2));
        // The admin's login of 2011-03-01 is later than the clerk's of 2010-12-30.
        QCOMPARE(users.front().username, QString("admin")); // latest login first
        const auto found = UserStore::find(*c, user);
        // This check has to come before the lines below, which dereference the optional result.
        QVERIFY(found);
        QVERIFY(Passwords::isHashForm(found->password)); // the old value is the password
        QVERIFY(Passwords::verify(password, found->password));
        QCOMPARE(found->day, day);
        QCOMPARE(checkLogin(kLedger + ".db", user, password, users).kind, LoginResult::Ok);
        QCOMPARE(checkLogin(kLedger + ".db", user, password, users).role, role);
        // "999" is the password of neither user, so both cases must be refused for the password
        // and not for an unknown name.
        QCOMPARE(checkLogin(kLedger + ".db", user, "999", users).kind, LoginResult::WrongPassword);
    }

    // No old password is left readable: every stored value is a hash, also in
    // the file's bytes; a hash is kept as it was and an empty one stays empty.
    void passwordsHashedAtRest() {
        const QString plain = QStringLiteral("旧口令Plain42");
        // A value already in hash form before the migration. Hashing it a second time would lock
        // the user out, because the typed password would no longer match.
        const QString kept = Passwords::hash(QStringLiteral("已是散列"));
        FakeDatabase db;
        // The cells are user name, password, an empty cell and the role. The three users cover a
        // plain password, one that is already a hash, and an empty one.
        db.users = {{test::oldText("admin"), test::oldText(plain), {}, test::oldText("管理员")},
                    {test::oldText("会计"), test::oldText(kept), {}, test::oldText("普通用户")},
                    {test::oldText("空口令"), test::oldText(""), {}, test::oldText("普通用户")}};
        QTemporaryDir dir;
        QCOMPARE(migrateDatabase(db, "data.mdb", dir.filePath("data.db")).status,
                 FileOutcome::Migrated);
        // Searching the raw bytes also covers pages that no query returns, such as freed space
        // where a plain text could linger after being overwritten.
        QVERIFY(!test::fileBytes(dir.filePath("data.db")).contains(plain.toUtf8()));
        auto c = Connection::open(dir.filePath("data.db"), "hashed");
        const auto users = UserStore::listAll(*c);
        QCOMPARE(checkLogin("x.db", "admin", plain, users).kind, LoginResult::Ok);
        QCOMPARE(UserStore::find(*c, "会计")->password, kept);
        QCOMPARE(checkLogin("x.db", "会计", "已是散列", users).kind, LoginResult::Ok);
        QCOMPARE(UserStore::find(*c, "空口令")->password, QString());
        // An empty stored password does not open the account to someone who types a blank.
        QCOMPARE(checkLogin("x.db", "空口令", " ", users).kind, LoginResult::WrongPassword);
        // and the fixture's user store: nothing but hashes in yh
        auto store = Connection::open(m_migrated.filePath("data.db"), "fixture-users");
        for (const UserRecord& u : UserStore::listAll(*store))
            QVERIFY2(Passwords::isHashForm(u.password), qPrintable(u.username));
    }

    // The id sequence of data lies at or above every id a row holds or names,
    // so a new indicator never takes an id an allocation or sub-record names.
    void idSequenceCoversReferences() {
        auto c = Connection::open(ledgerDb(), "seq");
        // sqlite_sequence keeps the highest id an AUTOINCREMENT table has given out. The inner
        // max() calls are aggregates over a column; the outer one takes three arguments and picks
        // the largest. Column [2] of data1 names the indicator an allocation belongs to, and [8]
        // of data names the parent.
        RecordSet r = c->query("SELECT (SELECT seq FROM sqlite_sequence WHERE name = 'data'), "
                               "max((SELECT max(ID) FROM data), (SELECT max([2]) FROM data1), "
                               "(SELECT max([8]) FROM data))");
        QVERIFY(r.next());
        QCOMPARE(r.value(0).toLongLong(), qint64(8));
        QVERIFY(r.value(0).toLongLong() >= r.value(1).toLongLong());
    }

    void unknownLogUserIsReported() {
        FakeDatabase db;
        db.dataRows = {FakeDatabase::dataRow(1, "单位", "科目", 1)};
        db.users = {{test::oldText("admin"), test::oldText("1"), {}, test::oldText("管理员")}};
        // Builds a log row with only ID and user name set; the other two cells stay NULL.
        const auto log = [](int id, const char* user) {
            std::vector<LegacyValue> row(4);
            row[0] = test::oldNumber(id);
            row[1] = test::oldText(QString::fromUtf8(user));
            return row;
        };
        // "admin " with its trailing space must still match the user admin. The stranger appears
        // twice but is reported once, under the first ID, 2, and without the space.
        db.logRows = {log(1, "admin "), log(2, "陌生人 "), log(3, "陌生人 ")};
        QTemporaryDir dir;
        FileOutcome out = migrateDatabase(db, "x.mdb", dir.filePath("x.db"));
        QCOMPARE(out.status, FileOutcome::Migrated);
        QCOMPARE(out.warnings, QStringList{"表 rz，ID 2：用户“陌生人”不在用户表中。"});
        MigrationReport report;
        // The outcome is put into a report by hand to check that its text shows the warning,
        // indented under the file.
        report.files.push_back(out);
        QVERIFY(report.text().contains("    注意：表 rz，ID 2：用户“陌生人”不在用户表中。"));
    }

    // Damage that libmdb reads without complaint (a table emptied, a column
    // read as NULL or from another place, rows pointing at nothing) refuses
    // the whole file, naming the table and the reason.
    void damagedStructureIsRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // The intact image is loaded once, and its page numbers are looked up before anything is
        // damaged.
        const test::MdbImage ledger(test::legacyFixtureDir() + "/" + kLedger + ".mdb");
        const int dataPage = ledger.dataPages("data").at(0);
        const int allocPage = ledger.dataPages("data1").at(0);
        // Applies one patch to a fresh copy of the image, so each case carries exactly one kind of
        // damage and the cases cannot influence each other.
        const auto patched = [&](const char* name, const QString& reason, auto patch) {
            test::MdbImage copy = ledger;
            patch(copy);
            QTest::newRow(name) << copy.bytes << reason;
        };
        // After the copy both definitions point to the same page map. The data table would then
        // read as data_temp without any error from the reader.
        patched("data definition is data_temp's", "与表 data 共用页面表", [&](test::MdbImage& m) {
            m.copyPage(m.tdefPage("data_temp"), m.tdefPage("data"));
        });
        patched("data definition is data1's", "表 data：页面表列出的第 64 页不属于该表",
                [&](test::MdbImage& m) { m.copyPage(m.tdefPage("data1"), m.tdefPage("data")); });
        patched("column number repeated", "的列号 1 重复或超出列数",
                [&](test::MdbImage& m) { m.put16(m.columnEntry("data", 2) + 5, 1); });
        patched("variable column number repeated", "变长列序号 1 重复",
                [&](test::MdbImage& m) { m.put16(m.columnEntry("data", 3) + 7, 1); });
        // Moves one fixed column to offset 8, where another fixed column already has its bytes.
        patched("fixed columns overlap", "定长列在行中重叠",
                [&](test::MdbImage& m) { m.put16(m.columnEntry("data", 28) + 21, 8); });
        // Places count from 0, so a place of 4 implies five columns, while the rows themselves
        // record four. That mismatch is what gives the damage away.
        patched("user name column's place in the row moved",
                "表 rz：第 1 行记有 4 列，表定义有 5 列",
                [&](test::MdbImage& m) { m.put16(m.columnEntry("rz", 1) + 9, 4); });
        // Index 1 is the second row, which the message calls row 2.
        patched("row offset outside the page", "第 2 行的位置 5 超出页面",
                [&](test::MdbImage& m) { m.put16(test::MdbImage::rowOffsetAt(dataPage, 1), 5); });
        // The page's count includes the slot of a deleted row, so lowering it to 7 leaves 6 live
        // rows against the 7 in the table definition.
        patched("row count of a page cut", "数据页中有 6 行，表定义记录 7 行",
                [&](test::MdbImage& m) { m.put16(test::MdbImage::rowCountAt(dataPage), 7); });
        // The four bytes at offset 4 of a data page name the definition page of the table that
        // owns it. Here a page of data1 is made to claim that it belongs to data.
        patched("page taken by another table", "不属于该表", [&](test::MdbImage& m) {
            m.put32(qsizetype(allocPage) * test::MdbImage::kPage + 4, quint32(m.tdefPage("data")));
        });
        patched("allocation of a missing indicator",
                "表 data1，ID 2：所下达的指标 99 不在表 data 中", [&](test::MdbImage& m) {
                    const double missing = 99; // data1.[2] of ID 2, after the row's column count
                    // Exactly 8 bytes are exchanged for 8, so all offsets in the page stay valid
                    // and the reference itself is the only thing wrong.
                    m.bytes.replace(m.rowStart(allocPage, 1) + 2 + 12, 8,
                                    QByteArray(reinterpret_cast<const char*>(&missing), 8));
                });
        patched("sub-record of a missing parent", "表 data，ID 3：上级指标 55 不在表 data 中",
                [&](test::MdbImage& m) {
                    const double missing = 55; // data.[8] of ID 3
                    m.bytes.replace(m.rowStart(dataPage, 2) + 2 + 60, 8,
                                    QByteArray(reinterpret_cast<const char*>(&missing), 8));
                });
    }
    void damagedStructureIsRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QString out;
        checkRefused(bytes, reason, &out);
        // Without this stop, a failure inside checkRefused would be followed by a second,
        // misleading one from the check below.
        if (QTest::currentTestFailed())
            return;
        // For structural damage the report also advises the user to compact and repair the
        // database.
        QVERIFY2(out.contains("压缩和修复数据库"), qPrintable(out));
    }

    void ledgerOpensWithItsTotals() {
        auto c = Connection::open(ledgerDb(), "ledger");
        // An empty filter selects all top-level indicators. Of the 7 rows, 3 are sub-records (two
        // under ID 2, one under ID 6), which leaves 4.
        const LedgerGrid::LedgerRows top =
            LedgerGrid::read(*c, LedgerQuery::compose({}, "id", "desc"));
        QCOMPARE(top.size(), 4);
        QCOMPARE(LedgerGrid::totalsTexts(top.sums()), test::legacyLedgerTotals());
        // sub-records under their parents, whatever their place in the file
        const LedgerGrid::LedgerRows subs = LedgerGrid::readSubRecords(*c, 2);
        QCOMPARE(subs.size(), 2);
        QCOMPARE(QList<qint64>({subs.id(0), subs.id(1)}), (QList<qint64>{3, 8}));
        QCOMPARE(LedgerGrid::readSubRecords(*c, 6).size(), 1);
        QCOMPARE(LedgerGrid::readSubRecords(*c, 1).size(), 0);

        Money total;
        const auto cells = DetailsGrid::readRows(*c, DetailsQuery::compose({}, "ID", ""), &total);
        // readRows returns the cells of all rows in one flat list, so the row count is its size
        // divided by the number of columns.
        QCOMPARE(int(cells.size()) / DetailsGrid::kColumns, 5);
        QCOMPARE(FormatAmount(total), QString("4,815,432.35"));
    }

    // New ids continue after the old ones; the gap of ID 5 stays a gap.
    void idsContinue() {
        // Inserting into the shared ledger would change what other tests read, hence the copy. The
        // folder is declared before the connection, so the connection closes first and the file
        // can be removed.
        QTemporaryDir dir;
        QVERIFY(QFile::copy(ledgerDb(), dir.filePath("x.db")));
        auto c = Connection::open(dir.filePath("x.db"), "ids");
        // insert returns the new ID. The highest old IDs are 8 in data, 5 in data1 and 3 in rz, so
        // the next ones are 9, 6 and 4.
        QCOMPARE(c->insert("data", {{"a", "新单位"}, {"8", -1.0}}), qint64(9));
        QCOMPARE(c->insert("data1", {{"a", "新文号"}}), qint64(6));
        QCOMPARE(c->insert("rz", {{"username", "admin "}, {"bz", "x"}}), qint64(4));
    }

    void lastAutoNumberAboveHighestId() {
        QTemporaryDir dir;
        FakeDatabase db;
        db.dataRows = {FakeDatabase::dataRow(3, "单位", "科目", 10)};
        db.dataLastAuto = 12; // rows 4..12 were deleted in the old file
        const FileOutcome out = migrateDatabase(db, "x.mdb", dir.filePath("x.db"));
        QCOMPARE(out.status, FileOutcome::Migrated);
        auto c = Connection::open(dir.filePath("x.db"), "auto");
        // The highest row is 3, but the old counter stood at 12, so the next ID is 13 and no
        // deleted row's number is given out again.
        QCOMPARE(c->insert("data", {{"a", "新"}}), qint64(13));
    }

    void secondMigrationRefusesToOverwrite() {
        // The bytes are kept from before the second run, to prove that the existing file was not
        // touched even though the command refused.
        const QByteArray before = test::fileBytes(ledgerDb());
        QString out;
        QTextStream stream(&out);
        QCOMPARE(runMigrateCommand(test::legacyFixtureDir(), m_migrated.path(), stream), 1);
        QVERIFY(out.contains("目标文件夹中已有 " + kLedger + ".db，未覆盖。"));
        QVERIFY(out.contains("共 2 个文件：已迁移 0 个，未迁移 2 个。"));
        QCOMPARE(test::fileBytes(ledgerDb()), before);
        // Files that already have their .db in the target folder no longer count as pending.
        QVERIFY(pendingFiles(test::legacyFixtureDir(), m_migrated.path()).isEmpty());
    }

    void brokenFilesAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray ledger =
            test::fileBytes(test::legacyFixtureDir() + "/" + kLedger + ".mdb");
        // 100000 is not a multiple of the 4096-byte page, so the length alone shows the cut.
        QTest::newRow("truncated mid-page") << ledger.left(100000) << "文件不完整（已截断）";
        // 135168 is exactly 33 pages of 4096 bytes. The length looks right here, and the damage
        // has to be found from the content.
        QTest::newRow("truncated at a page") << ledger.left(135168) << "文件已损坏";
        // 13 bytes repeated 400 times make 5200, more than one page, so the file is refused for
        // its content and not for being too short.
        QTest::newRow("not an access file")
            << QByteArray("ID,a,b\n1,x,y\n").repeated(400) << "不是 Access 数据库文件";
        QTest::newRow("empty") << QByteArray() << "不是 Access 数据库文件";
        QByteArray badPage = ledger;
        // Overwrites bytes 8192 to 12287, the third page. The file's length and its header page
        // stay intact.
        for (int i = 0; i < 4096; ++i) // the catalogue's page
            badPage[2 * 4096 + i] = char(0xA5);
        QTest::newRow("bad catalogue page") << badPage << "文件已损坏";
    }
    void brokenFilesAreRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QString out;
        checkRefused(bytes, reason, &out);
    }

    // Values the new schema cannot hold stop the whole file: no .db, and the
    // report names the table, the row and the column.
    void refusals_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("reason");
        QTest::newRow("text too long")
            << 0 << "表 data，ID 2，列 d：文本有 21 个字，超过新格式的上限 20 个字。";
        QTest::newRow("user names differ in case")
            << 1 << "表 yh，用户 “Admin”，列 username：与另一个用户名只差大小写";
        QTest::newRow("unreadable row") << 2 << "表 data：第 2 行无法解析。";
        QTest::newRow("user name too long")
            << 3 << "表 yh，用户 “十一个字的用户名字太长了”，列 username：文本有 12 个字";
    }
    void refusals() {
        QFETCH(int, which);
        QFETCH(QString, reason);
        FakeDatabase db;
        // A valid starting point that each case then breaks in one place. The first row has
        // exactly 20 characters in d, so the too-long case, which names ID 2, also shows that the
        // limit itself is allowed.
        db.dataRows = {FakeDatabase::dataRow(1, "单位", QString(20, QChar(u'字')), 1),
                       FakeDatabase::dataRow(2, "单位", "科目", 2)};
        db.users = {{test::oldText("admin"), test::oldText("1"), {}, test::oldText("管理员")}};
        if (which == 0)
            db.dataRows[1][4] = test::oldText(QString(21, QChar(u'字')));
        else if (which == 1)
            db.users.push_back(
                {test::oldText("Admin"), test::oldText("2"), {}, test::oldText("普通用户")});
        else if (which == 2)
            db.failDataAt = 1;
        else
            db.users.push_back({test::oldText("十一个字的用户名字太长了"),
                                test::oldText("2"),
                                {},
                                test::oldText("普通用户")});
        QTemporaryDir dir;
        const FileOutcome out = migrateDatabase(db, "x.mdb", dir.filePath("x.db"));
        QCOMPARE(out.status, FileOutcome::Refused);
        QVERIFY2(out.message.contains(reason), qPrintable(out.message));
        QCOMPARE(test::entryNames(dir.path()), QStringList());
    }

    void cancelLeavesNothing() {
        QTemporaryDir to;
        // stopped after data's 7 rows, in the middle of the file
        const FileOutcome out =
            migrateFile(test::legacyFixtureDir() + "/" + kLedger + ".mdb", to.path(),
                        [&](qint64 done, qint64) { return done < 7; });
        // Cancelling has its own status, apart from a refusal. The callback steers it: returning
        // true continues, and returning false once 7 rows are done stops the run.
        QCOMPARE(out.status, FileOutcome::Cancelled);
        QCOMPARE(test::entryNames(to.path()), QStringList());
    }

    void fileNames_data() {
        QTest::addColumn<QString>("mdb");
        QTest::addColumn<QString>("db");
        QTest::newRow("ledger") << "2010年指标.mdb"
                                << "2010年指标.db";
        // The extension is recognised in capitals and always comes out as .db, while the base name
        // keeps its case.
        QTest::newRow("upper case") << "ZB.MDB"
                                    << "ZB.db";
        QTest::newRow("user store") << "data.mdb"
                                    << "data.db";
        // Unlike other names, that of the user store is brought to lower case.
        QTest::newRow("user store in capitals") << "DATA.MDB"
                                                << "data.db";
        // Only the last extension is replaced; earlier dots belong to the name.
        QTest::newRow("dots") << "2011.春.mdb"
                              << "2011.春.db";
    }
    void fileNames() {
        QFETCH(QString, mdb);
        QFETCH(QString, db);
        QCOMPARE(targetFileName(mdb), db);
    }

    void jetDates_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << 0.0 << "1899-12-30 00:00:00";
        // The whole part counts days from 1899-12-30 and the fraction is the time of day: 0.4375
        // of 24 hours is 10.5 hours, or 10:30.
        QTest::newRow("date and time") << 40193.4375 << "2010-01-15 10:30:00";
        // 86399.6 seconds round to 86400, a full day, so the result must carry into the next date
        // instead of showing 24:00:00.
        QTest::newRow("rounds to the second") << 40193.0 + 86399.6 / 86400 << "2010-01-16 00:00:00";
        // The sign applies to the day alone. -1.25 is one day back, then 0.25 of a day forwards,
        // giving 06:00 on the 29th; plain arithmetic would give 18:00 on the 28th.
        QTest::newRow("before 1899: time counts forwards") << -1.25 << "1899-12-29 06:00:00";
        // A value with no representable date gives an empty text.
        QTest::newRow("out of range") << 1e12 << "";
    }
    void jetDates() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(jetDateText(value), text);
    }
};

// Runs without a GUI application. The .moc include below is needed because the Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(MigrationTest)
#include "test_migration.moc"
