// Saving an indicator: new, sub-record, modify, delete, each with its log
// record, all in one transaction.
#include "core/db/Connection.h"
#include "core/db/OperationLog.h"
#include "core/entry/IndicatorSave.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(10, 0, 0));

IndicatorForm form(const QString& recordId = QString()) {
    IndicatorForm f;
    f.unit = "县教育局";
    f.project = "学前教育资助";
    f.source = "本级安排";
    f.subjectName = "学前教育";
    f.amounts = {"100.00", "200.00", "300.00", "400.00"};
    f.economic = "专项业务费";
    f.remark = "第一批";
    f.subjectCode = "2050201";
    f.recordId = recordId;
    f.entryDate = QDate(2026, 12, 1);
    return f;
}

struct Snapshot {
    QStringList data, rz;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshotOf(Connection& c) {
    Snapshot s;
    for (const char* sql : {"select * from data order by ID", "select * from rz order by id"}) {
        RecordSet rs = c.query(sql);
        QStringList& out = QByteArray(sql).contains("rz") ? s.rz : s.data;
        while (rs.next()) {
            QStringList cells;
            for (int k = 0; k < rs.columnCount(); ++k)
                cells << rs.text(k);
            out << cells.join('|');
        }
    }
    return s;
}

QString value(Connection& c, qint64 id, const QString& column) {
    RecordSet rs = c.query(QString("select %1 from data where ID = ?").arg(column), {id});
    return rs.next() ? rs.text(0) : QString("<gone>");
}

} // namespace

class IndicatorSaveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Connection> m_db;

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = test::makeLedger(m_dir->path());
        // ids 1..7 top-level; 7 gets sub-records in the tests; 8 is a sub-record of 6
        for (int k = 1; k <= 7; ++k)
            test::addIndicator(*m_db, {{"a", QString("单位%1").arg(k)},
                                       {"5", 1000.0},
                                       {"6", k == 5 ? 300.0 : 0.0},
                                       {"7", k == 5 ? 700.0 : 1000.0},
                                       {"8", k == 6 ? 0.0 : -1.0},
                                       {"9", k == 6 ? 1.0 : 0.0}});
        test::addIndicator(*m_db, {{"a", "单位8"}, {"8", 6.0}, {"9", 0.0}});
    }

    void newTopLevel() {
        QCOMPARE(IndicatorSave::save(*m_db, EntryMode::New, form("3"), "admin", kNow), QString());
        const qint64 id = 9;
        QCOMPARE(value(*m_db, id, "[5]"), QString("1000"));
        QCOMPARE(value(*m_db, id, "[7]"), QString("1000"));
        QCOMPARE(value(*m_db, id, "[6]"), QString("0"));
        QCOMPARE(value(*m_db, id, "[8]"), QString("-1"));
        QCOMPARE(value(*m_db, id, "[9]"), QString("0"));
        QCOMPARE(value(*m_db, id, "j"), QString("admin"));
        QCOMPARE(value(*m_db, id, "day1"), QString("2026-12-01 00:00:00"));
        QCOMPARE(value(*m_db, id, "i"), QString("2050201"));
        QCOMPARE(value(*m_db, 3, "[9]"), QString("0")); // "下级" not checked: untouched
        const auto log = OperationLog::readAll(*m_db);
        QCOMPARE(log.size(), size_t(1));
        QCOMPARE(log[0].username, QString("admin "));
        QCOMPARE(log[0].text, QString("指标入库：县教育局|学前教育资助|本级安排|学前教育|100.00|"
                                      "200.00|300.00|400.00|专项业务费|第一批"));
        QCOMPARE(log[0].when, QString("2026-12-13 10:00:00"));
    }

    void newSubRecord() {
        IndicatorForm f = form("7");
        f.asSubRecord = true;
        QCOMPARE(IndicatorSave::save(*m_db, EntryMode::New, f, "admin", kNow), QString());
        QCOMPARE(IndicatorSave::save(*m_db, EntryMode::New, f, "admin", kNow), QString());
        QCOMPARE(value(*m_db, 9, "[8]"), QString("7"));
        QCOMPARE(value(*m_db, 9, "[9]"), QString("0"));
        QCOMPARE(value(*m_db, 7, "[8]"), QString("0"));
        QCOMPARE(value(*m_db, 7, "[9]"), QString("2"));
    }

    void noSubRecordUnderASubRecord() {
        IndicatorForm f = form("8");
        f.asSubRecord = true;
        const Snapshot before = snapshotOf(*m_db);
        QVERIFY(!IndicatorSave::save(*m_db, EntryMode::New, f, "admin", kNow).isEmpty());
        QVERIFY(snapshotOf(*m_db) == before);
    }

    void modifyKeepsAllocated() {
        IndicatorForm f = form("5");
        f.snapshot = "ID-5|单位5||||0.00|1,000.00|0.00|0.00|";
        QCOMPARE(IndicatorSave::save(*m_db, EntryMode::Modify, f, "张会计", kNow), QString());
        QCOMPARE(value(*m_db, 5, "[5]"), QString("1000"));
        QCOMPARE(value(*m_db, 5, "[6]"), QString("300"));
        QCOMPARE(value(*m_db, 5, "[7]"), QString("700"));
        QCOMPARE(value(*m_db, 5, "a"), QString("县教育局"));
        QCOMPARE(value(*m_db, 5, "[8]"), QString("-1"));
        QCOMPARE(value(*m_db, 5, "j"), QString()); // not written on modify
        QCOMPARE(OperationLog::readAll(*m_db)[0].text,
                 QString("修改指标：ID-5|单位5||||0.00|1,000.00|0.00|0.00| | 改为 | 5|县教育局|"
                         "学前教育资助|本级安排|学前教育|100.00|200.00|300.00|400.00|专项业务费|"
                         "第一批"));
    }

    void deleteSubRecord() {
        IndicatorForm f = form("8");
        f.parentId = "6";
        f.deletingSubRecordRow = true;
        f.snapshot = IndicatorSave::snapshot(f);
        QCOMPARE(IndicatorSave::save(*m_db, EntryMode::Delete, f, "admin", kNow), QString());
        QCOMPARE(value(*m_db, 8, "ID"), QString("<gone>"));
        QCOMPARE(value(*m_db, 6, "[9]"), QString("0"));
        QCOMPARE(value(*m_db, 6, "[8]"), QString("0"));
        QCOMPARE(OperationLog::readAll(*m_db)[0].text,
                 QString("删除指标：ID-8|县教育局|学前教育资助|本级安排|学前教育|100.00|200.00|"
                         "300.00|400.00|第一批"));
    }

    void missingRowsChangeNothing_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("asSubRecord");
        QTest::newRow("modify a deleted row") << int(EntryMode::Modify) << "99" << false;
        QTest::newRow("delete a deleted row") << int(EntryMode::Delete) << "99" << false;
        QTest::newRow("sub-record of a deleted parent") << int(EntryMode::New) << "99" << true;
        QTest::newRow("no id at all") << int(EntryMode::Modify) << "" << false;
    }

    void missingRowsChangeNothing() {
        QFETCH(int, mode);
        QFETCH(QString, id);
        QFETCH(bool, asSubRecord);
        IndicatorForm f = form(id);
        f.asSubRecord = asSubRecord;
        const Snapshot before = snapshotOf(*m_db);
        const QString message = IndicatorSave::save(*m_db, EntryMode(mode), f, "admin", kNow);
        QVERIFY(message.contains("已不存在"));
        QVERIFY(snapshotOf(*m_db) == before);
    }

    void failureInsideTheSaveLeavesNothing() {
        // the log write fails after the indicator rows were written
        m_db->exec("CREATE TRIGGER refuse BEFORE INSERT ON rz BEGIN SELECT RAISE(ABORT, 'disk "
                   "full'); END");
        IndicatorForm f = form("7");
        f.asSubRecord = true;
        const Snapshot before = snapshotOf(*m_db);
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 IndicatorSave::save(*m_db, EntryMode::New, f, "admin", kNow));
        QVERIFY(snapshotOf(*m_db) == before);
        f.snapshot = "x";
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 IndicatorSave::save(*m_db, EntryMode::Modify, f, "admin", kNow));
        QVERIFY(snapshotOf(*m_db) == before);
    }

    void amountLimit_data() {
        QTest::addColumn<QStringList>("amounts");
        QTest::addColumn<int>("box");
        QTest::newRow("exactly the limit") << QStringList{"9,999,999,999.00", "0", "0", "0"} << -1;
        QTest::newRow("one cent over") << QStringList{"0", "9999999999.01", "0", "0"} << 1;
        QTest::newRow("first over wins") << QStringList{"0", "0", "1e11", "99999999999"} << 2;
        QTest::newRow("negative is no limit") << QStringList{"-99999999999", "", "", ""} << -1;
    }

    void amountLimit() {
        QFETCH(QStringList, amounts);
        QFETCH(int, box);
        IndicatorForm f = form();
        for (int k = 0; k < 4; ++k)
            f.amounts[size_t(k)] = amounts[k];
        QCOMPARE(IndicatorSave::amountOverLimit(f), box);
    }

    void widths_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("message");
        QTest::newRow("subject name 20 fits") << "d" << 20 << "";
        QTest::newRow("subject name 21")
            << "d" << 21 << "“分类科目名称”太长：最多20个字，现有21个字，多了1个字。";
        QTest::newRow("remark 25")
            << "g" << 25 << "“备注”太长：最多20个字，现有25个字，多了5个字。";
        QTest::newRow("economic 21")
            << "h" << 21 << "“经济分类”太长：最多20个字，现有21个字，多了1个字。";
        QTest::newRow("code 51") << "i" << 51
                                 << "“分类科目ID”太长：最多50个字，现有51个字，多了1个字。";
        QTest::newRow("unit 256") << "a" << 256
                                  << "“单位名称”太长：最多255个字，现有256个字，多了1个字。";
    }

    void widths() {
        QFETCH(QString, field);
        QFETCH(int, length);
        QFETCH(QString, message);
        IndicatorForm f = form();
        const QString text(length, QChar(u'字'));
        if (field == "d")
            f.subjectName = text;
        else if (field == "g")
            f.remark = text;
        else if (field == "h")
            f.economic = text;
        else if (field == "i")
            f.subjectCode = text;
        else
            f.unit = text;
        QCOMPARE(IndicatorSave::widthProblem(f), message);
    }
};

QTEST_GUILESS_MAIN(IndicatorSaveTest)
#include "test_indicatorsave.moc"
