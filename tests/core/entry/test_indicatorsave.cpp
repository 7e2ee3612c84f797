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

// Sends indicator requests through IndicatorSave::save against a small ledger and compares the
// message, the stored columns and the log table rz. The ledger is rebuilt before each test and
// each data row, so its eight rows have known ids and the next insert gets id 9. Requests start
// from one standard request that a test then alters. Refused and failed saves are checked by
// comparing both tables whole, before and after. The save time is fixed here, so the time in the
// log can be compared as exact text.
const QDateTime kNow(QDate(2026, 12, 13), QTime(10, 0, 0));

// The four amount boxes as shown, and as the request's amounts.
void setAmounts(IndicatorRequest& r, const QStringList& shown) {
    // QStringList::value gives an empty string past the end of the list, so a short list leaves
    // the remaining boxes blank.
    for (size_t k = 0; k < 4; ++k) {
        r.shownAmounts[k] = shown.value(int(k));
        // The amount is parsed from the very text shown, so the two halves of the request cannot
        // disagree.
        r.fields.amounts[k] = ParseAmount(r.shownAmounts[k]);
    }
}

// A request that is valid as it stands: the boxes add up to 1000.00. What recordId means depends
// on the mode: the row to modify or delete, or for a new sub-record its parent.
IndicatorRequest request(EntryMode mode, std::optional<qint64> recordId = std::nullopt) {
    IndicatorRequest r;
    r.mode = mode;
    r.fields[LedgerGrid::Unit] = "县教育局";
    r.fields[LedgerGrid::Project] = "学前教育资助";
    r.fields[LedgerGrid::Source] = "本级安排";
    r.fields[LedgerGrid::Subject] = "学前教育";
    setAmounts(r, {"100.00", "200.00", "300.00", "400.00"});
    r.fields[LedgerGrid::Economic] = "专项业务费";
    r.fields[LedgerGrid::Remark] = "第一批";
    r.fields[LedgerGrid::SubjectCode] = "2050201";
    r.recordId = recordId;
    // Differs from the day in kNow, so a test can tell the entry date in day1 from the save time
    // in the log.
    r.entryDate = QDate(2026, 12, 1);
    return r;
}

// The save's message: "" for a refusal without one.
QString save(Connection& c, const IndicatorRequest& r, const QString& user = "admin") {
    // No question callback is passed, and a delete then goes ahead without asking. Tests that need
    // the field or done() call IndicatorSave::save themselves.
    return IndicatorSave::save(c, r, user, kNow).message;
}

struct Snapshot {
    QStringList data, rz;
    // Compares the two lists member by member, so a changed cell, an extra row or a missing row in
    // either table makes snapshots differ.
    bool operator==(const Snapshot&) const = default;
};

// Both queries sort by id, so equal table contents give equal lists whatever order the rows were
// written in.
Snapshot snapshotOf(Connection& c) {
    Snapshot s;
    for (const char* sql : {"select * from data order by ID", "select * from rz order by id"}) {
        RecordSet rs = c.query(sql);
        // Only the second query contains "rz", which is how its rows end up in the log list.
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

// A column name cannot be a bound parameter, so it is put into the SQL text while the id is bound.
// Numeric names must come in brackets: a bare 5 would select the number 5.
QString value(Connection& c, qint64 id, const QString& column) {
    RecordSet rs = c.query(QString("select %1 from data where ID = ?").arg(column), {id});
    // "<gone>" tells a missing row from a cell that is null or empty.
    return rs.next() ? rs.text(0) : QString("<gone>");
}

} // namespace

class IndicatorSaveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir, so when the test object is destroyed the connection closes before the
    // directory is removed.
    std::unique_ptr<Connection> m_db;

private slots:
    // Qt Test calls this before each test function and each data row. In the rows, [5] = [6] +
    // [7], as in row 5: 1000 = 300 + 700. [8] is -1 for a top-level row without sub-records, 0 for
    // one that was given some, and otherwise the parent's ID; [9] counts the sub-records.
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
        // Its [8] names row 6, which matches the count of 1 that row 6 already has in [9].
        test::addIndicator(*m_db, {{"a", "单位8"}, {"8", 6.0}, {"9", 0.0}});
    }

    void newTopLevel() {
        QCOMPARE(save(*m_db, request(EntryMode::New, 3)), QString("入库成功！"));
        // The fixture holds ids 1 to 8, so the new row is 9.
        const qint64 id = 9;
        // 100 + 200 + 300 + 400 = 1000. Nothing is allocated from a new row, so [6] is 0 and [7]
        // equals the total.
        QCOMPARE(value(*m_db, id, "[5]"), QString("1000"));
        QCOMPARE(value(*m_db, id, "[7]"), QString("1000"));
        QCOMPARE(value(*m_db, id, "[6]"), QString("0"));
        QCOMPARE(value(*m_db, id, "[8]"), QString("-1"));
        QCOMPARE(value(*m_db, id, "[9]"), QString("0"));
        QCOMPARE(value(*m_db, id, "j"), QString("admin"));
        // Comes from entryDate, at midnight, and not from the time of the save.
        QCOMPARE(value(*m_db, id, "day1"), QString("2026-12-01 00:00:00"));
        QCOMPARE(value(*m_db, id, "i"), QString("2050201"));
        QCOMPARE(value(*m_db, 3, "[9]"), QString("0")); // "下级" not checked: untouched
        const auto log = OperationLog::readAll(*m_db);
        QCOMPARE(log.size(), size_t(1));
        // The log keeps the user name with a trailing space, while column j above holds it without
        // one.
        QCOMPARE(log[0].username, QString("admin "));
        // The amounts appear as the texts shown in the boxes. The subject code is stored in the
        // row but is not part of the log text.
        QCOMPARE(log[0].text, QString("指标入库：县教育局|学前教育资助|本级安排|学前教育|100.00|"
                                      "200.00|300.00|400.00|专项业务费|第一批"));
        QCOMPARE(log[0].when, QString("2026-12-13 10:00:00"));
    }

    void newSubRecord() {
        IndicatorRequest r = request(EntryMode::New, 7);
        r.asSubRecord = true;
        QCOMPARE(save(*m_db, r), QString("入库成功！"));
        // Saving the same request twice is allowed and makes a second row, so the parent's count
        // goes 0, 1, 2.
        QCOMPARE(save(*m_db, r), QString("入库成功！"));
        QCOMPARE(value(*m_db, 9, "[8]"), QString("7"));
        QCOMPARE(value(*m_db, 9, "[9]"), QString("0"));
        // The first sub-record turned the parent's marker from -1 to 0.
        QCOMPARE(value(*m_db, 7, "[8]"), QString("0"));
        QCOMPARE(value(*m_db, 7, "[9]"), QString("2"));
    }

    void noSubRecordUnderASubRecord() {
        // Row 8 has 6 in [8], so it is a sub-record itself; the ledger has only two levels.
        IndicatorRequest r = request(EntryMode::New, 8);
        r.asSubRecord = true;
        const Snapshot before = snapshotOf(*m_db);
        QCOMPARE(save(*m_db, r), QString("ID 8 本身是下级指标，不能在它下面再建下级！"));
        QVERIFY(snapshotOf(*m_db) == before);
    }

    void amountsAreStoredToTheCent() {
        IndicatorRequest r = request(EntryMode::New);
        // 1,000.005 is rounded to 1000.01 and the blank box counts as zero, so the total is 0.10 +
        // 0.20 + 1000.01 = 1000.31.
        setAmounts(r, {"0.10", "0.20", "1,000.005", ""});
        QCOMPARE(save(*m_db, r), QString("入库成功！"));
        RecordSet rs = m_db->query("select [3], [5], [7] from data where ID = 9");
        QVERIFY(rs.next());
        // Plain == is used because QCOMPARE compares doubles with a tolerance and would let a tiny
        // drift through.
        QVERIFY(rs.value(0).toDouble() == 1000.01);
        QVERIFY(rs.value(1).toDouble() == 1000.31); // not 0.1 + 0.2 + ...
        QVERIFY(rs.value(2).toDouble() == 1000.31);

        // a modification keeps [5] = [6] + [7] to the cent
        m_db->exec("update data set [6] = 0.7 where ID = 9");
        r.mode = EntryMode::Modify;
        r.recordId = 9;
        setAmounts(r, {"0.10", "0.20", "0.10", ""});
        QCOMPARE(save(*m_db, r), QString("修改成功！"));
        rs = m_db->query("select [5], [7] from data where ID = 9");
        QVERIFY(rs.next());
        QVERIFY(rs.value(0).toDouble() == 0.4);
        // The new total 0.40 is below the 0.70 allocated; the save accepts it and [7] goes
        // negative. Subtracting the doubles 0.4 - 0.7 gives -0.29999999999999993, so this passes
        // only if the difference is brought to whole cents.
        QVERIFY(rs.value(1).toDouble() == -0.3);
    }

    void modifyKeepsAllocated() {
        IndicatorRequest r = request(EntryMode::Modify, 5);
        // The text of the row before the change. The log puts it in front of 改为 and the new values
        // after it, starting with the id.
        r.snapshot = "ID-5|单位5||||0.00|1,000.00|0.00|0.00|";
        QCOMPARE(save(*m_db, r, "张会计"), QString("修改成功！"));
        QCOMPARE(value(*m_db, 5, "[5]"), QString("1000"));
        QCOMPARE(value(*m_db, 5, "[6]"), QString("300"));
        // The new total 1000 less the 300 already allocated.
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
        // the parent is the record's own [8], whatever the ledger shows
        IndicatorRequest r = request(EntryMode::Delete, 8);
        // Built from the request's fields, not from the stored row, so the log below names 县教育局
        // although row 8 holds 单位8. The economic class is not part of this text.
        r.snapshot = IndicatorSave::snapshot(r);
        QCOMPARE(save(*m_db, r), QString("删除成功！"));
        QCOMPARE(value(*m_db, 8, "ID"), QString("<gone>"));
        QCOMPARE(value(*m_db, 6, "[9]"), QString("0"));
        // Losing its last sub-record does not turn the parent's marker back to -1.
        QCOMPARE(value(*m_db, 6, "[8]"), QString("0"));
        QCOMPARE(OperationLog::readAll(*m_db)[0].text,
                 QString("删除指标：ID-8|县教育局|学前教育资助|本级安排|学前教育|100.00|200.00|"
                         "300.00|400.00|第一批"));
    }

    void deleteSubRecordOfAGoneParent() {
        // No row has ID 77, so there is no count to lower. The delete still goes through and is
        // logged; only the message differs.
        const qint64 orphan = test::addIndicator(*m_db, {{"a", "孤儿"}, {"8", 77.0}, {"9", 0.0}});
        QCOMPARE(save(*m_db, request(EntryMode::Delete, orphan)),
                 QString("删除成功！上级指标（ID 77）已不存在，未调整其下级记录数。"));
        QCOMPARE(value(*m_db, orphan, "ID"), QString("<gone>"));
        QCOMPARE(OperationLog::readAll(*m_db).size(), size_t(1));
    }

    void deleteIsCheckedInsideTheSave_data() {
        QTest::addColumn<QString>("change"); // what the row holds by the time of the save
        QTest::addColumn<QString>("message");
        QTest::newRow("a sub-record since") << "[9] = 1"
                                            << "请先删除下级记录！";
        QTest::newRow("1.00 allocated") << "[6] = 1"
                                        << "请先删除已下达指标记录！";
        // The check works on the amount to the cent: 0.999 becomes 1.00 and blocks the delete,
        // while 0.50 in the next row does not.
        QTest::newRow("0.999 shows as 1.00") << "[6] = 0.999"
                                             << "请先删除已下达指标记录！";
        QTest::newRow("0.50 allocated") << "[6] = 0.5"
                                        << "删除成功！";
        QTest::newRow("a refund below zero") << "[6] = -3"
                                             << "删除成功！";
    }

    void deleteIsCheckedInsideTheSave() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        // Changes the row without the request knowing, so only a check that reads the row during
        // the save can notice.
        m_db->exec("update data set " + change + " where ID = 3");
        // Taken after the change above; otherwise the comparison would report the test's own
        // update.
        const Snapshot before = snapshotOf(*m_db);
        QCOMPARE(save(*m_db, request(EntryMode::Delete, 3)), message);
        if (!message.startsWith("删除成功"))
            QVERIFY(snapshotOf(*m_db) == before);
        else
            QCOMPARE(value(*m_db, 3, "ID"), QString("<gone>"));
    }

    void declinedDeleteWritesNothing() {
        const Snapshot before = snapshotOf(*m_db);
        QStringList asked;
        const WriteOutcome result = IndicatorSave::save(
            *m_db, request(EntryMode::Delete, 3), "admin", kNow, [&](const QString& question) {
                asked << question;
                return false;
            });
        // Exactly one question is asked, and saying no gives an outcome that is not done and has
        // an empty message.
        QCOMPARE(asked, QStringList{"确定要删除该记录？"});
        QVERIFY(!result.done());
        QCOMPARE(result.message, QString());
        QVERIFY(snapshotOf(*m_db) == before);
    }

    void missingRowsChangeNothing_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("asSubRecord");
        QTest::addColumn<QString>("message");
        QTest::newRow("modify a deleted row")
            << int(EntryMode::Modify) << "99" << false << "该指标（ID 99）已不存在，无法修改！";
        QTest::newRow("delete a deleted row")
            << int(EntryMode::Delete) << "99" << false << "该指标（ID 99）已不存在，无法删除！";
        QTest::newRow("sub-record of a deleted parent")
            << int(EntryMode::New) << "99" << true << "上级指标（ID 99）已不存在，无法保存！";
        QTest::newRow("no id at all")
            << int(EntryMode::Modify) << "" << false << "该指标（ID ）已不存在，无法修改！";
    }

    void missingRowsChangeNothing() {
        QFETCH(int, mode);
        QFETCH(QString, id);
        QFETCH(bool, asSubRecord);
        QFETCH(QString, message);
        IndicatorRequest r =
            request(EntryMode(mode), id.isEmpty() ? std::nullopt : std::optional(id.toLongLong()));
        r.asSubRecord = asSubRecord;
        const Snapshot before = snapshotOf(*m_db);
        QCOMPARE(save(*m_db, r), message);
        QVERIFY(snapshotOf(*m_db) == before);
    }

    void failureInsideTheSaveLeavesNothing() {
        // the log write fails after the indicator rows were written
        m_db->exec("CREATE TRIGGER refuse BEFORE INSERT ON rz BEGIN SELECT RAISE(ABORT, 'disk "
                   "full'); END");
        IndicatorRequest r = request(EntryMode::New, 7);
        r.asSubRecord = true;
        // Taken after the trigger is in place. The new row and the parent's count must both be
        // undone when the log insert aborts.
        const Snapshot before = snapshotOf(*m_db);
        QVERIFY_THROWS_EXCEPTION(DbError, IndicatorSave::save(*m_db, r, "admin", kNow));
        QVERIFY(snapshotOf(*m_db) == before);
        // The same connection goes on to a modification of row 7, which also shows that the first
        // failure left no transaction open.
        r.mode = EntryMode::Modify;
        r.snapshot = "x";
        QVERIFY_THROWS_EXCEPTION(DbError, IndicatorSave::save(*m_db, r, "admin", kNow));
        QVERIFY(snapshotOf(*m_db) == before);
    }

    void amountLimit_data() {
        QTest::addColumn<QStringList>("amounts");
        QTest::addColumn<int>("box");
        QTest::newRow("exactly the limit") << QStringList{"9,999,999,999.00", "0", "0", "0"} << -1;
        QTest::newRow("one cent over") << QStringList{"0", "9,999,999,999.01", "0", "0"} << 1;
        // Boxes are counted from 0. Boxes 2 and 3 are both over, and the lower one is reported;
        // 1e11 is read as a number.
        QTest::newRow("first over wins") << QStringList{"0", "0", "1e11", "99999999999"} << 2;
        QTest::newRow("negative is no limit") << QStringList{"-99999999999", "", "", ""} << -1;
    }

    void amountLimit() {
        QFETCH(QStringList, amounts);
        QFETCH(int, box);
        IndicatorRequest r = request(EntryMode::New);
        setAmounts(r, amounts);
        const WriteOutcome result = IndicatorSave::save(*m_db, r, "admin", kNow);
        QCOMPARE(result.field, box >= 0 ? WriteOutcome::amountField(box) : QString());
        QCOMPARE(result.message, box >= 0 ? QString("金额太大！") : QString("入库成功！"));
        // A refusal leaves the eight fixture rows, an accepted save makes nine.
        QCOMPARE(test::rowCount(*m_db, "data"), box >= 0 ? 8 : 9);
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

    // Calls widthProblem alone, so nothing is saved; an empty message means that the text fits.
    void widths() {
        QFETCH(QString, field);
        QFETCH(int, length);
        QFETCH(QString, message);
        IndicatorRequest r = request(EntryMode::New);
        // The character is one QChar but three bytes in UTF-8. Twenty of them fit a limit of 20
        // only if characters are counted, not bytes.
        const QString text(length, QChar(u'字'));
        if (field == "d")
            r.fields[LedgerGrid::Subject] = text;
        else if (field == "g")
            r.fields[LedgerGrid::Remark] = text;
        else if (field == "h")
            r.fields[LedgerGrid::Economic] = text;
        else if (field == "i")
            r.fields[LedgerGrid::SubjectCode] = text;
        else
            r.fields[LedgerGrid::Unit] = text;
        QCOMPARE(IndicatorSave::widthProblem(r), message);
    }
};

QTEST_GUILESS_MAIN(IndicatorSaveTest)
#include "test_indicatorsave.moc"
