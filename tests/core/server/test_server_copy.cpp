// A ledger file put on the server and a server ledger backed up into a file:
// both compared row by row, to the cent.

#include "core/db/Connection.h"
#include "core/db/LedgerCopy.h"
#include "core/db/LedgerWrites.h"
#include "core/db/OperationLog.h"
#include "core/db/TransferStore.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/legacy/Migration.h"
#include "support/LegacyFixtures.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using namespace velmora;

// Moves a migrated ledger from file to server and back into a backup file, comparing the two sides
// after each move, and checks that refused uploads leave the server as it was. initTestCase fills
// m_dir once for the whole class. roundTrip adds a transfer and a batch to that shared ledger
// file, and uploadNeverReplaces later uploads the same file, so the ledger there is no longer the
// plain fixture. The refusal tests use names of their own and don't depend on roundTrip's upload.
class ServerCopyTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString ledgerFile() const { return m_dir.filePath(QStringLiteral("2010年指标.db")); }

private slots:
    void initTestCase() {
        QString report;
        QTextStream stream(&report);
        QCOMPARE(legacy::runMigrateCommand(test::legacyFixtureDir(), m_dir.path(), stream), 0);
        QVERIFY(QFileInfo::exists(ledgerFile()));
    }

    // The old program's ledger, migrated, goes to the server and comes back
    // as a backup file, equal at each step.
    void roundTrip() {
        VELMORA_NEED_SERVER(cluster);
        {
            // a transfer between indicators goes along
            auto file = Connection::open(ledgerFile(), QStringLiteral("file"));
            TransferRecord t;
            t.number = QStringLiteral("财调[2010]1号");
            t.sourceId = 1;
            t.targetId = 2;
            t.amount = Money::fromCents(12'345);
            t.reason = QStringLiteral("项目调整");
            t.day = QDate(2010, 6, 1);
            t.user = QStringLiteral("admin");
            t.madeAt = QStringLiteral("2010-06-01 09:00:00");
            TransferStore::insert(*file, t);
            // a batch allocation, whose record goes along
            RecordSet rs = file->query(
                QStringLiteral("select ID from data where [7] >= 1 and [9] = 0 order by ID"));
            QVERIFY(rs.next());
            BatchWrite batch;
            batch.number = QStringLiteral("财[2010]99号");
            batch.day = QDate(2010, 12, 1);
            batch.user = QStringLiteral("admin");
            batch.now = QDateTime(QDate(2010, 12, 1), QTime(9, 0));
            for (int k = 0; k < 2; ++k) {
                AllocationFields f;
                f.documentNumber = batch.number;
                f.unit = QStringLiteral("第%1小学").arg(k + 1);
                f.amount = Money::fromCents(25);
                f.indicatorId = rs.value(0).toLongLong();
                batch.rows.push_back(f);
            }
            // A refusal comes back in the outcome and is not thrown, so it has to be checked, or
            // the test would go on without a batch.
            const WriteOutcome written = LedgerWrites::writeBatch(*file, batch);
            QVERIFY2(!written.refused(), qPrintable(written.message));
        }
        // Taken once the block above has closed its connection, so the bytes already hold the
        // transfer and the batch.
        const QByteArray before = test::fileBytes(ledgerFile());
        // The target ledger is given without a schema; the last argument names the one to make.
        LedgerCopy::upload(ledgerFile(), cluster->ledger(QString()), cluster->password(),
                           QStringLiteral("2010年指标"));
        QCOMPARE(test::fileBytes(ledgerFile()), before); // only read
        const ServerLedger ledger = cluster->ledger(QStringLiteral("2010年指标"));
        auto server = cluster->admin(QStringLiteral("2010年指标"));
        auto file = Connection::open(ledgerFile(), QStringLiteral("file"));
        QCOMPARE(LedgerCopy::firstDifference(*file, *server), QString());
        // Guards the comparison above: two empty ledgers would be equal too.
        QVERIFY(test::rowCount(*server, QStringLiteral("data")) > 0);
        QCOMPARE(test::rowCount(*server, QStringLiteral("transfers")), 1);
        QCOMPARE(test::rowCount(*server, QStringLiteral("batch_rows")), 2);
        // the chain starts after the records brought along
        OperationLog::write(*server, QStringLiteral("admin"), QStringLiteral("上传后第一条"),
                            QDateTime(QDate(2027, 1, 5), QTime(8, 0)));
        const OperationLog::LogCheck log = OperationLog::check(*server);
        QVERIFY2(log.finding == OperationLog::LogCheck::Finding::Intact, qPrintable(log.message));
        // The migrated log records stay outside the chain and are counted as uncovered, while the
        // finding is still Intact.
        QVERIFY(log.uncovered > 0);

        // back into a file outside the data folder
        Connection::rememberServerLogin(ledger, cluster->password());
        QTemporaryDir out;
        const QString backup = out.filePath(QStringLiteral("备份.bak"));
        // The address is passed without a password; the login remembered above is what lets the
        // backup connect.
        DatabaseFiles::backup(ledger.address(), backup, m_dir.filePath(QStringLiteral("data.db")));
        // Masking with ReadOther must leave no flag: other users of the computer may not read the
        // backup.
        QCOMPARE(QFileInfo(backup).permissions() & QFileDevice::ReadOther,
                 QFileDevice::Permissions());
        auto copy = Connection::open(backup, QStringLiteral("copy"));
        // Compared with the server, not the file, because the server has had one more log record
        // since the upload.
        QCOMPARE(LedgerCopy::firstDifference(*server, *copy), QString());
        QCOMPARE(test::rowCount(*copy, QStringLiteral("transfers")), 1);
        QCOMPARE(test::rowCount(*copy, QStringLiteral("batches")), 1);
        // The file lacks the record written after the upload, so a difference here shows the
        // backup was read from the server.
        QCOMPARE(LedgerCopy::firstDifference(*file, *copy).isEmpty(), false); // the new record
    }

    // A second upload under a name the server has is refused, and the
    // ledger there is left as it was.
    void uploadNeverReplaces() {
        VELMORA_NEED_SERVER(cluster);
        const QString name = cluster->newLedger(QStringLiteral("已有"));
        auto server = cluster->admin(name);
        test::addIndicator(*server, test::indicatorRow(QStringLiteral("教育局"), 300, 0, -1));
        try {
            LedgerCopy::upload(ledgerFile(), cluster->ledger(QString()), cluster->password(), name);
            // Reached only if the upload went through; QFAIL records the failure and returns from
            // the test.
            QFAIL("an existing ledger was replaced");
        } catch (const DbError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("已有账套")), qPrintable(e.message()));
        }
        // Still the single row added above, so nothing of the uploaded file was mixed in.
        QCOMPARE(test::rowCount(*server, QStringLiteral("data")), 1);
    }

    // A file that is no ledger leaves nothing on the server.
    void damagedFileLeavesNothing() {
        VELMORA_NEED_SERVER(cluster);
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("坏.db"));
        QVERIFY(test::writeFile(bad, QByteArray("not a database at all")));
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 LedgerCopy::upload(bad, cluster->ledger(QString()),
                                                    cluster->password(), QStringLiteral("坏")));
        // A ledger is a schema on the server, so the catalog is asked for the name; this would
        // find even an empty schema left behind by the failed upload.
        RecordSet rs = cluster->admin()->query(
            QStringLiteral("select 1 from pg_namespace where nspname = ?"), {QStringLiteral("坏")});
        QVERIFY(!rs.next());
    }
};

QTEST_GUILESS_MAIN(ServerCopyTest)
#include "test_server_copy.moc"
