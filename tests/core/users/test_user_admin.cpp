// The user operations: role checks in the core, messages, the last
// administrator, and passwords stored as hashes.
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/OperationLog.h"
#include "core/db/UserStore.h"
#include "core/users/AdminTasks.h"
#include "core/users/Login.h"
#include "core/users/Passwords.h"
#include "core/users/UserAdmin.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace {

// Ten days after the day given to admin in the template, so a user added now sorts last by day.
const QDateTime kNow(QDate(2026, 12, 13), QTime(9, 30, 0));

// The number of a value goes into the names of the test rows.
enum class Op { Add, Promote, Demote, Delete, Reset };

// The targets are fixed and exist in the template, so the actor alone decides the result. Demote
// takes admin2 and not admin, because one administrator remains and the rule about the last one
// stays out of the way.
UserAdmin::Outcome perform(Connection& c, Op op, const QString& actor) {
    switch (op) {
    case Op::Add:
        return UserAdmin::addUser(c, actor, "新会计", "pw", "pw", false, kNow);
    case Op::Promote:
        return UserAdmin::changeRole(c, actor, "张会计", true);
    case Op::Demote:
        return UserAdmin::changeRole(c, actor, "admin2", false);
    case Op::Delete:
        return UserAdmin::deleteUser(c, actor, "张会计");
    case Op::Reset:
        return UserAdmin::resetPassword(c, actor, "张会计", "586");
    }
    // Reached only with a value outside the enum; the empty outcome then fails the comparison of
    // the message.
    return {};
}

// Every row of yh as "name|stored password|role", in name order.
QStringList snapshot(Connection& c) {
    // Taken before and after an operation, the two lists show whether the store really changed,
    // whatever the outcome reports.
    QStringList out;
    RecordSet rs = c.query("select username, password, a from yh order by username");
    while (rs.next())
        out << rs.text(0) + '|' + rs.text(1) + '|' + rs.text(2);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Op)

class UserAdminTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_template;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir and so destroyed before it: the connection is closed before its
    // directory is removed.
    std::unique_ptr<Connection> m_users;

private slots:
    // One user store, copied for every test: hashing is slow by design.
    void initTestCase() {
        // The first administrator, dated 2026-12-03, between the users inserted below and those
        // added at kNow.
        UserAdmin::createUserStore(m_template.path(), "admin", "secret", kNow.addDays(-10));
        auto users = Connection::open(m_template.filePath("data.db"), "setup");
        // a clerk with a plain password kept from an older user store
        users->insert("yh", {{"username", "张会计"},
                             {"password", "888"},
                             {"day", "2026-06-01 10:00:00"},
                             {"a", "普通用户"}});
        // The second administrator, so that a test can demote one without touching the last. Its
        // day is the earliest of all.
        users->insert("yh", {{"username", "admin2"},
                             {"password", Passwords::hash("two")},
                             {"day", "2026-01-01 10:00:00"},
                             {"a", "管理员"}});
        // init() copies data.db alone. Rows still in the write-ahead log would not be in the
        // copies, so the log is first written back into the main file.
        users->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString path = m_dir->filePath("data.db");
        QVERIFY(QFile::copy(m_template.filePath("data.db"), path));
        m_users = Connection::open(path, "test");
    }
    // Closes the connection before the next init() replaces the directory under it.
    void cleanup() { m_users.reset(); }

    void roleRules_data() {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("message");
        // Pairs each operation with its success message; the refusal is the same text for all of
        // them.
        const std::pair<Op, const char*> ops[] = {
            {Op::Add, "用户添加成功！"},
            {Op::Promote, "权限修改成功！"},
            {Op::Demote, "权限修改成功！"},
            {Op::Delete, "用户删除成功！"},
            {Op::Reset, "密码已重置为‘586’，请尽快登录修改！"}};
        for (const auto& [op, ok] : ops) {
            // The number keeps the row names apart: Promote gives "ordinary 1", "unknown 1" and
            // "admin 1".
            const QString name = QString::number(int(op));
            QTest::addRow("ordinary %s", qPrintable(name)) << op << "张会计"
                                                           << "此操作需管理员权限！";
            // a name not in the store, or a role that only looks like one
            QTest::addRow("unknown %s", qPrintable(name)) << op << "ghost"
                                                          << "此操作需管理员权限！";
            QTest::addRow("admin %s", qPrintable(name)) << op << "admin" << QString::fromUtf8(ok);
        }
    }

    void roleRules() {
        QFETCH(Op, op);
        QFETCH(QString, actor);
        QFETCH(QString, message);
        const QStringList before = snapshot(*m_users);
        const UserAdmin::Outcome outcome = perform(*m_users, op, actor);
        QCOMPARE(outcome.message, message);
        const bool allowed = actor == "admin";
        // Message, flag and stored rows are compared separately, so a refusal that still writes
        // fails, and so does a success that writes nothing.
        QCOMPARE(outcome.changed, allowed);
        QCOMPARE(snapshot(*m_users) != before, allowed);
    }

    void messages_data() {
        QTest::addColumn<QString>("op");
        // The meaning depends on the operation: three texts for "own" and "add", the user's name
        // for the others, and for "reset" also the new password if there is a second one.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("changed");
        // own password: old, new, repeat (as 张会计, whose stored value is plain)
        QTest::newRow("own: empty old")
            << "own" << QStringList{"", "n", "n"} << "密码不能为空！" << false;
        QTest::newRow("own: empty repeat")
            << "own" << QStringList{"888", "n", ""} << "密码不能为空！" << false;
        QTest::newRow("own: differ")
            << "own" << QStringList{"888", "n", "m"} << "两次输入的新密码不相同！" << false;
        // One digit off the stored 888; the two new passwords agree, so only the old one can be
        // refused.
        QTest::newRow("own: wrong old")
            << "own" << QStringList{"889", "n", "n"} << "原密码不对！" << false;
        QTest::newRow("own: ok") << "own" << QStringList{"888", "n", "n"} << "密码修改成功！"
                                 << true;
        // add: name, password, repeat
        QTest::newRow("add: empty name")
            << "add" << QStringList{"", "p", "p"} << "用户名不能为空！" << false;
        QTest::newRow("add: exists")
            << "add" << QStringList{"张会计", "p", "p"} << "该用户已存在！" << false;
        QTest::newRow("add: differ")
            << "add" << QStringList{"李出纳", "p", "q"} << "两次输入的新密码不相同！" << false;
        // The two passwords are equal, so the answer cannot come from the check that they match.
        QTest::newRow("add: empty password")
            << "add" << QStringList{"李出纳", "", ""} << "密码不能为空！" << false;
        // The name has eleven characters, one over the limit of ten. The message counts
        // characters, not bytes.
        QTest::newRow("add: too long")
            << "add" << QStringList{"一二三四五六七八九十一", "p", "p"}
            << "“用户名”太长：最多10个字，现有11个字，多了1个字。" << false;
        // A quote in the name would end the string early in a statement put together as text.
        QTest::newRow("add: quote in name")
            << "add" << QStringList{"O'Brien", "p", "p"} << "用户添加成功！" << true;
        // the edit tab: nothing selected, or a user gone since the list was shown
        QTest::newRow("role: none")
            << "role" << QStringList{""} << "请双击列表选择一个用户！" << false;
        QTest::newRow("delete: none")
            << "delete" << QStringList{""} << "请双击列表选择一个用户！" << false;
        QTest::newRow("reset: none")
            << "reset" << QStringList{""} << "请双击列表选择一个用户！" << false;
        // The three operations on "ghost" also have to set userGone, which messages() checks by
        // that name.
        QTest::newRow("role: gone")
            << "role" << QStringList{"ghost"} << "该用户已不存在！" << false;
        QTest::newRow("delete: gone")
            << "delete" << QStringList{"ghost"} << "该用户已不存在！" << false;
        QTest::newRow("reset: gone")
            << "reset" << QStringList{"ghost"} << "该用户已不存在！" << false;
        // The message repeats the password it was given. The other reset rows pass none and get
        // 586 from messages().
        QTest::newRow("reset: configured value") << "reset" << QStringList{"张会计", "1234"}
                                                 << "密码已重置为‘1234’，请尽快登录修改！" << true;
    }

    void messages() {
        QFETCH(QString, op);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(bool, changed);
        const QStringList before = snapshot(*m_users);
        UserAdmin::Outcome outcome;
        // args[0] to args[2] are read without a check, so a row must bring as many values as its
        // operation uses. Only the second value of "reset" may be left out.
        if (op == "own")
            outcome = UserAdmin::changeOwnPassword(*m_users, "张会计", args[0], args[1], args[2]);
        else if (op == "add")
            outcome = UserAdmin::addUser(*m_users, "admin", args[0], args[1], args[2], false, kNow);
        else if (op == "role")
            outcome = UserAdmin::changeRole(*m_users, "admin", args[0], true);
        else if (op == "delete")
            outcome = UserAdmin::deleteUser(*m_users, "admin", args[0]);
        else
            outcome = UserAdmin::resetPassword(*m_users, "admin", args[0], args.value(1, "586"));
        QCOMPARE(outcome.message, message);
        QCOMPARE(outcome.changed, changed);
        QCOMPARE(snapshot(*m_users) != before, changed);
        // True for the name "ghost" alone: an empty selection is refused too, but it does not mean
        // that a user has gone.
        QCOMPARE(outcome.userGone, args.value(0) == "ghost");
    }

    // The quotes in name and password have to come back unchanged: find() must match the name, and
    // verify() the password.
    void addedUserIsStoredWithHashAndRole() {
        QVERIFY(
            UserAdmin::addUser(*m_users, "admin", "O'Brien", "pw'1", "pw'1", true, kNow).changed);
        const auto user = UserStore::find(*m_users, "O'Brien");
        QVERIFY(user);
        QCOMPARE(user->role, QString("管理员"));
        QCOMPARE(user->day, QString("2026-12-13 09:30:00"));
        QVERIFY(Passwords::isHashForm(user->password));
        QVERIFY(Passwords::verify("pw'1", user->password));
        // the list of the administration: oldest day first
        QStringList names;
        // The days are 2026-01-01 for admin2, 2026-06-01 for the clerk, 2026-12-03 for admin and
        // 2026-12-13 for the user just added.
        for (const UserRecord& u : UserStore::listByDay(*m_users))
            names << u.username;
        QCOMPARE(names, (QStringList{"admin2", "张会计", "admin", "O'Brien"}));
    }

    void lastAdministratorStays() {
        // with two administrators one may go
        QCOMPARE(UserAdmin::changeRole(*m_users, "admin", "admin2", false).message,
                 QString("权限修改成功！"));
        // From here on admin is the only administrator, acting on its own account.
        const QStringList before = snapshot(*m_users);
        auto demote = UserAdmin::changeRole(*m_users, "admin", "admin", false);
        QVERIFY(!demote.changed);
        QCOMPARE(demote.message,
                 QString("“admin”是最后一个管理员，不能改为普通用户，否则将无人能管理用户！"));
        auto remove = UserAdmin::deleteUser(*m_users, "admin", "admin");
        QVERIFY(!remove.changed);
        QCOMPARE(remove.message,
                 QString("“admin”是最后一个管理员，不能删除，否则将无人能管理用户！"));
        // Neither refused operation may have touched a row.
        QCOMPARE(snapshot(*m_users), before);
        // keeping the role is no demotion
        QVERIFY(UserAdmin::changeRole(*m_users, "admin", "admin", true).changed);
    }

    void plainPasswordIsAcceptedThenReplacedByHash() {
        QVERIFY(checkLogin("a.db", "张会计", "888", UserStore::listByLastLogin(*m_users)).kind ==
                LoginResult::Ok);
        QVERIFY(
            UserAdmin::changeOwnPassword(*m_users, "张会计", "888", "新密码", "新密码").changed);
        const QString stored = UserStore::find(*m_users, "张会计")->password;
        QVERIFY(Passwords::isHashForm(stored));
        // The stored text must not contain the password itself, whatever its form.
        QVERIFY(!stored.contains("新密码"));
        // Read again after the change: checkLogin() works on the list it is handed, and the
        // earlier list still held the plain 888.
        const auto users = UserStore::listByLastLogin(*m_users);
        QCOMPARE(checkLogin("a.db", "张会计", "新密码", users).kind, LoginResult::Ok);
        // These calls pass no throttle, so a wrong password is answered as such and leads to no
        // wait.
        QCOMPARE(checkLogin("a.db", "张会计", "888", users).kind, LoginResult::WrongPassword);
    }

    // The reset stores a hash as well, and the user can log in with the announced password at
    // once.
    void resetPasswordLogsIn() {
        QVERIFY(UserAdmin::resetPassword(*m_users, "admin", "张会计", "586").changed);
        const QString stored = UserStore::find(*m_users, "张会计")->password;
        QVERIFY(Passwords::isHashForm(stored));
        QCOMPARE(checkLogin("a.db", "张会计", "586", UserStore::listByLastLogin(*m_users)).kind,
                 LoginResult::Ok);
    }

    // The operations get the actor as a name only, so the role has to come from the store at the
    // time of the call and not from the login.
    void actorDemotedMeanwhileIsRefused() {
        // admin2 takes admin's role away; admin's next operation is refused by the store's word
        QVERIFY(UserAdmin::changeRole(*m_users, "admin2", "admin", false).changed);
        QCOMPARE(UserAdmin::deleteUser(*m_users, "admin", "张会计").message,
                 QString("此操作需管理员权限！"));
    }

    // Clearing the database and reading the log ask the store for the role,
    // whatever a window shows or hides.
    void administratorTasks_data() {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QString>("actor");
        // Two tasks by four actors give eight rows. An empty name has to be refused like an
        // unknown one.
        for (const bool clear : {false, true}) {
            for (const char* actor : {"admin", "张会计", "ghost", ""})
                QTest::addRow("%s by '%s'", clear ? "clear" : "log", actor)
                    << clear << QString::fromUtf8(actor);
        }
    }
    void administratorTasks() {
        QFETCH(bool, clear);
        QFETCH(QString, actor);
        const bool allowed = actor == "admin";
        const QString message = allowed ? QString() : QString("此操作需管理员权限！");
        const QString ledger = test::makeLedger(m_dir->path())->path();
        // Gives the log exactly one record for the allowed read to return. The temporary
        // connection is closed at the end of this statement.
        OperationLog::write(*Connection::open(ledger, "setup"), "admin", "删除指标：ID-5", kNow);
        m_users.reset(); // a clear wants the store closed
        const QString store = m_dir->filePath("data.db");
        // The file is compared byte by byte, which also shows changes that a comparison of the
        // users would not.
        const QByteArray before = test::fileBytes(store);
        if (clear) {
            // An allowed clear leaves one backup file. A refused one leaves none, so the role must
            // be checked before anything is written to the directory.
            const AdminTasks::Cleared cleared =
                AdminTasks::clearDatabase(m_dir->path(), actor, kNow);
            QCOMPARE(cleared.message, message);
            QCOMPARE(cleared.done, allowed);
            QCOMPARE(QDir(m_dir->path()).entryList({"*.bak"}).size(), allowed ? 1 : 0);
        } else {
            // An actor who is refused gets no records along with the message.
            const AdminTasks::LogRead read =
                AdminTasks::readOperationLog(m_dir->path(), ledger, actor);
            QCOMPARE(read.message, message);
            QCOMPARE(read.allowed, allowed);
            QCOMPARE(read.records.size(), size_t(allowed ? 1 : 0));
        }
        // An allowed clear is the one case in which data.db may change; reading the log leaves it
        // as it was even for admin.
        if (!allowed || !clear)
            QCOMPARE(test::fileBytes(store), before);
    }
};

QTEST_GUILESS_MAIN(UserAdminTest)
#include "test_user_admin.moc"
