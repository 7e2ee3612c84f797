// A server ledger's start read from what the last start kept on this
// computer: the same rows as a whole read after another session changed the
// ledger, and a whole read whenever the kept file cannot be trusted.
#include "core/db/Connection.h"
#include "core/db/LedgerEngine.h"
#include "core/db/LedgerSelect.h"
#include "core/db/LedgerStart.h"
#include "core/db/server/StartCache.h"
#include "core/ledger/LedgerRows.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>

using namespace velmora;

namespace {

// Every row of `rows` as its ids, markers, cell texts and which amounts are
// stored numbers.
QStringList texts(const LedgerGrid::LedgerRows& rows) {
    QStringList out;
    for (int r = 0; r < rows.size(); ++r) {
        QString numbers;
        for (int k = 0; k < 7; ++k)
            numbers += rows.isNumber(r, k) ? QLatin1Char('n') : QLatin1Char('-');
        out << rows.rowTexts(r).join(QLatin1Char('|')) + QLatin1Char('|') + numbers;
    }
    return out;
}

QStringList wholeRead(Connection& c) {
    return texts(LedgerGrid::read(c, LedgerSelect::allTopLevel()));
}

struct Started {
    QStringList rows;
    bool fromKept = false;
    int read = 0;
};

// The start as the main window reads it, kept again afterwards.
Started start(Connection& c, const QString& folder) {
    std::unique_ptr<LedgerStart> s = c.engine().readStart(c, LedgerSelect::allTopLevel(), folder);
    if (!s)
        return {};
    Started out{texts(LedgerGrid::read(s->rows())), s->fromKept(), s->rowsRead()};
    s->keep();
    return out; // the keeping is done when s goes
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile::remove(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// The kept file with its header field `field` (0 identity, 1 user, 2
// statement, 3 incarnation, 4 snapshot; -1 the format word) made `value`,
// its checksum made again: only that field is wrong.
QByteArray withField(QByteArray bytes, int field, const QByteArray& value) {
    bytes.chop(32);
    qsizetype at = 8; // the magic
    if (field < 0) {
        const quint32 format = quint32(value.toUInt());
        std::memcpy(bytes.data() + at, &format, sizeof format);
    } else {
        at += 4;
        for (int k = 0; k < field; ++k) {
            quint32 n = 0;
            std::memcpy(&n, bytes.constData() + at, sizeof n);
            at += 4 + qsizetype(n);
        }
        quint32 n = 0;
        std::memcpy(&n, bytes.constData() + at, sizeof n);
        const quint32 size = quint32(value.size());
        bytes.replace(at, 4 + qsizetype(n),
                      QByteArray(reinterpret_cast<const char*>(&size), 4) + value);
    }
    return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

class StartCacheTest : public QObject {
    Q_OBJECT

    QString m_ledger;
    std::unique_ptr<Connection> m_c;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<qint64> m_ids;

    QString keptFile() const {
        return StartCache::fileOf(m_dir->path(), m_c->ledgerIdentity(), m_c->server().user);
    }

private slots:
    void init() {
        VELMORA_NEED_SERVER(cluster);
        m_ledger = cluster->newLedger(QStringLiteral("起始"));
        m_c = cluster->admin(m_ledger);
        m_dir = std::make_unique<QTemporaryDir>();
        m_ids.clear();
        for (int k = 0; k < 6; ++k)
            m_ids << test::addIndicator(
                *m_c, test::indicatorRow(QStringLiteral("单位%1").arg(k), 100 + k, k, -1));
    }

    void cleanup() { m_c.reset(); }

    // Inserts, changes, deletions and sub-records by another session while
    // the program was closed: the kept start reads only the rows written
    // since and gives what a whole read gives.
    void keptStartIsTheWholeRead() {
        VELMORA_NEED_SERVER(cluster);
        const Started first = start(*m_c, m_dir->path());
        QVERIFY(!first.fromKept);
        QCOMPARE(first.rows, wholeRead(*m_c));
        const QFileInfo file(keptFile());
        QVERIFY(file.exists());
        // mode 600, the folder 700 (owner, group and others)
        QCOMPARE(file.permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(QFileInfo(file.path()).permissions() & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        {
            auto other = cluster->admin(m_ledger);
            test::addIndicator(*other, test::indicatorRow(QStringLiteral("新单位"), 5, 0, -1));
            other->exec(QStringLiteral("update data set b = ?, [6] = 2, [7] = 101 where id = ?"),
                        {QStringLiteral("改过的项目"), m_ids[1]});
            // a text that reads as a number, an amount stored as a text
            other->exec(QStringLiteral("update data set a = '007', [4] = NULL where id = ?"),
                        {m_ids[2]});
            other->exec(QStringLiteral("delete from data where id = ?"), {m_ids[3]});
            // a sub-record under the first: its parent now has one
            test::addIndicator(*other,
                               test::indicatorRow(QStringLiteral("下级"), 1, 0, double(m_ids[0])));
            other->exec(QStringLiteral("update data set [8] = 0, [9] = 1 where id = ?"),
                        {m_ids[0]});
        }
        const Started second = start(*m_c, m_dir->path());
        QVERIFY(second.fromKept);
        QCOMPARE(second.read, 4); // the new one, the three changed top-level rows
        QCOMPARE(second.rows, wholeRead(*m_c));

        // nothing written since: nothing read but the ids
        const Started third = start(*m_c, m_dir->path());
        QVERIFY(third.fromKept);
        QCOMPARE(third.read, 0);
        QCOMPARE(third.rows, second.rows);
    }

    // Whatever is wrong with the kept file, the start reads the ledger whole
    // and keeps it again; no wrong row, no crash.
    void untrustedFileGivesWholeRead_data() {
        QTest::addColumn<std::function<void(QString)>>("spoil");
        using Spoil = std::function<void(QString)>;
        QTest::newRow("empty") << Spoil([](const QString& p) { write(p, {}); });
        QTest::newRow("cut short")
            << Spoil([](const QString& p) { write(p, contents(p).left(contents(p).size() / 2)); });
        QTest::newRow("a byte changed") << Spoil([](const QString& p) {
            QByteArray b = contents(p);
            b[b.size() / 2] = char(b[b.size() / 2] ^ 0x20);
            write(p, b);
        });
        QTest::newRow("not a kept start")
            << Spoil([](const QString& p) { write(p, QByteArray(4096, 'x')); });
        QTest::newRow("others may read it") << Spoil([](const QString& p) {
            QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        });
        QTest::newRow("an older format")
            << Spoil([](const QString& p) { write(p, withField(contents(p), -1, "0")); });
        QTest::newRow("another ledger") << Spoil([](const QString& p) {
            write(p, withField(contents(p), 0, "pg://elsewhere/velmora/其他账套"));
        });
        QTest::newRow("another login")
            << Spoil([](const QString& p) { write(p, withField(contents(p), 1, "另一个用户")); });
        QTest::newRow("another statement") << Spoil(
            [](const QString& p) { write(p, withField(contents(p), 2, "select id from data")); });
        QTest::newRow("a ledger made again")
            << Spoil([](const QString& p) { write(p, withField(contents(p), 3, "1/2")); });
        QTest::newRow("a snapshot not reached") << Spoil([](const QString& p) {
            write(p, withField(contents(p), 4, "9000000000:9000000000:"));
        });
        QTest::newRow("a hostile snapshot") << Spoil([](const QString& p) {
            write(p, withField(contents(p), 4, "1:1:'); drop table data; --"));
        });
        QTest::newRow("row counts lying") << Spoil([](const QString& p) {
            // the row count is the word after the five texts
            QByteArray b = contents(p);
            b.chop(32);
            qsizetype at = 12;
            for (int k = 0; k < 5; ++k) {
                quint32 n = 0;
                std::memcpy(&n, b.constData() + at, 4);
                at += 4 + qsizetype(n);
            }
            const quint32 rows = 0x7fffffff;
            std::memcpy(b.data() + at, &rows, 4);
            write(p, b + QCryptographicHash::hash(b, QCryptographicHash::Sha256));
        });
    }
    void untrustedFileGivesWholeRead() {
        VELMORA_NEED_SERVER(cluster);
        QFETCH(std::function<void(QString)>, spoil);
        start(*m_c, m_dir->path());
        // a change the spoiled file must not hide
        m_c->exec(QStringLiteral("update data set b = ? where id = ?"),
                  {QStringLiteral("改了"), m_ids[4]});
        spoil(keptFile());
        const Started s = start(*m_c, m_dir->path());
        QVERIFY(!s.fromKept);
        QCOMPARE(s.rows, wholeRead(*m_c));
        // kept anew, and trusted again
        const Started again = start(*m_c, m_dir->path());
        QVERIFY(again.fromKept);
        QCOMPARE(again.rows, s.rows);
    }

    // A link where the file would be: not read, not written through.
    void linkIsNeitherReadNorReplaced() {
        VELMORA_NEED_SERVER(cluster);
        start(*m_c, m_dir->path());
        const QString path = keptFile();
        const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QFile::rename(path, elsewhere));
        const QByteArray before = contents(elsewhere);
        QVERIFY(QFile::link(elsewhere, path));
        const Started s = start(*m_c, m_dir->path());
        QVERIFY(!s.fromKept);
        QCOMPARE(s.rows, wholeRead(*m_c));
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(contents(elsewhere), before);
    }

    // A ledger without row versions (an older version's, not yet prepared
    // again): whole reads, nothing kept; a kept file from before the
    // versions went does not count either.
    void ledgerWithoutVersions() {
        VELMORA_NEED_SERVER(cluster);
        start(*m_c, m_dir->path());
        QVERIFY(QFile::exists(keptFile()));
        m_c->exec(QStringLiteral("drop trigger data_versions_inserted on data; drop trigger "
                                 "data_versions_updated on data; drop trigger "
                                 "data_versions_deleted on data; drop table data_version"));
        m_c->exec(QStringLiteral("delete from data where id = ?"), {m_ids[0]});
        const Started s = start(*m_c, m_dir->path());
        QVERIFY(!s.fromKept);
        QCOMPARE(s.rows, wholeRead(*m_c));
        QVERIFY(!QFile::exists(keptFile()) || !start(*m_c, m_dir->path()).fromKept);
    }

    // Each login of each ledger keeps its own file.
    void oneFilePerLedgerAndLogin() {
        VELMORA_NEED_SERVER(cluster);
        const QString other = cluster->newLedger(QStringLiteral("另一"));
        auto c2 = cluster->admin(other);
        const QString mine = keptFile();
        const QString theirs =
            StartCache::fileOf(m_dir->path(), c2->ledgerIdentity(), c2->server().user);
        QVERIFY(mine != theirs);
        QVERIFY(mine != StartCache::fileOf(m_dir->path(), m_c->ledgerIdentity(),
                                           QStringLiteral("另一个用户")));
        start(*m_c, m_dir->path());
        // the other ledger's file made of this one's
        QVERIFY(QFile::copy(mine, theirs));
        const Started s = start(*c2, m_dir->path());
        QVERIFY(!s.fromKept);
        QCOMPARE(s.rows, wholeRead(*c2));
    }
};

QTEST_GUILESS_MAIN(StartCacheTest)
#include "test_start_cache.moc"
