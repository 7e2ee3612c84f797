/*
 * Exercises reading and writing single values of an ini file whose text is GBK on disk, with UTF-8
 * accepted on input. Most cases put raw bytes at m_path, call IniFile::read or IniFile::write, and
 * then compare the whole file, so that a change to neighbouring lines, line ends or encoding shows
 * up. The failure cases check that a refused or broken write leaves the old file in place. A fresh
 * temporary folder for each data row keeps the rows independent of each other.
 */
#include "core/settings/IniFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Two sections with a blank line between them, a leading comment and CRLF line ends: the layout
// that a write has to preserve. The value 007 would lose its zeros if it were ever handled as a
// number.
const QString kConfig = QStringLiteral("; 注释\r\n"
                                       "[数据库]\r\n"
                                       "文件名=2010年指标.db\r\n"
                                       "\r\n"
                                       "[文号]\r\n"
                                       "编号头=Tolmar财建\r\n"
                                       "号码=007\r\n");

// The encoder does its work when its result converts to QByteArray, which happens in the return
// statement while the encoder still exists.
QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// Stateless makes a multi-byte sequence cut off at the end count as an error, instead of being
// held back for a next call.
bool isUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes); // decodes on conversion to QString
    return !decoder.hasError();
}

// Bytes that are not valid GBK come back as a marker text, so a comparison fails with a readable
// message rather than with replacement characters.
QString fromGbk(const QByteArray& bytes) {
    QStringDecoder decoder("GBK");
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QStringLiteral("<not GBK>") : text;
}

} // namespace

class IniFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // the read-only folder case needs file permissions to bind, as root too
        m_permissionsBind = test::obeyFilePermissions();
    }

    // Runs before each data row, not just each test function. The file itself is not created, so a
    // case that needs one writes it first.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath("config.ini");
    }
    void cleanup() { m_dir.reset(); }

    void gbkFileIsReadAndStaysGbk() {
        const QByteArray bytes = gbk(kConfig);
        QVERIFY(!isUtf8(bytes)); // the fixture really is GBK
        // D7 A2 is the GBK form of the first Chinese character in kConfig. These two bytes alone
        // would also pass as UTF-8, so the check above depends on the bytes that follow.
        QCOMPARE(bytes.left(4), QByteArray("; \xd7\xa2"));
        QVERIFY(writeFile(m_path, bytes));

        QCOMPARE(IniFile::read(m_path, "数据库", "文件名"), QStringLiteral("2010年指标.db"));
        QCOMPARE(IniFile::read(m_path, "文号", "编号头"), QStringLiteral("Tolmar财建"));
        QCOMPARE(IniFile::read(m_path, "文号", "号码"), QStringLiteral("007"));

        QVERIFY(IniFile::write(m_path, "数据库", "文件名", "2011年指标.db"));
        const QByteArray written = fileBytes(m_path);
        QVERIFY(!isUtf8(written));
        QString expected = kConfig;
        expected.replace("2010年指标.db", "2011年指标.db");
        QCOMPARE(fromGbk(written), expected);
        QCOMPARE(IniFile::read(m_path, "数据库", "文件名"), QStringLiteral("2011年指标.db"));
        QCOMPARE(IniFile::read(m_path, "文号", "号码"), QStringLiteral("007"));
        // No temporary file may remain beside the finished one.
        QCOMPARE(entryNames(m_dir->path()), QStringList{"config.ini"});
    }

    void writeAddsWhatIsMissing_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("key in an existing section")
            << "文号"
            << "年份" << QString(kConfig).replace("号码=007\r\n", "号码=007\r\n年份=2011\r\n");
        // The new line belongs directly after the section's last key, before the blank line that
        // separates it from the next section.
        QTest::newRow("key in a section followed by another")
            << "数据库"
            << "年份"
            << QString(kConfig).replace("2010年指标.db\r\n", "2010年指标.db\r\n年份=2011\r\n");
        // A new section goes to the end of the file, set off by one blank line.
        QTest::newRow("new section") << "用户"
                                     << "年份" << kConfig + "\r\n[用户]\r\n年份=2011\r\n";
    }
    void writeAddsWhatIsMissing() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QVERIFY(writeFile(m_path, gbk(kConfig)));
        QVERIFY(IniFile::write(m_path, section, key, "2011"));
        QCOMPARE(fromGbk(fileBytes(m_path)), expected);
        QCOMPARE(IniFile::read(m_path, section, key), QStringLiteral("2011"));
        QCOMPARE(IniFile::read(m_path, "数据库", "文件名"), QStringLiteral("2010年指标.db"));
    }

    void writeCreatesAMissingFile() {
        QVERIFY(IniFile::write(m_path, "数据库", "文件名", "2011年指标.db"));
        const QByteArray bytes = fileBytes(m_path);
        // With nothing before it, the new section gets no blank line in front, unlike a section
        // appended to existing text.
        QCOMPARE(fromGbk(bytes), QStringLiteral("[数据库]\r\n文件名=2011年指标.db\r\n"));
        QVERIFY(!isUtf8(bytes));
        QCOMPARE(IniFile::read(m_path, "数据库", "文件名"), QStringLiteral("2011年指标.db"));
        // A missing parent folder is not created; the write reports failure.
        QVERIFY(!IniFile::write(m_dir->filePath("missing/config.ini"), "数据库", "文件名", "x"));
    }

    // A write that cannot complete leaves the old file as it was: the file is
    // written whole beside it and renamed over it only when complete.
    void failedWriteKeepsTheOldFile_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << "folder";
        QTest::newRow("disk full mid-write") << "size";
    }
    void failedWriteKeepsTheOldFile() {
        QFETCH(QString, how);
        const QByteArray old = gbk(kConfig);
        QVERIFY(writeFile(m_path, old));
        const QString folder = m_dir->path();
        bool written = true;
        if (how == "folder") {
            if (!m_permissionsBind)
                QSKIP("file permissions do not bind this process");
            // The folder can still be listed and entered, but takes no new entries. The file's own
            // permissions are unchanged, so writing it in place would still succeed and fail this
            // case.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            written = IniFile::write(m_path, "文号", "号码", "12");
            // Given back before the checks, since a failing check returns early and QTemporaryDir
            // could then not remove the file from its folder.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            // the file size limit stands in for a full disk: writes beyond it fail
            rlimit saved{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
            // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets
            // the write fail with an error that the code under test can report.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            // The first two lines of kConfig already take 18 bytes in GBK, so a full write must
            // break off. Lowering just the soft limit lets the process raise it again afterwards.
            small.rlim_cur = 16;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            written = IniFile::write(m_path, "文号", "号码", "12");
            // The limit covers the whole process, test output sent to a file included, so it is
            // lifted before any check can print or return.
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        }
        QVERIFY(!written);
        QCOMPARE(fileBytes(m_path), old);
        QCOMPARE(entryNames(folder), QStringList{"config.ini"});
        QCOMPARE(IniFile::read(m_path, "文号", "号码"), QStringLiteral("007"));
    }

    void readsUtf8Files_data() {
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("without byte-order mark") << QByteArray();
        QTest::newRow("with byte-order mark") << QByteArray("\xEF\xBB\xBF");
    }
    void readsUtf8Files() {
        QFETCH(QByteArray, prefix);
        // LF line ends and spaces around "=" as an editor might leave them
        QVERIFY(writeFile(m_path, prefix + QStringLiteral("[数据库]\n文件名 = 2010年指标.db \n"
                                                          "[用户]\n重置密码=586\n")
                                               .toUtf8()));
        QCOMPARE(IniFile::read(m_path, "数据库", "文件名"), QStringLiteral("2010年指标.db"));
        QCOMPARE(IniFile::read(m_path, "用户", "重置密码"), QStringLiteral("586"));
        // rewritten in GBK, nothing lost
        QVERIFY(IniFile::write(m_path, "用户", "重置密码", "123"));
        // The line that was not written keeps its LF and the spaces around "=" and at its end,
        // although read returned its value trimmed.
        QCOMPARE(fromGbk(fileBytes(m_path)),
                 QStringLiteral("[数据库]\n文件名 = 2010年指标.db \n[用户]\n重置密码=123\n"));
    }

    void missingGivesEmpty_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("missing file") << false << "数据库"
                                      << "文件名";
        QTest::newRow("missing section") << true << "用户"
                                         << "文件名";
        QTest::newRow("missing key") << true << "数据库"
                                     << "重置密码";
        // The key 号码 does exist, but under 文号; a search that ignored section borders would return
        // 007.
        QTest::newRow("key of another section") << true << "数据库"
                                                << "号码";
        QTest::newRow("commented out") << true << "数据库"
                                       << "; 注释";
    }
    void missingGivesEmpty() {
        QFETCH(bool, fileExists);
        QFETCH(QString, section);
        QFETCH(QString, key);
        if (fileExists)
            QVERIFY(writeFile(m_path, gbk(kConfig)));
        // QString compares null and empty as equal, so this does not tell the two apart.
        QCOMPARE(IniFile::read(m_path, section, key), QString());
    }

    // A file over 1 MB or no regular file is not read: defaults, a message,
    // and no write replaces it.
    void unusableFileIsLeftAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("over 1 MB") << "large"
                                   << "配置文件“config.ini”超过 1 MB，未读取，使用默认设置。";
        QTest::newRow("just over 1 MB") << "limit"
                                        << "配置文件“config.ini”超过 1 MB，未读取，使用默认设置。";
        QTest::newRow("a folder") << "folder"
                                  << "配置文件“config.ini”不是普通文件，未读取，使用默认设置。";
    }
    void unusableFileIsLeftAlone() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(m_path));
        } else {
            // the settings, then zeros to past the limit: sparse, cheap to make
            QVERIFY(writeFile(m_path, gbk(kConfig)));
            // Growing a file with resize fills it with zeros without writing them out. The second
            // size is one byte beyond the limit, the smallest that must be refused.
            QVERIFY(QFile::resize(m_path,
                                  kind == "large" ? 600LL * 1024 * 1024 : IniFile::kMaxBytes + 1));
        }
        const QFileInfo before(m_path);
        // The message names the file without its folder, although the full path is passed in.
        QCOMPARE(IniFile::problem(m_path), message);
        QCOMPARE(IniFile::read(m_path, "数据库", "文件名"), QString());
        QVERIFY(!IniFile::write(m_path, "数据库", "文件名", "2011年指标.db"));
        const QFileInfo after(m_path);
        QCOMPARE(after.isDir(), kind == "folder");
        QCOMPARE(after.size(), before.size());
        // Size and time together stand for "not rewritten", which spares loading 600 MB to compare
        // contents.
        QCOMPARE(after.lastModified(), before.lastModified());
        if (kind == "limit")
            QVERIFY(fileBytes(m_path).startsWith(gbk(kConfig)));
    }

    void fileAtTheLimitIsReadAndKept() {
        QVERIFY(writeFile(m_path, gbk(kConfig)));
        // Exactly kMaxBytes still counts as readable; together with the kMaxBytes + 1 row above,
        // this pins the limit to the byte.
        QVERIFY(QFile::resize(m_path, IniFile::kMaxBytes)); // zeros after the last line
        QCOMPARE(IniFile::problem(m_path), QString());
        QCOMPARE(IniFile::read(m_path, "文号", "编号头"), QString("Tolmar财建"));
        // An absent file is no problem to report, unlike one that is too large or is a folder.
        QCOMPARE(IniFile::problem(m_dir->filePath("absent.ini")), QString());
        // a write never grows it past what is read back
        QVERIFY(!IniFile::write(m_path, "数据库", "文件名", "2011年指标（新）.db"));
        // The refused value is three full-width characters longer than the old one, 6 bytes in
        // GBK, so the file would have ended up 6 bytes over the limit.
        QCOMPARE(QFileInfo(m_path).size(), IniFile::kMaxBytes);
        QCOMPARE(IniFile::read(m_path, "数据库", "文件名"), QString("2010年指标.db"));
    }

    void namesIgnoreAsciiCase_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("same case") << "Database"
                                   << "FileName";
        QTest::newRow("upper") << "DATABASE"
                               << "FILENAME";
        QTest::newRow("lower") << "database"
                               << "filename";
    }
    void namesIgnoreAsciiCase() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        // Pure ASCII has the same bytes in GBK and UTF-8, so the result can be compared below
        // without decoding.
        QVERIFY(writeFile(m_path, "[Database]\r\nFileName=a.db\r\n"));
        QCOMPARE(IniFile::read(m_path, section, key), QStringLiteral("a.db"));
        QVERIFY(IniFile::write(m_path, section, key, "b.db"));
        // the existing key is replaced, not repeated
        QCOMPARE(fileBytes(m_path), QByteArray("[Database]\r\n") + key.toLatin1() + "=b.db\r\n");
    }

private:
    // Set once in initTestCase. While false, the read-only folder row is skipped, because its
    // write would succeed.
    bool m_permissionsBind = false;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(IniFileTest)
#include "test_ini_file.moc"
