/*
 * Runs the operations that create, list, clear, back up and migrate whole database files, and
 * checks both their result and what they leave in the folder. Each test works in its own temporary
 * folder, made by init and removed by cleanup. Tests of refusals share a pattern: note the
 * folder's entries and the bytes at stake, run the operation, then compare message, bytes and
 * entries. Open connections, a LedgerLock or a BackgroundWriter play the part of other users
 * meanwhile. Two tests change process-wide state, the umask and the working folder, and set it
 * back before their final comparisons.
 */
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/DbError.h"
#include "core/db/file/LedgerLock.h"
#include "core/db/OperationLog.h"
#include "core/db/Schema.h"
#include "core/db/ValueText.h"
#include "core/legacy/Migration.h"
#include "core/settings/IniFile.h"
#include "core/users/Passwords.h"
#include "core/users/UserAdmin.h"
#include "support/LegacyFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// One text for two cases: a ledger that exists already, and a ledger name that would fall on the
// user store.
const QString kExists = QStringLiteral("该数据库已存在！");

// The defaulted comparison covers all five fields, so comparing two vectors compares every user in
// full. The fields are filled by position and must keep the order of the query in storedUsers.
struct StoredUser {
    QString name, passwordHex, passwordType, role, dayType;
    bool operator==(const StoredUser&) const = default;
};

// Users with their password exactly as stored (bytes and type).
std::vector<StoredUser> storedUsers(const QString& path) {
    auto c = Connection::open(path, "users");
    // hex shows the exact bytes and typeof tells text from a blob with the same bytes. Of day only
    // the type is read, because a clear is expected to change that column. The sort by name makes
    // two results comparable element by element.
    RecordSet rs = c->query("select username, hex(password), typeof(password), a, typeof(day) "
                            "from yh order by username");
    std::vector<StoredUser> out;
    while (rs.next())
        out.push_back({rs.text(0), rs.text(1), rs.text(2), rs.text(3), rs.text(4)});
    return out;
}

// Entries of `dir` that are not the user store itself or its SQLite side files.
QStringList leftovers(const QString& dir) {
    QStringList names = entryNames(dir);
    // Matches by prefix, so data.db-wal and data.db-shm are left out too, and so would be a file
    // named data.db.bak. Backups of a clear begin with a date and stay in the list.
    names.removeIf([](const QString& n) { return n.startsWith("data.db"); });
    return names;
}

} // namespace

class DatabaseFilesTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    // ----------------------------------------------------------- new ledgers

    void ledgerNames_data() {
        // Refused are empty and blank names, names that would lead to another folder, characters
        // that Windows does not allow in file names, and control characters. A space inside a name
        // is fine.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("Chinese name") << "2011年指标" << true;
        QTest::newRow("with inner space") << "2012 指标" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "  " << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("into the parent") << "../x" << false;
        QTest::newRow("colon") << "a:b" << false;
        QTest::newRow("star") << "a*b" << false;
        QTest::newRow("question mark") << "a?b" << false;
        QTest::newRow("quote") << "a\"b" << false;
        QTest::newRow("angle brackets") << "<a>" << false;
        QTest::newRow("pipe") << "a|b" << false;
        QTest::newRow("control character") << "a\tb" << false;
    }
    void ledgerNames() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        // ledgers live one level down, so an escape to the parent would show
        const QString dir = m_dir->filePath("ledgers");
        QVERIFY(QDir(m_dir->path()).mkdir("ledgers"));
        // An empty reason means the name is valid. For an invalid name createLedger must throw
        // exactly this reason, so the two cannot drift apart.
        QCOMPARE(DatabaseFiles::invalidNameReason(name).isEmpty(), valid);
        if (valid) {
            const QString path = DatabaseFiles::createLedger(dir, name);
            // The caller gives the bare name and createLedger adds the suffix: 2011年指标 becomes
            // 2011年指标.db.
            QCOMPARE(QFileInfo(path).fileName(), name + ".db");
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(dir).absoluteFilePath());
            QCOMPARE(DatabaseFiles::listLedgers(dir), QStringList{name + ".db"});
            auto c = Connection::open(path, "t");
            QCOMPARE(rowCount(*c, "data"), 0);
        } else {
            try {
                DatabaseFiles::createLedger(dir, name);
                QFAIL("an invalid name was accepted");
            } catch (const DbError& e) {
                QCOMPARE(e.message(), DatabaseFiles::invalidNameReason(name));
            }
            // The refusal must come before anything is created, so not even a partial file may
            // remain.
            QCOMPARE(entryNames(dir), QStringList());
        }
        // The name ../x would put its file here, beside the ledgers folder.
        QCOMPARE(entryNames(m_dir->path()), QStringList{"ledgers"});
    }

    void existingLedgerIsRefused() {
        auto c = makeLedger(m_dir->path(), "2011年指标");
        addIndicator(*c, {{"a", "甲"}});
        // Closed before the bytes are read, so a later checkpoint by this connection cannot change
        // the file and blur the comparison.
        c.reset();
        const QString path = m_dir->filePath("2011年指标.db");
        const QByteArray before = fileBytes(path);
        const QStringList entries = entryNames(m_dir->path());
        try {
            DatabaseFiles::createLedger(m_dir->path(), "2011年指标");
            QFAIL("an existing ledger was created again");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), kExists);
        }
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(entryNames(m_dir->path()), entries);
    }

    // The ledger name data leads to data.db, the file of the user store, so it must be refused
    // like any existing ledger.
    void userStoreNameIsTaken() {
        UserAdmin::createUserStore(m_dir->path(), "管理员", "586", QDateTime::currentDateTime());
        const QByteArray before = fileBytes(m_dir->filePath("data.db"));
        try {
            DatabaseFiles::createLedger(m_dir->path(), "data");
            QFAIL("a ledger named data replaced the user store");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), kExists);
        }
        QCOMPARE(fileBytes(m_dir->filePath("data.db")), before);
    }

    void listLedgersSkipsOnlyTheUserStore() {
        // Every file holds just the letter x, so the listing goes by name without opening
        // anything. Data.db and data.db are meant to be two files, which takes a file system that
        // tells upper from lower case.
        for (const char* name : {"b.db", "a.db", "2011年指标.db", "Data.db", "data.db", "x.DB",
                                 "x.db.bak", "x.txt", "db", "data.db.bak"})
            QVERIFY(writeFile(m_dir->filePath(QString::fromUtf8(name)), "x"));
        QVERIFY(QDir(m_dir->path()).mkdir("folder.db"));
        // Only the exact name data.db is left out, so Data.db stays; x.DB fails on the case of its
        // suffix and folder.db is a directory. The order follows character codes: digits, then
        // upper case, then lower case.
        QCOMPARE(DatabaseFiles::listLedgers(m_dir->path()),
                 (QStringList{"2011年指标.db", "Data.db", "a.db", "b.db"}));
        // A missing folder gives an empty list, not an exception.
        QCOMPARE(DatabaseFiles::listLedgers(m_dir->filePath("missing")), QStringList());
    }

    // ------------------------------------------------------------ user store

    void createUserStoreHoldsOneAdministrator() {
        // A fixed time, so the stored day can be compared as text further down.
        const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9));
        const QString path = UserAdmin::createUserStore(m_dir->path(), "管理员", "586", now);
        QCOMPARE(path, m_dir->filePath("data.db"));
        auto c = Connection::open(path, "t");
        RecordSet rs = c->query("select username, password, day, a from yh");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), QStringLiteral("管理员"));
        // The prefix of an encoded Argon2id hash, which shows that the store holds a hash and not
        // the password as typed.
        QVERIFY(rs.text(1).startsWith("$argon2id$"));
        QVERIFY(Passwords::verify("586", rs.text(1)));
        // Shows that verify can also say no; the match above alone would not prove that.
        QVERIFY(!Passwords::verify("587", rs.text(1)));
        QCOMPARE(rs.text(2), QStringLiteral("2024-05-06 07:08:09"));
        QCOMPARE(rs.text(3), QStringLiteral("管理员"));
        QVERIFY(!rs.next());
    }

    void createUserStoreFailsWhole() {
        // eleven characters do not fit yh.username: no store, no half-made file
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 UserAdmin::createUserStore(m_dir->path(), "甲乙丙丁戊己庚辛壬癸子",
                                                            "586", QDateTime::currentDateTime()));
        QCOMPARE(entryNames(m_dir->path()), QStringList());

        // Succeeds in the same folder, so the failed attempt has left nothing that blocks the next
        // one.
        UserAdmin::createUserStore(m_dir->path(), "管理员", "586", QDateTime::currentDateTime());
        const QByteArray before = fileBytes(m_dir->filePath("data.db"));
        // The name fits this time; what stops the call is the store already there, which must stay
        // byte for byte.
        QVERIFY_THROWS_EXCEPTION(DbError, UserAdmin::createUserStore(m_dir->path(), "另一个", "1",
                                                                     QDateTime::currentDateTime()));
        QCOMPARE(fileBytes(m_dir->filePath("data.db")), before);
        QCOMPARE(entryNames(m_dir->path()), QStringList{"data.db"});
    }

    // A clear sets the old store aside as a backup and leaves a data.db with the same users and no
    // other records. The test fills three tables and adds two users, so both halves can be
    // checked.
    void clearKeepsUsersAndEmptiesTheRest() {
        const QDateTime created(QDate(2023, 1, 2), QTime(3, 4, 5));
        const QString store = UserAdmin::createUserStore(m_dir->path(), "管理员", "586", created);
        {
            // The block closes this connection before the clear, which refuses a store that is
            // still open.
            auto c = Connection::open(store, "setup");
            // This user's password is stored as typed and the next one's as a hash. Both forms
            // must come through the clear unchanged.
            c->insert("yh", {{"username", "张三"},
                             {"password", "123"},
                             {"day", "2023-02-03 04:05:06"},
                             {"a", "普通用户"}});
            c->insert("yh", {{"username", "李四"},
                             {"password", Passwords::hash("李四的密码")},
                             {"day", "2023-03-04 05:06:07"},
                             {"a", "普通用户"}});
            addIndicator(*c, {{"a", "甲"}, {"1", 100.0}});
            addIndicator(*c, {{"a", "乙"}, {"1", 200.0}});
            c->insert("data1", {{"a", "文号"}, {"1", 50.0}});
            OperationLog::write(*c, "管理员", "录入指标", created);
        }
        // Taken before the clear, since it is the reference for the store afterwards.
        const std::vector<StoredUser> users = storedUsers(store);
        QCOMPARE(users.size(), size_t(3));

        const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9));
        const QString bak = DatabaseFiles::clearUserStore(m_dir->path(), now);

        QCOMPARE(QFileInfo(bak).absolutePath(), QFileInfo(m_dir->path()).absoluteFilePath());
        QCOMPARE(QFileInfo(bak).fileName(), DatabaseFiles::clearBackupName(now));
        // Only plain ASCII letters, digits, dot, underscore and hyphen may occur, whatever
        // language the data is in.
        QVERIFY2(QRegularExpression("^[A-Za-z0-9_.-]+\\.bak$")
                     .match(QFileInfo(bak).fileName())
                     .hasMatch(),
                 qPrintable(bak));
        {
            // The backup must hold everything from before the clear: two indicator rows, one data1
            // row, one log record and three users.
            auto old = Connection::open(bak, "old");
            QCOMPARE(rowCount(*old, "data"), 2);
            QCOMPARE(rowCount(*old, "data1"), 1);
            QCOMPARE(rowCount(*old, "rz"), 1);
            QCOMPARE(rowCount(*old, "yh"), 3);
        }

        // A copy in which only the type of day is changed: the clear sets it to NULL for every
        // user, while name, password bytes, password type and role must match.
        std::vector<StoredUser> expected = users;
        for (StoredUser& u : expected)
            u.dayType = "null";
        QCOMPARE(storedUsers(store), expected);
        // The day was text before the clear, so the NULL found afterwards is the work of the clear
        // and not of the setup.
        for (const StoredUser& u : users)
            QCOMPARE(u.dayType, QStringLiteral("text"));
        auto c = Connection::open(store, "after");
        // Three of these were filled above; data_temp got no rows and must still exist and be
        // empty.
        for (const char* table : {"data", "data1", "data_temp", "rz"})
            QCOMPARE(rowCount(*c, table), 0);
        // the stored forms still log in
        RecordSet rs = c->query("select username, password from yh");
        while (rs.next()) {
            // The last branch is the administrator from createUserStore.
            const QString typed = rs.text(0) == "张三"   ? "123"
                                  : rs.text(0) == "李四" ? "李四的密码"
                                                         : "586";
            QVERIFY2(Passwords::verify(typed, rs.text(1)), qPrintable(rs.text(0)));
        }
    }

    // Backup names count in whole seconds, so two clears within one second start from the same
    // name. The second must then find another one and leave the first backup alone.
    void clearsGetTheirOwnBackupNames_data() {
        QTest::addColumn<int>("secondsApart");
        QTest::newRow("one second apart") << 1;
        QTest::newRow("same second") << 0;
    }
    void clearsGetTheirOwnBackupNames() {
        QFETCH(int, secondsApart);
        const QDateTime first(QDate(2024, 5, 6), QTime(7, 8, 9));
        UserAdmin::createUserStore(m_dir->path(), "管理员", "586", first);
        const QString a = DatabaseFiles::clearUserStore(m_dir->path(), first);
        // Read before the second clear, to prove that the first backup is not overwritten.
        const QByteArray firstBackup = fileBytes(a);
        const QString b = DatabaseFiles::clearUserStore(m_dir->path(), first.addSecs(secondsApart));
        QVERIFY(a != b);
        QCOMPARE(fileBytes(a), firstBackup);
        QVERIFY(QFileInfo::exists(b));
        // Nothing else may remain: two clears leave two backups and no working files.
        QCOMPARE(leftovers(m_dir->path()),
                 (QStringList{QFileInfo(a).fileName(), QFileInfo(b).fileName()}));
    }

    void clearRefusedWhileTheStoreIsOpen() {
        const QString store = UserAdmin::createUserStore(m_dir->path(), "管理员", "586",
                                                         QDateTime::currentDateTime());
        // Held open during the clear, as a second window would hold it. The row it writes serves
        // below as proof that the store is still the same one.
        auto other = Connection::open(store, "LoginWindow");
        addIndicator(*other, {{"a", "甲"}});
        try {
            DatabaseFiles::clearUserStore(m_dir->path(), QDateTime::currentDateTime());
            QFAIL("the store was cleared under an open connection");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), QStringLiteral("清除数据库失败，数据库文件被占用！"));
        }
        // A refused clear must not leave a backup or a half-made store behind.
        QCOMPARE(leftovers(m_dir->path()), QStringList());
        QCOMPARE(rowCount(*other, "data"), 1);
        // A connection can go on reading a file that was replaced under its name. Only a new open
        // shows that data.db itself still holds the row.
        other.reset();
        auto c = Connection::open(store, "t");
        QCOMPARE(rowCount(*c, "data"), 1);
    }

    void clearAfterAReadOnlyCheck() {
        const QString store = UserAdmin::createUserStore(m_dir->path(), "管理员", "586",
                                                         QDateTime::currentDateTime());
        checkDatabaseFile(store); // may leave SQLite's empty side files behind
        // Leftover side files without a connection behind them must not count as a store in use.
        const QString bak =
            DatabaseFiles::clearUserStore(m_dir->path(), QDateTime::currentDateTime());
        QVERIFY(QFileInfo::exists(bak));
        QCOMPARE(storedUsers(store).size(), size_t(1));
    }

    void clearBackupNameIsSafeAndOrdered_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("name");
        QTest::newRow("morning") << QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))
                                 << "2024-05-06_07-08-09.bak";
        QTest::newRow("evening") << QDateTime(QDate(2010, 12, 31), QTime(23, 59, 58))
                                 << "2010-12-31_23-59-58.bak";
    }
    void clearBackupNameIsSafeAndOrdered() {
        QFETCH(QDateTime, when);
        QFETCH(QString, name);
        const QString got = DatabaseFiles::clearBackupName(when);
        QCOMPARE(got, name);
        QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.bak$")
                    .match(got)
                    .hasMatch());
        // one name per second, in time order
        QVERIFY(DatabaseFiles::clearBackupName(when.addSecs(1)) > got);
    }

    // ---------------------------------------------------------------- backup

    void backupPaths_data() {
        // The kind picks the function: default appends .bak to the ledger's full file name, folder
        // puts the fixed name databak.db into the folder given.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("path");
        QTest::newRow("beside the ledger") << "default"
                                           << "/x/y/2011年指标.db"
                                           << "/x/y/2011年指标.db.bak";
        QTest::newRow("folder") << "folder"
                                << "/x/y"
                                << "/x/y/databak.db";
        // A slash at the end must not be doubled.
        QTest::newRow("folder with slash") << "folder"
                                           << "/x/y/"
                                           << "/x/y/databak.db";
    }
    void backupPaths() {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, path);
        QCOMPARE(kind == "default" ? DatabaseFiles::defaultBackupPath(input)
                                   : DatabaseFiles::backupPathInFolder(input),
                 path);
    }

    void backupWhileAnotherConnectionWrites() {
        const QString source = makeLedger(m_dir->path(), "账本")->path();
        BackgroundWriter writer(source);
        // Waits for the first rows, so that the first backup already has some; a failed writer
        // ends the wait.
        while (writer.rowsWritten() == 0 && !writer.failed())
            std::this_thread::yield();

        const QString target = m_dir->filePath("备份/databak.db");
        QVERIFY(QDir(m_dir->path()).mkdir("备份"));
        QString backupError;
        // All rounds use the same target, so from the second on each replaces the backup before
        // it. The copy is opened inside the loop body and closed again before the next round,
        // because a target in use would be refused.
        for (int round = 0; round < 5 && backupError.isEmpty(); ++round) {
            try {
                DatabaseFiles::backup(source, target, m_dir->filePath("data.db"));
                auto copy = Connection::open(target, "copy");
                RecordSet check = copy->query("PRAGMA integrity_check");
                QVERIFY(check.next());
                QCOMPARE(check.text(0), QStringLiteral("ok"));
                // one snapshot: every batch came with its log record
                QCOMPARE(rowCount(*copy, "data"), rowCount(*copy, "rz") * BackgroundWriter::kBatch);
                QVERIFY(rowCount(*copy, "data") > 0);
            } catch (const DbError& e) {
                backupError = e.message();
            }
        }
        // The writer is stopped before the backup's error is looked at, and its own error comes
        // first because it may be the cause.
        QCOMPARE(writer.stop(), QString());
        QCOMPARE(backupError, QString());
        // The folder holds nothing but the finished backup after five rounds, so no temporary file
        // stays behind.
        QCOMPARE(entryNames(m_dir->filePath("备份")), QStringList{"databak.db"});
    }

    void backupReplacesAnOldBackup() {
        auto c = makeLedger(m_dir->path(), "账本");
        addIndicator(*c, {{"a", "新的"}});
        // The ledger's connection stays open: a source in use is allowed, only the target may not
        // be.
        const QString target = DatabaseFiles::defaultBackupPath(c->path());
        // The old file is plain text, so replacing it must not depend on its being a database.
        QVERIFY(writeFile(target, "an old backup"));
        DatabaseFiles::backup(c->path(), target, m_dir->filePath("data.db"));
        auto copy = Connection::open(target, "copy");
        RecordSet rs = copy->query("select a from data");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(0), QStringLiteral("新的"));
        // A leftover .part file would mean the copy was not renamed or cleaned up.
        QVERIFY(!entryNames(m_dir->path()).join(' ').contains(".part"));
    }

    void failedBackupKeepsTheOldOne_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("target folder missing") << "missing folder";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("source missing") << "missing source";
        QTest::newRow("source not a database") << "bad source";
    }
    void failedBackupKeepsTheOldOne() {
        QFETCH(QString, failure);
        QString source = makeLedger(m_dir->path(), "账本")->path();
        QString target = m_dir->filePath("databak.db");
        // For the two source failures this file is the target itself. For the two target failures
        // the target moves elsewhere and this file is a bystander; either way it must keep its
        // content.
        QVERIFY(writeFile(target, "the previous backup"));
        if (failure == "missing folder") {
            target = m_dir->filePath("missing/databak.db");
        } else if (failure == "folder") {
            target = m_dir->filePath("folder");
            QVERIFY(QDir(m_dir->path()).mkdir("folder"));
        } else if (failure == "missing source") {
            source = m_dir->filePath("gone.db");
        } else {
            source = m_dir->filePath("text.db");
            QVERIFY(writeFile(source, "not a database"));
        }
        // Taken after the setup, so the folder and the text file made above are part of the
        // expected state.
        const QStringList entries = entryNames(m_dir->path());
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 DatabaseFiles::backup(source, target, m_dir->filePath("data.db")));
        QCOMPARE(fileBytes(m_dir->filePath("databak.db")), QByteArray("the previous backup"));
        QCOMPARE(entryNames(m_dir->path()), entries);
        // The existing folder must not have received a file either.
        if (failure == "folder")
            QCOMPARE(entryNames(target), QStringList());
    }

    // A backup is renamed over its target, so a target that is a database in
    // use would be pulled from under its connections. Each is refused and
    // nothing changes.
    void backupNeverReplacesADatabaseInUse_data() {
        QTest::addColumn<QString>("source"); // the ledger backed up
        QTest::addColumn<QString>("held");   // another ledger open meanwhile ("": none)
        QTest::addColumn<QString>("target"); // relative to the data folder
        QTest::addColumn<QString>("victim"); // the file that must stay as it was
        QTest::newRow("the ledger itself, in the data folder") << "databak"
                                                               << ""
                                                               << "databak.db"
                                                               << "databak.db";
        QTest::newRow("the ledger itself, through a linked folder") << "databak"
                                                                    << ""
                                                                    << "link/databak.db"
                                                                    << "databak.db";
        QTest::newRow("the user store") << "账本"
                                        << ""
                                        << "data.db"
                                        << "data.db";
        QTest::newRow("a ledger another connection holds") << "账本"
                                                           << "databak"
                                                           << "databak.db"
                                                           << "databak.db";
    }
    void backupNeverReplacesADatabaseInUse() {
        QFETCH(QString, source);
        QFETCH(QString, held);
        QFETCH(QString, target);
        QFETCH(QString, victim);
        // Made for every row, though only one row aims at it; the last check counts its users in
        // all of them.
        UserAdmin::createUserStore(m_dir->path(), "admin", "secret", QDateTime::currentDateTime());
        auto ledger = makeLedger(m_dir->path(), source);
        addIndicator(*ledger, {{"a", "县教育局"}});
        std::unique_ptr<Connection> other;
        if (!held.isEmpty()) {
            // Stays open until the test ends, so this ledger is in use while the backup tries to
            // replace it.
            other = makeLedger(m_dir->path(), held);
            addIndicator(*other, {{"a", "县卫生局"}});
        }
        // The link leads back to the data folder itself, so link/databak.db and databak.db are one
        // file under two paths. Comparing the paths as text would miss that.
        QVERIFY(QFile::link(m_dir->path(), m_dir->filePath("link")));
        // The ledger is open, so its newest rows may still be in the log. That does not matter
        // here: the file only has to stay the same.
        const QByteArray before = fileBytes(m_dir->filePath(victim));
        const QStringList entries = entryNames(m_dir->path());

        QString message;
        try {
            DatabaseFiles::backup(ledger->path(), m_dir->filePath(target),
                                  m_dir->filePath("data.db"));
        } catch (const DbError& e) {
            message = e.message();
        }
        QVERIFY2(message.startsWith("备份失败：") && message.contains("正在使用"),
                 qPrintable(message));
        QCOMPARE(fileBytes(m_dir->filePath(victim)), before);
        QCOMPARE(entryNames(m_dir->path()), entries);
        // The open connections must go on working: a replaced file could still answer queries, so
        // integrity and row count are checked as well as the bytes. The second pointer is null
        // when no other ledger is held.
        for (Connection* c : {ledger.get(), other.get()}) {
            if (!c)
                continue;
            RecordSet check = c->query("PRAGMA integrity_check");
            QVERIFY(check.next());
            QCOMPARE(check.text(0), QString("ok"));
            QCOMPARE(rowCount(*c, "data"), 1);
        }
        QCOMPARE(storedUsers(m_dir->filePath("data.db")).size(), size_t(1));
    }

    // ---------------------------------------------------- files and rights

    // A link at the name of a new file is never written through: the file it
    // points to (missing or there) and the link stay as they were.
    void linkAtTheTargetIsRefused_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("victimExists");
        // Four operations with two states of the link's end make eight rows. A link to nothing is
        // the harder case, because a test for existence follows the link and reports that no file
        // is there.
        for (const char* op : {"ledger", "user store", "backup", "migration"}) {
            QTest::addRow("%s, link to nothing", op) << QString(op) << false;
            QTest::addRow("%s, link to a file", op) << QString(op) << true;
        }
    }
    void linkAtTheTargetIsRefused() {
        QFETCH(QString, operation);
        QFETCH(bool, victimExists);
        const QString data = m_dir->filePath("data");
        const QString backups = m_dir->filePath("backups");
        const QString elsewhere = m_dir->filePath("elsewhere");
        for (const QString& d : {data, backups, elsewhere})
            QVERIFY(QDir().mkpath(d));
        const QString source = makeLedger(data, "账本")->path();
        const QString victim = elsewhere + "/victim.db";
        if (victimExists)
            QVERIFY(writeFile(victim, "someone else's file"));
        // The link takes the exact name the operation is about to create: 新账.db for a ledger,
        // databak.db for a backup, and data.db for both the user store and the migration.
        const QString folder = operation == "backup" ? backups : data;
        const QString link = folder + (operation == "ledger"   ? "/新账.db"
                                       : operation == "backup" ? "/databak.db"
                                                               : "/data.db");
        QVERIFY(QFile::link(victim, link));
        const QStringList entries = entryNames(folder);

        QString message;
        try {
            if (operation == "ledger") {
                DatabaseFiles::createLedger(data, "新账");
            } else if (operation == "user store") {
                UserAdmin::createUserStore(data, "admin", "secret", QDateTime::currentDateTime());
            } else if (operation == "backup") {
                DatabaseFiles::backup(source, link, data + "/data.db");
            } else {
                QTextStream stream(&message);
                // The migration does not throw for this: it returns 1 and names the file it left
                // out in its output. The message is emptied afterwards because the check on the
                // exception text covers only the other three operations.
                QCOMPARE(legacy::runMigrateCommand(legacyFixtureDir(), data, stream), 1);
                QVERIFY2(message.contains("data.mdb：未迁移"), qPrintable(message));
                message.clear();
            }
        } catch (const DbError& e) {
            message = e.message();
        }
        if (operation != "migration")
            QVERIFY2(message.contains("是符号链接，已拒绝写入。"), qPrintable(message));
        // The link must still be there and point to the same place, neither replaced by a real
        // file nor removed.
        QCOMPARE(QFileInfo(link).symLinkTarget(), victim);
        QCOMPARE(QFileInfo::exists(victim), victimExists);
        if (victimExists)
            QCOMPARE(fileBytes(victim), QByteArray("someone else's file"));
        // With a link to nothing, a file written through it would turn up in this folder.
        QCOMPARE(entryNames(elsewhere), victimExists ? QStringList{"victim.db"} : QStringList());
        if (operation != "migration") // the migrated ledger is there besides
            QCOMPARE(entryNames(folder), entries);
    }

    // Every file the program makes is its owner's only, whatever the umask
    // lets through; SQLite gives the log and shared-memory files the rights
    // of their database.
    void createdFilesAreOwnerOnly() {
        // This mask lets group and others read: a file created with 0666 would end as 0644. Only
        // files that are restricted on purpose reach 0600. The mask applies to the whole process,
        // hence the saved value.
        const mode_t savedMask = ::umask(022);
        const QDateTime now(QDate(2026, 12, 14), QTime(9, 30));
        const QString dir = m_dir->path();
        UserAdmin::createUserStore(dir, "admin", "secret", now);
        DatabaseFiles::clearUserStore(dir, now); // a new data.db, the old one aside
        const QString ledger = DatabaseFiles::createLedger(dir, "2026年指标");
        QVERIFY(QDir(dir).mkdir("backups"));
        DatabaseFiles::backup(ledger, dir + "/backups/databak.db", dir + "/data.db");
        QVERIFY(IniFile::write(dir + "/config.ini", "数据库", "文件名", "2026年指标.db"));
        // Connection and lock both stay alive until the end of the test, because the log,
        // shared-memory and lock files in the list are looked for while they are in use.
        auto c = Connection::open(ledger, "t");
        addIndicator(*c, {{"a", "甲"}});
        LedgerLock lock(ledger);
        QCOMPARE(lock.take("admin", now), LedgerLock::Outcome::Taken);
        ::umask(savedMask);

        const QStringList files{"data.db",
                                DatabaseFiles::clearBackupName(now),
                                "2026年指标.db",
                                "2026年指标.db-wal",
                                "2026年指标.db-shm",
                                "2026年指标.db.lock",
                                "2026年指标.db.lock.holder",
                                "backups/databak.db",
                                "config.ini"};
        // Gathers every file with wrong rights and its mode in octal, such as "data.db 644", so
        // one run names them all. A file that is missing is listed as well.
        QStringList wrong;
        for (const QString& name : files) {
            struct stat st {};
            // lstat looks at the entry itself, so a link in place of the file fails the test for a
            // regular file. The mask 07777 takes in the set-id and sticky bits besides the nine
            // permission bits, and none of them may be set.
            if (::lstat(QFile::encodeName(m_dir->filePath(name)).constData(), &st) != 0 ||
                !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600)
                wrong << QStringLiteral("%1 %2").arg(name).arg(st.st_mode & 07777, 0, 8);
        }
        QCOMPARE(wrong, QStringList());
        // The holder's record must still be readable through the lock with these rights.
        QCOMPARE(lock.holder().user, QString("admin"));
    }

    // A backup replaces a plain earlier backup only: a database another
    // program has open, a ledger the login lists, or such a name in the data
    // folder is refused, and nothing there changes.
    void backupRefusesDatabasesOfOthers_data() {
        QTest::addColumn<QString>("target"); // below the test folder
        // What stands at the target: "lock" is a ledger held by a LedgerLock, a value starting
        // with a hyphen is a ledger with a side file of that suffix, "ledger" is just a closed
        // ledger, and an empty value is nothing at all.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        // The %1 stays open here and is filled with the target's path in the system's notation
        // once the test knows its folder.
        const QString inUse = "备份失败：备份目标“%1”正被其他程序使用。";
        QTest::newRow("a ledger another program has locked") << "backups/databak.db"
                                                             << "lock" << inUse;
        QTest::newRow("a log beside it") << "backups/databak.db"
                                         << "-wal" << inUse;
        QTest::newRow("a journal beside it") << "backups/databak.db"
                                             << "-journal" << inUse;
        QTest::newRow("a ledger of the data folder")
            << "data/databak.db"
            << "ledger"
            << "备份失败：备份目标“%1”是账套数据库，不能被覆盖。";
        // Nothing exists at this target. The name alone is refused, since a databak.db in the data
        // folder would be listed as a ledger at login.
        QTest::newRow("a ledger name in the data folder")
            << "data/databak.db"
            << ""
            << "备份失败：备份目标“%1”在数据目录中，登录时会被当作账套列出，请选择其他目录。";
    }
    void backupRefusesDatabasesOfOthers() {
        QFETCH(QString, target);
        QFETCH(QString, setup);
        QFETCH(QString, message);
        const QString data = m_dir->filePath("data");
        const QString backups = m_dir->filePath("backups");
        QVERIFY(QDir().mkpath(data) && QDir().mkpath(backups));
        auto source = makeLedger(data, "账本");
        addIndicator(*source, {{"a", "县教育局"}});
        const QString path = m_dir->filePath(target);
        // Every setup but the empty one starts from a real ledger at the target. The result is
        // dropped, so its connection closes at once and the refusal cannot come from that.
        if (!setup.isEmpty())
            makeLedger(QFileInfo(path).absolutePath(), "databak");
        // Declared outside the branch so that the lock lasts until after the backup call.
        std::unique_ptr<LedgerLock> lock;
        if (setup == "lock") {
            lock = std::make_unique<LedgerLock>(path);
            QCOMPARE(lock->take("王会计", QDateTime::currentDateTime()),
                     LedgerLock::Outcome::Taken);
        } else if (setup.startsWith('-')) {
            // The suffix is added to the full name, giving databak.db-wal or databak.db-journal,
            // where SQLite keeps changes that are not yet in the database file.
            QVERIFY(writeFile(path + setup, "changes not yet in the file"));
        }
        const QString folder = QFileInfo(path).absolutePath();
        const QStringList entries = entryNames(folder);
        const QByteArray before = fileBytes(path);

        QString got;
        try {
            DatabaseFiles::backup(source->path(), path, data + "/data.db");
        } catch (const DbError& e) {
            got = e.message();
        }
        // The whole message is compared, because each reason for refusing has its own text and the
        // right one must be chosen.
        QCOMPARE(got, message.arg(QDir::toNativeSeparators(path)));
        QCOMPARE(entryNames(folder), entries);
        QCOMPARE(fileBytes(path), before);
    }

    // A relative name that looks like a URI ("file:x") is a folder below the
    // working folder like any other: SQLite never reads it as a URI.
    void uriLikeFolderNameIsAFolder() {
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        QString out;
        QTextStream stream(&out);
        // Read as a URI, file:x would name a file x. The comparisons below expect a folder called
        // file:x instead, with the migrated ledger and user store inside.
        const int code = legacy::runMigrateCommand(legacyFixtureDir(), "file:x", stream);
        // Set back before the first comparison: a failed comparison returns from the slot at once,
        // and the later code would run in a temporary folder that cleanup removes.
        QVERIFY(QDir::setCurrent(saved));
        QCOMPARE(code, 0);
        QCOMPARE(entryNames(m_dir->path()), QStringList{"file:x"});
        QCOMPARE(entryNames(m_dir->filePath("file:x")), (QStringList{"2010年指标.db", "data.db"}));
        QCOMPARE(storedUsers(m_dir->filePath("file:x/data.db")).empty(), false);
    }

private:
    // Made anew for each data row; resetting it deletes the folder with all its content. The
    // connections are locals of the tests, so they are closed before cleanup does this.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Slots whose names end in _data only fill the table for the test of the same name and are not run
// as tests themselves.
QTEST_GUILESS_MAIN(DatabaseFilesTest)
#include "test_database_files.moc"
