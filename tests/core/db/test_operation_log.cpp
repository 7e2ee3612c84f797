#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;
using namespace velmora::test;

class OperationLogTest : public test::LedgerTestCase {
    Q_OBJECT

private slots:
    void init() { QVERIFY(openLedger()); }
    void cleanup() { closeLedger(); }

    void writesTheWholeRecord() {
        QString text = QStringLiteral("下达指标：");
        while (text.size() < 600)
            text += QStringLiteral("单位名称项目名称，金额1,234.56；");
        const QDateTime when(QDate(2010, 3, 5), QTime(9, 7, 5));
        OperationLog::write(*m_db, "张三", text, when);

        RecordSet rs = m_db->query("select * from rz");
        QVERIFY(rs.next());
        QCOMPARE(rs.text(1), QStringLiteral("张三 "));
        QCOMPARE(rs.text(2), text);
        QVERIFY(rs.text(2).size() >= 600);
        QCOMPARE(rs.text(3), QStringLiteral("2010-03-05 09:07:05"));
        QCOMPARE(rs.dateTime(3), when);

        const std::vector<LogRecord> all = OperationLog::readAll(*m_db);
        QCOMPARE(all.size(), size_t(1));
        QCOMPARE(all[0].id, rs.text(0));
        QCOMPARE(all[0].username, QStringLiteral("张三 "));
        QCOMPARE(all[0].text, text);
        QCOMPARE(all[0].when, QStringLiteral("2010-03-05 09:07:05"));
    }

    void readAllIsNewestFirst() {
        const QDateTime t0(QDate(2024, 1, 1), QTime(8, 0));
        // written out of time order: the order is that of writing
        OperationLog::write(*m_db, "甲", "第一", t0.addSecs(60));
        OperationLog::write(*m_db, "乙", "第二", t0);
        OperationLog::write(*m_db, "丙", "第三", t0.addSecs(30));
        const std::vector<LogRecord> all = OperationLog::readAll(*m_db);
        QCOMPARE(all.size(), size_t(3));
        QCOMPARE(all[0].text, QStringLiteral("第三"));
        QCOMPARE(all[1].text, QStringLiteral("第二"));
        QCOMPARE(all[2].text, QStringLiteral("第一"));
        QVERIFY(all[0].id.toLongLong() > all[1].id.toLongLong());
        QVERIFY(all[1].id.toLongLong() > all[2].id.toLongLong());
    }

    void joinsTheCallersTransaction() {
        {
            Transaction t(*m_db);
            addIndicator(*m_db, {{"a", "甲"}});
            OperationLog::write(*m_db, "张三", "录入", QDateTime::currentDateTime());
        }
        QVERIFY(OperationLog::readAll(*m_db).empty());
        {
            Transaction t(*m_db);
            OperationLog::write(*m_db, "张三", "录入", QDateTime::currentDateTime());
            t.commit();
        }
        QCOMPARE(OperationLog::readAll(*m_db).size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(OperationLogTest)
#include "test_operation_log.moc"
