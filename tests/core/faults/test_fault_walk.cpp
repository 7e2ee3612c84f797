// Disk faults under the data work: every write, sync and lock that an
// indicator save, an allocation commit, a batch allocation, an import and a
// backup make is failed
// in turn (an I/O error, or a full disk that stays full). Each time the
// operation must say so (no success, a message), leave the ledger exactly as
// it was, table by table and row by row, and its connection must still work:
// the same operation, tried again once the fault is gone, succeeds and gives
// what a run without faults gives. A fault that SQLite rides out (the
// operation succeeds) must leave exactly that result too.
#include "core/allocation/AllocationCommit.h"
#include "core/allocation/BatchAllocation.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/entry/IndicatorSave.h"
#include "core/import/ExcelImport.h"
#include "core/import/ImportPreview.h"
#include "core/import/Workbook.h"
#include "core/legacy/Migration.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "support/FaultVfs.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace velmora;
using namespace velmora::test;
using Call = FaultVfs::Call;

namespace {

// What an operation came to, as its window would tell the clerk.
struct Outcome {
    // False until an operation reports success, so an outcome nobody filled in counts as a
    // failure.
    bool done = false;
    QString message;
};

// An indicator row: budget `total` in [1] and [5], `allocated` of it in [6].
Fields indicator(const QString& unit, double total, double allocated, double parent, int subs) {
    // [7] is worked out here so that [5] = [6] + [7] holds, for example 5000 = 100 + 4900. parent
    // goes into [8] as -1, 0 or the parent's id, and must fit the other rows added.
    return {{"a", unit},
            {"b", "项目" + unit},
            {"c", "本级安排"},
            {"1", total},
            {"5", total},
            {"6", allocated},
            {"7", total - allocated},
            {"8", parent},
            {"9", subs},
            {"day1", "2026-03-01 00:00:00"}};
}

// Every row of every table of a database file, as texts, through a
// connection of its own.
QStringList dumpAll(const QString& path) {
    QStringList out;
    // A separate connection sees only what is committed, not what the window's connection may
    // still hold in an open transaction. It closes when the function returns.
    auto c = Connection::open(path, QStringLiteral("dump"));
    QStringList tables;
    RecordSet names = c->query(
        QStringLiteral("select name from sqlite_master where type = 'table' order by name"));
    while (names.next())
        tables << names.text(0);
    for (const QString& table : tables) {
        // The fixed order lets two dumps be compared as lists. The table name is quoted because it
        // is put into the SQL text.
        RecordSet rs = c->query(QStringLiteral("select * from \"%1\" order by rowid").arg(table));
        while (rs.next()) {
            QStringList cells;
            for (int k = 0; k < rs.columnCount(); ++k)
                cells << rs.text(k);
            // The table name in front keeps equal rows of different tables apart. An empty table
            // adds no line.
            out << table + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
    }
    return out;
}

} // namespace

// Each walk repeats three steps: reset() restores the files and opens m_db, run() performs one
// named operation and turns its result into an Outcome, and state() reads back what is on disk.
// The run without faults supplies the expected results. m_dir is declared first and so is removed
// last, after the connection has closed.
class FaultWalkTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_pristine;  // the ledger file every run starts from
    QByteArray m_oldBackup; // what the backup target holds before a backup
    std::vector<PreviewRow> m_importRows;
    // Shared by all runs and changed by them, which is why reset() rewrites the settings and
    // composes the number again.
    AppState m_state;
    // A time that stands still makes the dates written the same in every run; otherwise the dumps
    // of two good runs could differ.
    FixedClock m_clock{QDateTime(QDate(2026, 3, 9), QTime(10, 15, 0))};
    std::unique_ptr<Connection> m_db; // the window's connection, open before the fault

    QString ledger() const { return m_dir.filePath("ledger.db"); }
    // The backup has a folder to itself, so a listing of that folder shows any file a failed
    // backup leaves.
    QString backupTarget() const { return m_dir.filePath("备份/databak.db"); }

    // The files as every run finds them, and the connection opened.
    void reset() {
        // The connection must be closed before its database file is overwritten.
        m_db.reset();
        // A log or journal left by the previous run would be applied by SQLite to the restored
        // file and change it.
        for (const char* side : {"-wal", "-shm", "-journal"})
            QFile::remove(ledger() + QLatin1String(side));
        QVERIFY(writeFile(ledger(), m_pristine));
        QDir(m_dir.filePath("备份")).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.filePath("备份")));
        QVERIFY(writeFile(backupTarget(), m_oldBackup));
        // Starting from no settings file, the stored number is 11 again, whatever the previous run
        // advanced it to.
        QFile::remove(m_state.configPath());
        IniFile::write(m_state.configPath(), "文号", "编号头", "Tolmar财建");
        IniFile::write(m_state.configPath(), "文号", "号码", "11");
        m_db = Connection::open(ledger(), QStringLiteral("window"));
        // Called for its effect on m_state, since no result is used here. The batch operation
        // later takes documentOffered from there.
        DocumentNumber::compose(m_state, *m_db, 2026);
    }

    static Outcome from(const WriteOutcome& r) { return {r.done(), r.message}; }

    IndicatorRequest entry(EntryMode mode, std::optional<qint64> id) const {
        IndicatorRequest r;
        r.mode = mode;
        r.fields[LedgerGrid::Unit] = "县水利局";
        r.fields[LedgerGrid::Project] = "农田水利";
        r.fields[LedgerGrid::Source] = "本级安排";
        r.fields[LedgerGrid::Subject] = "农田水利";
        // fromCents(250050) is 2,500.50, so the total is 3,500.50. The texts on the next line are
        // written by hand and must be kept in step.
        r.fields.amounts = {Money::fromWhole(1000), Money::fromCents(250050), Money(), Money()};
        r.shownAmounts = {"1,000.00", "2,500.50", "0.00", "0.00"};
        r.recordId = id;
        r.entryDate = QDate(2026, 3, 9);
        // Comes last because it is made from the fields set above.
        r.snapshot = IndicatorSave::snapshot(r);
        return r;
    }

    AllocationRequest allocation(AllocationMode mode) const {
        AllocationRequest r;
        r.mode = mode;
        r.documentNumber = "Tolmar财建[2026]12号";
        r.unit = "县卫生局";
        r.subjectCode = "2050202";
        r.subjectName = "小学教育";
        r.content = "购置设备";
        r.amount = Money::fromWhole(150);
        r.balance = Money::fromWhole(400);
        // The amount of the one data1 row that initTestCase inserts. Together with indicator 3,
        // marker 2 and the snapshot below, it must agree with that row, or modify and delete would
        // describe an allocation that is not there.
        r.loadedAmount = Money::fromWhole(100);
        r.indicatorId = 3;
        r.parentMarker = 2;
        r.allocationDate = QDate(2026, 3, 9);
        r.shownFields = "Tolmar财建[2026]12号|县卫生局|小学教育|购置设备|150.00|";
        r.snapshot = "Tolmar财建[2026]11号|县卫生局|小学教育|第一批|100.00|";
        if (mode != AllocationMode::New)
            r.allocationId = 1;
        return r;
    }

    // The operations walked, by name, on the open connection.
    Outcome run(const QString& op) {
        // Stands in for the clerk and answers yes to every question, so that a delete goes through
        // to its writes.
        const auto yes = [](const QString&) { return true; };
        try {
            if (op == "indicator new")
                return from(IndicatorSave::save(*m_db, entry(EntryMode::New, std::nullopt),
                                                "张会计", m_clock.now()));
            if (op == "indicator sub-record") {
                // Indicator 1 starts without sub-records, so this run has to change the parent's
                // row as well as add a new one.
                IndicatorRequest r = entry(EntryMode::New, 1);
                r.asSubRecord = true;
                return from(IndicatorSave::save(*m_db, r, "张会计", m_clock.now()));
            }
            if (op == "indicator modify")
                return from(IndicatorSave::save(*m_db, entry(EntryMode::Modify, 2), "张会计",
                                                m_clock.now()));
            // Indicator 4 has nothing allocated and no sub-records, so the delete is not refused
            // for either reason.
            if (op == "indicator delete")
                return from(IndicatorSave::save(*m_db, entry(EntryMode::Delete, 4), "张会计",
                                                m_clock.now(), yes));
            if (op == "allocation new")
                return from(AllocationCommit::commitNew(*m_db, m_state, m_clock,
                                                        allocation(AllocationMode::New)));
            if (op == "allocation modify")
                return from(AllocationCommit::commitModify(*m_db, m_state, m_clock,
                                                           allocation(AllocationMode::Modify)));
            if (op == "allocation delete")
                return from(AllocationCommit::commitDelete(
                    *m_db, m_state, m_clock, allocation(AllocationMode::Delete), yes));
            if (op == "batch") {
                BatchRequest r;
                // Id 3 is asked for twice. Each line that comes back gets 50, well within the 700
                // left on that indicator.
                r.lines = BatchAllocation::fromIndicators(*m_db, {1, 3, 4, 3});
                for (BatchLine& line : r.lines)
                    line.amount = Money::fromWhole(50);
                r.number = DocumentNumber::format("Tolmar财建", 2026, m_state.documentOffered);
                r.year = 2026;
                r.day = QDate(2026, 3, 9);
                return from(BatchAllocation::commit(*m_db, m_state, m_clock, r));
            }
            if (op == "import") {
                const QString refused = ExcelImport::run(*m_db, m_importRows, "指标导入.xlsx",
                                                         "Sheet1", "张会计", m_clock.now())
                                            .refused;
                return {refused.isEmpty(), refused.isEmpty() ? "导入完成！" : refused};
            }
            if (op == "backup") {
                // Gives no result to look at: a failure arrives as a DbError, and returning at all
                // counts as success. It works on the files by path while m_db stays open.
                DatabaseFiles::backup(ledger(), backupTarget(), m_state.userStorePath());
                return {true, "备份成功！"};
            }
        } catch (const DbError& e) {
            // Only DbError counts as a failed operation. An exception of another type leaves run()
            // and is not taken for a handled fault.
            return {false, e.message()};
        }
        // A mistyped name stops the program instead of passing for an operation that failed.
        qFatal("unknown operation");
    }

    // What the operation leaves: the ledger, and for a backup its copy.
    QStringList state(const QString& op) {
        QStringList out = dumpAll(ledger());
        if (op == "backup") {
            // The old target is plain text and not a database, so it is recognised by its bytes;
            // anything else is opened and dumped.
            const QByteArray target = fileBytes(backupTarget());
            out << (target == m_oldBackup ? QStringList{"backup: the old one"}
                                          : QStringList{"backup:"} + dumpAll(backupTarget()));
            out << "backup folder: " + entryNames(m_dir.filePath("备份")).join(", ");
        }
        // The stored document number is part of the state: a failed commit must not use one up,
        // and the retry must end on the same number as a clean run.
        out << "号码=" + IniFile::read(m_state.configPath(), "文号", "号码");
        return out;
    }

private slots:
    void initTestCase() {
        // SQLite ties a connection to its file layer when it is opened, so this comes before the
        // first connection.
        FaultVfs::install();
        QVERIFY(m_dir.isValid());
        m_state.programDirectory = m_dir.path();
        m_state.databasePath = ledger();
        m_state.currentUser = "张会计";
        {
            // The inner block closes this connection before the file's bytes are read below.
            auto c = makeLedger(m_dir.path());
            addIndicator(*c, indicator("县教育局", 1000, 0, -1, 0));  // 1
            addIndicator(*c, indicator("县卫生局", 5000, 100, 0, 1)); // 2
            addIndicator(*c, indicator("县卫生局", 800, 100, 2, 0));  // 3, under 2
            addIndicator(*c, indicator("县财政局", 300, 0, -1, 0));   // 4
            // This 100 is the amount already counted in [6] of indicator 3 and of its parent 2.
            // Columns [2] and [3] hold those two ids.
            c->insert("data1", {{"a", "Tolmar财建[2026]11号"},
                                {"b", "县卫生局"},
                                {"c", "小学教育"},
                                {"d", "第一批"},
                                {"1", 100.0},
                                {"2", 3},
                                {"3", 2},
                                {"y", "2050202"},
                                {"z", "张会计"},
                                {"day1", "2026-03-01 00:00:00"}});
        }
        m_pristine = fileBytes(ledger());
        QVERIFY(!m_pristine.isEmpty());
        QVERIFY(!QFile::exists(ledger() + "-wal")); // the last close folded the log in
        // Not a valid database on purpose of the comparison in state(): a real backup can never
        // equal it.
        m_oldBackup = "an older backup";

        auto book = openWorkbook(QStringLiteral(VELMORA_FIXTURES_DIR "/import/指标导入.xlsx"));
        const auto sheet = book->readSheet("Sheet1");
        QVERIFY(sheet);
        m_importRows = ImportPreview::fromSheet(*sheet);
        // Guards the import walk: with no rows there would be hardly anything to write and little
        // to fail.
        QCOMPARE(int(m_importRows.size()), 5);
    }

    // Runs after each data row, also after a failed one, so no connection stays open into the next
    // walk.
    void cleanup() { m_db.reset(); }

    // The faults every walk goes through, with what the message tells the clerk.
    static void addFaults(const char* op) {
        // sticky means that the fault stays once it has struck, as a full disk does; the others
        // pass. says is only a part of the message, enough to show that the clerk is told the
        // right reason.
        const struct {
            Call call;
            int code;
            bool sticky;
            const char* what;
            const char* says;
        } faults[] = {{Call::Write, SQLITE_IOERR, false, "write I/O error", "磁盘读写出错"},
                      {Call::Write, SQLITE_FULL, true, "disk full", "磁盘已满"},
                      {Call::Sync, SQLITE_IOERR, false, "sync I/O error", "磁盘读写出错"},
                      // a lock taken while the file is opened: the opening's own message
                      {Call::Lock, SQLITE_IOERR, false, "lock I/O error", "I/O error"}};
        // Gives four rows per operation, named like "batch, disk full". The values must be
        // streamed in the order in which faultColumns() declares them.
        for (const auto& f : faults)
            QTest::addRow("%s, %s", op, f.what) << QString::fromUtf8(op) << int(f.call) << f.code
                                                << f.sticky << QString::fromUtf8(f.says);
    }
    static void faultColumns() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("sticky");
        QTest::addColumn<QString>("says");
    }

    void walk_data() {
        // Qt Test needs the columns before the first row. Ten operations with four faults each
        // make forty walks.
        faultColumns();
        for (const char* op : {"indicator new", "indicator sub-record", "indicator modify",
                               "indicator delete", "allocation new", "allocation modify",
                               "allocation delete", "batch", "import", "backup"})
            addFaults(op);
    }

    void walk() {
        QFETCH(QString, op);
        QFETCH(int, call);
        QFETCH(int, code);
        QFETCH(bool, sticky);
        QFETCH(QString, says);

        // Kept outside the callbacks because the run without faults fills them and every later
        // step compares against them.
        QStringList before, after;
        int failures = 0;
        const int walked = FaultVfs::walk(
            Call(call), code, sticky, [&] { reset(); }, [&] { m_last = run(op); },
            [&](const FaultVfs::Step& step) {
                const QByteArray where = QByteArray(FaultVfs::name(step.call)) + " " +
                                         QByteArray::number(step.n) + ": " +
                                         m_last.message.toUtf8();
                if (step.n == 0) {
                    // the run without faults: the result every other run is held to
                    QVERIFY2(m_last.done, where.constData());
                    // The result has to be read first, since the reset that follows wipes it out
                    // to obtain the starting state.
                    after = state(op);
                    m_db.reset();
                    reset();
                    before = state(op);
                    // If the operation changed nothing, a failed run and a good one would look
                    // alike and the comparisons below would prove nothing.
                    QVERIFY(before != after);
                    return;
                }
                if (qEnvironmentVariableIsSet("FAULT_TRACE"))
                    qInfo("n=%d fired=%d done=%d %s", step.n, step.fired, m_last.done,
                          qPrintable(m_last.message));
                // Success in spite of the fault is accepted, but only with the complete result.
                if (m_last.done) {
                    QCOMPARE(state(op), after);
                    return;
                }
                ++failures;
                QVERIFY2(m_last.message.contains(says), where.constData());
                // Checked before the retry, which would hide anything the failed run left behind.
                QCOMPARE(state(op), before);
                // the fault has passed: the window tries again on its connection
                const Outcome again = run(op);
                QVERIFY2(again.done, (where + " / again: " + again.message.toUtf8()).constData());
                QCOMPARE(state(op), after);
            },
            [] { return QTest::currentTestFailed(); });
        // A walk that met no call of this kind would otherwise pass without testing anything.
        QVERIFY(walked > 0);
        qInfo("%s: %d %s calls walked, %d failed the operation", qPrintable(op), walked,
              FaultVfs::name(Call(call)), failures);
    }

    // An old ledger migrated while the disk fails: the migration either
    // completes with every row or is refused with the reason and leaves no
    // file behind; the old file is never touched.
    void migration_data() {
        faultColumns();
        addFaults("migration");
    }

    void migration() {
        QFETCH(int, call);
        QFETCH(int, code);
        QFETCH(bool, sticky);
        QFETCH(QString, says);
        const QString mdb = QStringLiteral(VELMORA_FIXTURES_DIR "/legacy/2010年指标.mdb");
        const QByteArray original = fileBytes(mdb);
        const QString target = m_dir.filePath(QStringLiteral("迁移"));
        const QString db = QDir(target).filePath(QStringLiteral("2010年指标.db"));
        // Written by the run callback and read by the check callback, so it lives outside both.
        legacy::FileOutcome outcome;
        QStringList clean;
        int failures = 0;
        const int walked = FaultVfs::walk(
            Call(call), code, sticky,
            [&] {
                // Each run starts with an empty folder, so whatever is found there afterwards came
                // from that run.
                QDir(target).removeRecursively();
                QDir().mkpath(target);
            },
            [&] { outcome = legacy::migrateFile(mdb, target); },
            [&](const FaultVfs::Step& step) {
                const QByteArray where = QByteArray(FaultVfs::name(step.call)) + " " +
                                         QByteArray::number(step.n) + ": " +
                                         outcome.message.toUtf8();
                if (step.n == 0) {
                    QVERIFY2(outcome.status == legacy::FileOutcome::Migrated, where.constData());
                    // The dump of the migration without faults is what any later run that reports
                    // Migrated must match.
                    clean = dumpAll(db);
                    return;
                }
                if (outcome.status == legacy::FileOutcome::Migrated) {
                    QCOMPARE(dumpAll(db), clean);
                    return;
                }
                ++failures;
                QVERIFY2(outcome.message.contains(says), where.constData());
                // An empty listing means that neither the new database nor any side or temporary
                // file remains.
                QCOMPARE(entryNames(target), QStringList());
            },
            [] { return QTest::currentTestFailed(); });
        QVERIFY(walked > 0);
        // Compared once after the whole walk, so it covers the clean run and all the failing ones.
        QCOMPARE(fileBytes(mdb), original);
        qInfo("migration: %d %s calls walked, %d failed the migration", walked,
              FaultVfs::name(Call(call)), failures);
    }

private:
    // Set by the run callback in walk() and read by its check, which has to judge the run that has
    // just ended.
    Outcome m_last;
};

QTEST_GUILESS_MAIN(FaultWalkTest)
#include "test_fault_walk.moc"
