/*
 * Pins down what a stored password may look like and when a typed one matches it. One test makes
 * fresh hashes and checks them against right and wrong input. The two table-driven tests feed
 * fixed pairs to the match and to the format check, each through a _data slot that Qt Test runs
 * first to fill the rows. Plain text from older stores must still match, but an empty password on
 * either side must not.
 */
#include "core/users/Passwords.h"

#include <QtTest>

using namespace velmora;

class PasswordsTest : public QObject {
    Q_OBJECT

private slots:
    // The second row makes the length and near-miss checks run on characters that take several
    // bytes each in UTF-8.
    void hashFormVerifies_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("digits") << "586";
        QTest::newRow("Chinese") << "管理员密码";
    }
    void hashFormVerifies() {
        QFETCH(QString, password);
        const QString stored = Passwords::hash(password);
        QVERIFY(stored.startsWith("$argon2id$"));
        QVERIFY(Passwords::isHashForm(stored));
        QVERIFY(!stored.contains(password));
        QVERIFY(Passwords::verify(password, stored));
        QVERIFY(!Passwords::verify(password + "x", stored));
        // Drops the last character, so "586" becomes "58": a match on a mere prefix would show up
        // here.
        QVERIFY(!Passwords::verify(password.left(password.size() - 1), stored));
        // salted: the same password never gives the same stored form
        const QString again = Passwords::hash(password);
        QVERIFY(again != stored);
        QVERIFY(Passwords::verify(password, again));
    }

    void verify_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("match");
        QTest::newRow("legacy plain") << "123"
                                      << "123" << true;
        QTest::newRow("legacy plain, wrong") << "124"
                                             << "123" << false;
        QTest::newRow("legacy plain, case") << "abc"
                                            << "ABC" << false;
        QTest::newRow("legacy plain, extra space") << "123 "
                                                   << "123" << false;
        QTest::newRow("legacy plain, prefix") << "12"
                                              << "123" << false;
        QTest::newRow("legacy Chinese") << "密码"
                                        << "密码" << true;
        // The typed text has the hash prefix itself, but the stored form decides how it is
        // compared.
        QTest::newRow("hash text typed as password")
            << "$argon2id$x" << Passwords::hash("586") << false;
        // The two sides are equal and the answer is still false, so a bare string comparison would
        // not pass this row.
        QTest::newRow("empty against empty") << ""
                                             << "" << false;
        QTest::newRow("empty against plain") << ""
                                             << "123" << false;
        // The hash does belong to the typed text; only a rule against empty input makes this
        // false.
        QTest::newRow("empty against hash of empty") << "" << Passwords::hash("") << false;
        QTest::newRow("plain against empty") << "123"
                                             << "" << false;
        // It has the prefix but no usable content, so it must give a plain false.
        QTest::newRow("broken hash") << "586"
                                     << "$argon2id$broken" << false;
    }
    void verify() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, match);
        QCOMPARE(Passwords::verify(typed, stored), match);
    }

    void onlyArgon2idIsHashForm_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("hashForm");
        QTest::newRow("plain") << "123" << false;
        QTest::newRow("empty") << "" << false;
        // Differs from the accepted scheme by one letter, "argon2i" against "argon2id", so the
        // check must cover the whole scheme name.
        QTest::newRow("other scheme") << "$argon2i$v=19$m=4096,t=3,p=1$abc$def" << false;
        QTest::newRow("argon2id") << "$argon2id$v=19$m=65536,t=2,p=1$abc$def" << true;
    }
    void onlyArgon2idIsHashForm() {
        QFETCH(QString, stored);
        QFETCH(bool, hashForm);
        QCOMPARE(Passwords::isHashForm(stored), hashForm);
    }
};

QTEST_GUILESS_MAIN(PasswordsTest)
#include "test_passwords.moc"
