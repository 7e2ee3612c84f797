// The wait between login attempts after wrong passwords: its growth, the
// refusal before the password is checked, and where the failures are kept.
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/settings/Clock.h"
#include "core/users/Login.h"
#include "core/users/UserAdmin.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace {

// The clocks in these tests start here and move only when a test sets them, so the expected waits
// follow from the offsets in the data and not from real time.
const QDateTime kStart(QDate(2026, 12, 13), QTime(9, 30, 0));

// Plain stored passwords: the throttle, not the hash, is under test.
const std::vector<UserRecord> kUsers{{"admin", "secret", {}, "管理员"},
                                     {"张会计", "888", {}, "普通用户"}};

// One login attempt `afterMs` after the previous one, and what it answers.
struct Attempt {
    // Counted from the previous attempt even if that one was refused; negative when the clock is
    // set back.
    qint64 afterMs;
    QString user;
    QString password;
    QString message; // "" for a login
};

QString wrongWaiting(int seconds) {
    return QStringLiteral("密码不对！\n请 %1 秒后再试。").arg(seconds);
}
QString tooSoon(int seconds) {
    return QStringLiteral("登录尝试过于频繁，请 %1 秒后再试。").arg(seconds);
}

// The password matches neither user. `wait` is the wait that this failure itself starts, in
// seconds.
Attempt wrong(qint64 afterMs, int wait, const QString& user = "admin") {
    return {afterMs, user, "nope", wrongWaiting(wait)};
}
// An empty message expects a login; otherwise the right password is expected to be refused with
// that text.
Attempt right(qint64 afterMs, const QString& message = {}, const QString& user = "admin") {
    return {afterMs, user, user == "admin" ? "secret" : "888", message};
}

// Asks sqlite_master, so a store without the table gives the count 0 instead of a failed query.
bool hasFailureTable(Connection& c) {
    RecordSet rs = c.query(
        "select count(*) from sqlite_master where type = 'table' and name = 'login_failures'");
    return rs.next() && rs.value(0).toInt() == 1;
}

} // namespace

// Lets the list be a column type of the test data; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<Attempt>)

class LoginThrottleTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_template;
    // Replaced before each test; dropping the old object removes its directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

    // The throttle takes the time from its own clock, so a test moves the clock before it calls
    // this.
    LoginResult attempt(LoginThrottle& throttle, const Attempt& a) {
        return checkLogin("a.db", a.user, a.password, kUsers, &throttle);
    }

private slots:
    // A user store as the program makes it: without the failure table.
    void initTestCase() {
        UserAdmin::createUserStore(m_template.path(), "admin", "secret", kStart);
    }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath("data.db");
        QVERIFY(QFile::copy(m_template.filePath("data.db"), m_path));
    }
    // A failed check returns from the test at once, so the flag is taken off here too and not just
    // at the end of unwritableStore().
    void cleanup() { Connection::setReadOnly(m_path, false); }

    void waitAfter_data() {
        QTest::addColumn<qint64>("failures");
        QTest::addColumn<int>("seconds");
        // The wait is 2^(n-1) seconds, capped at 30: the fifth failure gives 16, the sixth would
        // give 32 and gives 30. The count 2^40 shows that the cap also holds where doubling that
        // often would overflow, and a negative count means no wait.
        const std::pair<qint64, int> table[] = {{-3, 0}, {0, 0},         {1, 1},  {2, 2},
                                                {3, 4},  {4, 8},         {5, 16}, {6, 30},
                                                {7, 30}, {1LL << 40, 30}};
        for (const auto& [failures, seconds] : table)
            QTest::addRow("%lld", failures) << failures << seconds;
    }
    void waitAfter() {
        QFETCH(qint64, failures);
        QFETCH(int, seconds);
        QCOMPARE(LoginThrottle::waitAfter(failures), seconds);
    }

    void attempts_data() {
        QTest::addColumn<QList<Attempt>>("attempts");
        // Each attempt comes exactly when the wait before it ends, so a wait is over at its last
        // millisecond and not one later.
        QTest::newRow("each wait doubles, up to 30 s")
            << QList<Attempt>{wrong(0, 1),     wrong(1000, 2),   wrong(2000, 4),  wrong(4000, 8),
                              wrong(8000, 16), wrong(16000, 30), wrong(30000, 30)};
        // the right password is not even checked, and the count stays
        QTest::newRow("too soon is refused uncounted")
            << QList<Attempt>{wrong(0, 1), right(500, tooSoon(1)), wrong(500, 2)};
        // The second failure starts 2000 ms. After 1 ms, 1999 are left, shown as 2 s; 1000 ms
        // later 999 are left, shown as 1 s; 999 ms later none are left and the password is
        // checked. The answer is then 4 s, the wait of a third failure, so the two refusals were
        // not counted.
        QTest::newRow("the wait left is rounded up")
            << QList<Attempt>{wrong(0, 1),
                              wrong(1000, 2),
                              {1, "admin", "nope", tooSoon(2)},
                              {1000, "admin", "nope", tooSoon(1)},
                              {999, "admin", "nope", wrongWaiting(4)}};
        // Without the reset at the login, the last failure would be the third and announce 4 s.
        QTest::newRow("a right password ends the failures")
            << QList<Attempt>{wrong(0, 1), wrong(1000, 2), right(2000), wrong(0, 1)};
        // At the same moment admin has to wait while the other user logs in, fails and gets a
        // first wait of 1 s. That login does not end admin's wait either.
        QTest::newRow("per user name")
            << QList<Attempt>{wrong(0, 1), right(0, {}, "张会计"), wrong(0, 1, "张会计"),
                              right(0, tooSoon(1)), right(1000)};
        // a failure stamped in the future holds no one off
        QTest::newRow("clock set back") << QList<Attempt>{wrong(0, 1), right(-3600 * 1000)};
    }
    void attempts() {
        QFETCH(QList<Attempt>, attempts);
        // Declared before the throttle, which gets a bare pointer to it, so the store is destroyed
        // after the throttle.
        auto store = Connection::open(m_path, "test");
        FixedClock clock(kStart);
        LoginThrottle throttle(store.get(), clock);
        for (qsizetype k = 0; k < attempts.size(); ++k) {
            const Attempt& a = attempts[k];
            // The offsets add up: the clock goes on from the previous attempt and not from kStart.
            clock.set(clock.now().addMSecs(a.afterMs));
            const LoginResult r = attempt(throttle, a);
            QVERIFY2(r.message == a.message,
                     qPrintable(QString("attempt %1: %2").arg(k).arg(r.message)));
            // Message and kind have to agree: a login has no text, and a refusal has one.
            QCOMPARE(r.kind == LoginResult::Ok, a.message.isEmpty());
        }
    }

    // The failures outlast the program; an older store gets the table made.
    void keptAcrossAReopen() {
        // One clock serves both runs, so the time goes on across the reopening.
        FixedClock clock(kStart);
        {
            auto store = Connection::open(m_path, "first run");
            QVERIFY(!hasFailureTable(*store));
            LoginThrottle throttle(store.get(), clock);
            QCOMPARE(throttle.secondsLeft("admin"), 0);
            QCOMPARE(attempt(throttle, wrong(0, 1)).message, wrongWaiting(1));
            clock.set(clock.now().addSecs(1));
            QCOMPARE(attempt(throttle, wrong(0, 2)).message, wrongWaiting(2));
            QVERIFY(hasFailureTable(*store));
        }
        // 500 ms of the 2 s have passed; the 1.5 s left are shown as 2. After 1500 ms more the
        // wait is over, and the next failure gives 4 s. A count begun anew would give 1 s, so the
        // two failures were read from the file.
        clock.set(clock.now().addMSecs(500));
        auto store = Connection::open(m_path, "second run");
        LoginThrottle throttle(store.get(), clock);
        QCOMPARE(attempt(throttle, right(0)).message, tooSoon(2));
        clock.set(clock.now().addMSecs(1500));
        QCOMPARE(attempt(throttle, wrong(0, 4)).message, wrongWaiting(4));
    }

    // A store that cannot take the failures still lets users in after the
    // wait, which is then kept in memory only.
    void unwritableStore_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("damage");
        QTest::newRow("read-only file") << true << QString();
        // The name is the expected one, but the single column x cannot hold a failure.
        QTest::newRow("table of another shape") << false << "create table login_failures (x)";
    }
    void unwritableStore() {
        QFETCH(bool, readOnly);
        QFETCH(QString, damage);
        if (!damage.isEmpty())
            QCOMPARE(test::execRaw(m_path, {damage}), QString());
        // Set after the damage is done, which needs a writable file, and before the throttle's
        // connection is opened.
        Connection::setReadOnly(m_path, readOnly);
        FixedClock clock(kStart);
        {
            auto store = Connection::open(m_path, "test");
            LoginThrottle throttle(store.get(), clock);
            QCOMPARE(attempt(throttle, wrong(0, 1)).message, wrongWaiting(1));
            // The refusal shows that the failure was counted although the store could not take it.
            QCOMPARE(attempt(throttle, right(0)).message, tooSoon(1));
            clock.set(clock.now().addSecs(1));
            QCOMPARE(attempt(throttle, right(0)).kind, LoginResult::Ok);
        }
        // The block above has closed the store; it is opened again to see what reached the file.
        // Neither case may have left a failure there.
        Connection::setReadOnly(m_path, false);
        auto store = Connection::open(m_path, "check");
        if (readOnly)
            QVERIFY(!hasFailureTable(*store));
        else
            QCOMPARE(test::rowCount(*store, "login_failures"), 0);
    }

    // Values of a damaged or hostile store never lock anyone out for longer
    // than the longest wait.
    void storedValues_data() {
        // An SQL literal that is pasted into the insert as it stands, so a row can also store
        // quoted text.
        QTest::addColumn<QString>("failures");
        // How long before kStart the failure happened; negative puts it after kStart.
        QTest::addColumn<qint64>("agoMs");
        QTest::addColumn<int>("secondsLeft");
        // Three failures mean a wait of 4 s, of which 1 s has passed.
        QTest::newRow("three, one second ago") << "3" << qint64(1000) << 3;
        QTest::newRow("huge count") << "9223372036854775807" << qint64(0) << 30;
        QTest::newRow("negative count") << "-5" << qint64(0) << 0;
        QTest::newRow("text for a count") << "'many'" << qint64(0) << 0;
        // Nine failures would mean 30 s, but a stamp ahead of the clock counts as no wait.
        QTest::newRow("stamped a year ahead") << "9" << qint64(-365LL * 86400 * 1000) << 0;
    }
    void storedValues() {
        QFETCH(QString, failures);
        QFETCH(qint64, agoMs);
        QFETCH(int, secondsLeft);
        const qint64 at = kStart.toMSecsSinceEpoch() - agoMs;
        // The type integer in SQLite is an affinity and not a check, so the column also accepts
        // the text 'many'.
        QCOMPARE(
            test::execRaw(m_path, {"create table login_failures (username text primary key "
                                   "not null, failures integer not null, last_failure_ms "
                                   "integer not null)",
                                   QString("insert into login_failures values ('admin', %1, %2)")
                                       .arg(failures)
                                       .arg(at)}),
            QString());
        auto store = Connection::open(m_path, "test");
        FixedClock clock(kStart);
        LoginThrottle throttle(store.get(), clock);
        QCOMPARE(throttle.secondsLeft("admin"), secondsLeft);
        QCOMPARE(throttle.secondsLeft("张会计"), 0);
        // counting on from there never overflows
        clock.set(kStart.addSecs(60));
        // After 60 s even the longest wait is over. The result has to be at least 1 from
        // 9223372036854775807, where adding one would overflow, and from -5 and the text as well.
        QVERIFY(throttle.recordFailure("admin") >= 1);
    }

    // No user store at all: the failures are counted in memory.
    void noStore() {
        FixedClock clock(kStart);
        // A null store is allowed; the waits are the same as with one.
        LoginThrottle throttle(nullptr, clock);
        QCOMPARE(attempt(throttle, wrong(0, 1)).message, wrongWaiting(1));
        QCOMPARE(attempt(throttle, right(0)).message, tooSoon(1));
    }
};

QTEST_GUILESS_MAIN(LoginThrottleTest)
#include "test_login_throttle.moc"
