// Kills the program's own data work at random points and checks what is left.
//
// A worker process (this executable with the argument "worker") saves, modifies
// and deletes indicators, composes document numbers and commits, modifies and
// deletes allocations, and writes config.ini, through the same core calls the
// windows make, in an endless loop on one ledger. The parent starts it, lets it
// run for a random time and kills it with SIGKILL; then it opens the ledger and
// checks it: the file is sound, every amount adds up to the cent, every change
// left exactly one log record, no document number is used twice, and
// config.ini holds all its keys. After each change it makes, the worker
// writes what its ledger then holds (log records, allocations stored so far)
// to the shared file: that work was acknowledged, and no kill may take it
// back. Then the next worker carries on with the same files.
//
//     crash_test [--kills N] [--seed S] [--max-delay MS] [--keep]
//
// --kills: how many kills (50); --seed: the first worker's seed (each kill
// adds one); --max-delay: the longest run of a worker after it is ready
// (60 ms); --keep: keep the data directory. The exit code is 0 when every
// check passed.
#include "core/allocation/AllocationCommit.h"
#include "core/allocation/AllocationLoad.h"
#include "core/allocation/DocumentNumber.h"
#include "core/db/Connection.h"
#include "core/db/file/DatabaseFiles.h"
#include "core/db/ValueText.h"
#include "core/entry/IndicatorSave.h"
#include "core/money/Money.h"
#include "core/settings/AppState.h"
#include "core/settings/Clock.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <thread>

using namespace velmora;

namespace {

// The worker's clock, its document numbers and the pattern that check() tests them with share this
// year.
constexpr int kYear = 2026;
// prepare() writes it to config.ini, and check() expects it there and at the start of each
// document number.
const QString kPrefix = QStringLiteral("Tolmar财建");
// prepare() and the worker both save under this name, so check() can demand it in all log records.
const QString kUser = QStringLiteral("试验员");
const QString kLedgerName = QStringLiteral("ledger");
// Both are valid values of the key, so check() accepts either and reports anything else as a
// broken write. The worker stays on its own ledger whichever it writes.
const QStringList kLedgerChoices{QStringLiteral("ledger.db"), QStringLiteral("其他账套.db")};
const QStringList kUnits{QStringLiteral("县教育局"), QStringLiteral("县卫生局"),
                         QStringLiteral("县财政局"), QStringLiteral("县水利局")};

// What the worker is doing, written to a shared file before each step, so
// that the parent can tell where its kills landed.
enum Phase {
    // Has the value 0, the same as a freshly zeroed progress file, so a kill before the worker has
    // set a phase is counted as one during the start.
    Starting,
    Choosing,
    NewIndicator,
    ModifyIndicator,
    DeleteIndicator,
    Compose,
    ManualNumber,
    CommitAllocation,
    ModifyAllocation,
    DeleteAllocation,
    LoginWrite,
    Acknowledging,
    // Has to stay last: it is the size of the tables indexed by phase.
    kPhaseCount
};
// In the order of Phase; a new phase needs its name at the same place.
const char* const kPhaseNames[kPhaseCount] = {
    "starting",          "choosing",           "indicator new",      "indicator modify",
    "indicator delete",  "number composition", "number by hand",     "allocation commit",
    "allocation modify", "allocation delete",  "config.ini (login)", "acknowledging"};

// Work a ledger holds that only ever grows: its log records, and the
// allocations stored so far (the highest ID data1 has handed out; deleting an
// allocation does not lower it).
struct Counts {
    qint64 logs = 0;
    qint64 allocations = 0;
};

// Used by the worker to acknowledge and by the parent to check, so both sides count in the same
// way.
Counts storedCounts(Connection& db) {
    Counts c;
    RecordSet logs = db.query(QStringLiteral("select count(*) from rz"));
    c.logs = logs.next() ? logs.value(0).toLongLong() : -1;
    // SQLite keeps the highest ID of an AUTOINCREMENT table in sqlite_sequence. The table has no
    // row there before its first insert, which counts as 0.
    RecordSet seq =
        db.query(QStringLiteral("select seq from sqlite_sequence where name = 'data1'"));
    c.allocations = seq.next() ? seq.value(0).toLongLong() : 0;
    return c;
}

// The shared file: the phase, the number of steps begun, and the counts of
// the ledger after the last change the worker saw return.
struct Progress {
    // Written by the worker through a shared mapping. SIGKILL ends the process but not the mapped
    // pages, which belong to the system, so the parent still reads the last values stored.
    int phase;
    int steps;
    qint64 acknowledgedLogs;
    qint64 acknowledgedAllocations;
};
// The parent fills this many bytes before a worker starts, because touching a mapping beyond the
// end of its file would end the process. The struct may grow up to this size.
constexpr qint64 kProgressSize = 64;
static_assert(sizeof(Progress) <= kProgressSize);

QString ledgerPath(const QString& dir) {
    return QDir(dir).filePath(kLedgerName + QStringLiteral(".db"));
}
QString progressPath(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("progress"));
}

// "改3" -> 3: how many modifications a row has been through.
int version(const QString& remark) {
    return remark.startsWith(QStringLiteral("改")) ? remark.mid(1).toInt() : 0;
}
// An empty remark becomes "改1", "改3" becomes "改4". The number is stored with the change itself, so
// check() can compare it with the log records of that row.
QString nextVersion(const QString& remark) {
    return QStringLiteral("改") + QString::number(version(remark) + 1);
}

// ------------------------------------------------------------------ worker

struct Indicator {
    // A row of data. someIndicator() fills amounts from [1] to [4], allocated from [6], balance
    // from [7], parent from [8] and subs from [9]. The total in [5] is not read, as it is the sum
    // of the four amounts.
    qint64 id = 0;
    QString a, b, c, d, g, h, i;
    std::array<Money, 4> amounts;
    Money allocated, balance;
    qint64 parent = -1, subs = 0;
};

// A row of data1: amount is [1], indicator [2] and parent [3]. loaded() shows which field of the
// form each lettered column fills.
struct Allocation {
    qint64 id = 0;
    QString a, b, c, d, i, y;
    Money amount;
    qint64 indicator = 0, parent = -1;
};

class Worker {
public:
    // The seed fixes the sequence of random choices. It is also part of the project names, so two
    // workers on one ledger must not share a seed.
    Worker(const QString& dir, quint32 seed) : m_dir(dir), m_seed(seed), m_rng(seed) {
        m_state.programDirectory = dir;
        m_state.databasePath = ledgerPath(dir);
        m_state.currentUser = kUser;
    }

    int run() {
        // The file has to exist at its full size, which the parent sees to. This object must stay
        // alive as long as m_progress is used, because destroying a QFile removes its mappings;
        // the loop below does not leave its scope.
        QFile file(progressPath(m_dir));
        if (!file.open(QIODevice::ReadWrite))
            return fail(QStringLiteral("no progress file"));
        m_progress = reinterpret_cast<Progress*>(file.map(0, kProgressSize));
        if (!m_progress)
            return fail(QStringLiteral("progress file not mapped"));
        // Possible only now: setPhase() writes through the mapping.
        setPhase(Starting);
        try {
            // Opening the ledger also recovers what the last kill cut off, so an early kill can
            // land in the recovery itself.
            m_db = Connection::open(m_state.databasePath, QStringLiteral("worker"));
            // Tells the parent that the ledger is open and work begins. Without the flush the line
            // would stay in the buffer, since stdout is a pipe here, and the parent would go on
            // waiting for it.
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            // Left only by a kill or an exception. A DbError ends the worker with code 2, which
            // the parent counts as a failure.
            for (;;) {
                step();
                acknowledge();
            }
        } catch (const DbError& e) {
            return fail(e.message());
        }
    }

private:
    // The parent prints this text from the worker's standard error when the worker has ended by
    // itself.
    int fail(const QString& why) {
        std::fprintf(stderr, "worker %u: %s\n", m_seed, qPrintable(why));
        return 2;
    }

    void setPhase(Phase phase) {
        // An atomic store, so a kill cannot leave half a value behind.
        std::atomic_ref<int>(m_progress->phase).store(phase);
        // Counts data work only. One allocation can count up to three times: composing the number,
        // typing one by hand and committing.
        if (phase != Choosing && phase != Starting && phase != Acknowledging)
            std::atomic_ref<int>(m_progress->steps).fetch_add(1);
    }

    // What the ledger holds now that the step's calls returned. Each count
    // is stored whole, and each is a figure the ledger held after a commit,
    // so a kill between the two stores leaves lower bounds only.
    void acknowledge() {
        setPhase(Acknowledging);
        // Read from the ledger and not counted along in memory, so a step that found nothing to do
        // is acknowledged correctly too.
        const Counts c = storedCounts(*m_db);
        std::atomic_ref<qint64>(m_progress->acknowledgedAllocations).store(c.allocations);
        std::atomic_ref<qint64>(m_progress->acknowledgedLogs).store(c.logs);
    }

    // A number from 0 to n - 1; n must be at least 1.
    int pick(int n) { return int(m_rng() % quint32(n)); }
    // Both ends are included: cents(100, 102) gives 1.00, 1.01 or 1.02. `high` must not be below
    // `low`; at low - 1 the remainder would be taken by zero.
    Money cents(qint64 low, qint64 high) {
        return Money::fromCents(low + qint64(m_rng() % quint64(high - low + 1)));
    }

    void step() {
        setPhase(Choosing);
        // In percent: 25 new indicators, 12 modified, 8 deleted, 35 allocations, 10 modified, 5
        // deleted, and 5 writes to config.ini. Creating outweighs deleting, so the ledger keeps
        // growing and rows to work on remain.
        const int roll = pick(100);
        if (roll < 25)
            newIndicator();
        else if (roll < 37)
            modifyIndicator();
        else if (roll < 45)
            deleteIndicator();
        else if (roll < 80)
            allocate();
        else if (roll < 90)
            modifyAllocation();
        else if (roll < 95)
            deleteAllocation();
        else {
            setPhase(LoginWrite);
            // Rewrites config.ini while the ledger rests, so a kill here tests the file that holds
            // the other keys as well.
            Settings::setLastDatabase(m_state, kLedgerChoices[pick(2)]);
        }
    }

    // The first row of `sql` (which ends in "ID %1 ? order by ID limit 1")
    // from a random ID of `table` on, wrapping around to the first row.
    std::optional<RecordSet> randomRow(const QString& table, const QString& sql) {
        // From 1 to the highest ID plus one; the plus one keeps the remainder valid for an empty
        // table. With a highest ID of 6, a start at 7 finds nothing and wraps around. The row need
        // not have this ID: the next higher one that fits is taken.
        const qint64 from = 1 + pick(1 << 20) % (maxId(table) + 1);
        // `%1` stands for the comparison and `?` for the ID, so one text serves both queries.
        RecordSet rs = m_db->query(sql.arg(QStringLiteral(">=")), {from});
        if (rs.next())
            return rs;
        // From the first row on. If this finds nothing either, no row meets the condition, and the
        // caller skips its step.
        rs = m_db->query(sql.arg(QStringLiteral(">")), {0});
        if (rs.next())
            return rs;
        return std::nullopt;
    }

    // A random indicator that meets `where`.
    std::optional<Indicator> someIndicator(const QString& where) {
        // `where` becomes part of the text in which randomRow() later replaces `%1`, so it must
        // not contain a `%1` of its own.
        auto rs =
            randomRow(QStringLiteral("data"),
                      QStringLiteral("select ID, a, b, c, d, g, h, i, [1], [2], [3], [4], [6], "
                                     "[7], [8], [9] from data where ") +
                          where + QStringLiteral(" and ID %1 ? order by ID limit 1"));
        if (!rs)
            return std::nullopt;
        Indicator r;
        r.id = rs->value(0).toLongLong();
        r.a = rs->text(1);
        r.b = rs->text(2);
        r.c = rs->text(3);
        r.d = rs->text(4);
        r.g = rs->text(5);
        r.h = rs->text(6);
        r.i = rs->text(7);
        for (int k = 0; k < 4; ++k)
            r.amounts[size_t(k)] = rs->amount(8 + k);
        r.allocated = rs->amount(12);
        r.balance = rs->amount(13);
        r.parent = wholeNumber(rs->text(14));
        r.subs = wholeNumber(rs->text(15));
        return r;
    }

    std::optional<Allocation> someAllocation() {
        auto rs = randomRow(QStringLiteral("data1"),
                            QStringLiteral("select ID, a, b, c, d, i, y, [1], [2], [3] from data1 "
                                           "where ID %1 ? order by ID limit 1"));
        if (!rs)
            return std::nullopt;
        Allocation r;
        r.id = rs->value(0).toLongLong();
        r.a = rs->text(1);
        r.b = rs->text(2);
        r.c = rs->text(3);
        r.d = rs->text(4);
        r.i = rs->text(5);
        r.y = rs->text(6);
        r.amount = rs->amount(7);
        r.indicator = wholeNumber(rs->text(8));
        r.parent = wholeNumber(rs->text(9));
        return r;
    }

    // max() over an empty table still returns a row, holding null, which converts to 0.
    qint64 maxId(const QString& table) {
        RecordSet rs = m_db->query(QStringLiteral("select max(ID) from %1").arg(table));
        return rs.next() ? rs.value(0).toLongLong() : 0;
    }

    // The entry window's request for a row's fields and new amounts.
    IndicatorRequest entryRequest(EntryMode mode, const Indicator& row) {
        IndicatorRequest r;
        r.mode = mode;
        r.fields[LedgerGrid::Unit] = row.a;
        r.fields[LedgerGrid::Project] = row.b;
        r.fields[LedgerGrid::Source] = row.c;
        r.fields[LedgerGrid::Subject] = row.d;
        r.fields[LedgerGrid::Remark] = row.g;
        r.fields[LedgerGrid::Economic] = row.h;
        r.fields[LedgerGrid::SubjectCode] = row.i;
        r.fields.amounts = row.amounts;
        // The texts are made from the same amounts, so the request agrees with itself as it would
        // if typed into the window.
        for (size_t k = 0; k < 4; ++k)
            r.shownAmounts[k] = FormatAmount(r.fields.amounts[k]);
        r.recordId = row.id;
        r.entryDate = m_clock.today();
        // Taken last, when all the fields it may cover are set. modifyIndicator() changes the
        // remark afterwards, so its request differs from this snapshot.
        r.snapshot = IndicatorSave::snapshot(r);
        return r;
    }

    void save(const IndicatorRequest& r) {
        // The function passed last answers yes to whatever the save asks, so no question stops the
        // worker.
        IndicatorSave::save(*m_db, r, m_state.currentUser, m_clock.now(),
                            [](const QString&) { return true; });
    }

    void newIndicator() {
        Indicator row;
        row.a = kUnits[pick(int(kUnits.size()))];
        // Unique across all workers: the seed differs from one worker to the next, and m_made
        // within one, as in "项目3-7". check() finds the log records of an indicator by this name,
        // so a repeated one would be reported.
        row.b = QStringLiteral("项目%1-%2").arg(m_seed).arg(++m_made);
        row.c = QStringLiteral("本级安排");
        row.d = QStringLiteral("小学教育");
        row.h = QStringLiteral("项目支出");
        row.i = QStringLiteral("2050202");
        // Each of the four amounts lies between 0.00 and 50,000.00.
        for (Money& m : row.amounts)
            m = cents(0, 5'000'000);
        IndicatorRequest r = entryRequest(EntryMode::New, row);
        // entryRequest() copied the ID 0 of the blank row; a new indicator refers to no existing
        // row unless it becomes a sub-record.
        r.recordId.reset();
        if (pick(10) < 4) {
            // Four times in ten the row goes under an indicator that is not itself a sub-record,
            // so the tree has one level below the top. If there is none, the row is saved as an
            // ordinary indicator.
            if (const auto parent = someIndicator(QStringLiteral("[8] < 1"))) {
                r.asSubRecord = true;
                r.recordId = parent->id;
            }
        }
        // Set after the reading and right before the save, so that a kill in this phase is one
        // during the save.
        setPhase(NewIndicator);
        save(r);
    }

    void modifyIndicator() {
        // Any row will do, but the query needs some condition in front of its "and".
        auto row = someIndicator(QStringLiteral("1 = 1"));
        if (!row)
            return;
        for (Money& m : row->amounts)
            m = cents(0, 5'000'000);
        const Money total = row->amounts[0] + row->amounts[1] + row->amounts[2] + row->amounts[3];
        // With 300 allocated and new amounts of 250 in all, the second amount grows by 50, and the
        // balance becomes 0 instead of -50.
        if (total < row->allocated) // the balance stays >= 0
            row->amounts[1] += row->allocated - total;
        IndicatorRequest r = entryRequest(EntryMode::Modify, *row);
        // Replaces the remark copied from the row, so that the save which changes the amounts also
        // raises the number of modifications.
        r.fields[LedgerGrid::Remark] = nextVersion(row->g);
        setPhase(ModifyIndicator);
        save(r);
    }

    void deleteIndicator() {
        // what the ledger lets the entry window delete
        const auto row = someIndicator(QStringLiteral("[9] = 0 and [6] < 1"));
        if (!row)
            return;
        // Past the check for a row, so a choice that finds nothing to delete is not counted as a
        // step.
        setPhase(DeleteIndicator);
        save(entryRequest(EntryMode::Delete, *row));
    }

    bool numberUsed(const QString& number) {
        RecordSet rs = m_db->query(QStringLiteral("select 1 from data1 where a = ?"), {number});
        return rs.next();
    }

    void allocate() {
        // A balance of at least 1.00 keeps the range of amounts below valid, as it starts at 100
        // cents.
        const auto row = someIndicator(QStringLiteral("[7] >= 1"));
        if (!row)
            return;
        AllocationForm f;
        f.unit = row->a;
        f.subjectCode = row->i;
        f.subjectName = row->d;
        f.balance = FormatAmount(row->balance);
        // From 1.00 up to the balance, but at most 50,000.00, so an indicator can usually take
        // several allocations.
        f.amount = FormatAmount(cents(100, std::min<qint64>(row->balance.cents(), 5'000'000)));
        f.content = QStringLiteral("第%1批").arg(pick(100));
        f.indicatorId = QString::number(row->id);
        f.parentId = QString::number(row->parent);
        f.allocationDate = m_clock.today();
        setPhase(Compose);
        // Comes before the typed number, which is worked out from the offered number and the
        // prefix in m_state.
        f.documentNumber = DocumentNumber::compose(m_state, *m_db, kYear);
        // One time in ten. After an offered 12 the clerk types 13, 14 or 15, which leaves a gap.
        // If the number is taken already, the composed one is kept.
        if (pick(10) == 0) {
            // a careful clerk types a number ahead that no allocation has yet
            const QString typed =
                QString::number(wholeNumber(m_state.documentOffered) + 1 + pick(3));
            if (!numberUsed(DocumentNumber::format(m_state.documentPrefix, kYear, typed))) {
                setPhase(ManualNumber);
                f.documentNumber = DocumentNumber::enterManually(m_state, typed, kYear);
            }
        }
        // Composing and committing are separate steps. A kill between them can leave config.ini
        // and the ledger apart, which check() tests at its end.
        setPhase(CommitAllocation);
        AllocationCommit::commitNew(*m_db, m_state, m_clock,
                                    AllocationCommit::requestFrom(AllocationMode::New, f));
    }

    AllocationForm loaded(const Allocation& a) {
        AllocationForm f;
        f.documentNumber = a.a;
        f.unit = a.b;
        f.subjectName = a.c;
        f.content = a.d;
        f.remark = a.i;
        f.subjectCode = a.y;
        f.amount = FormatAmount(a.amount);
        // Keeps the stored amount when modifyAllocation() puts a new one into f.amount.
        f.oldAmount = f.amount;
        f.indicatorId = QString::number(a.indicator);
        f.parentId = QString::number(a.parent);
        f.allocationId = QString::number(a.id);
        // Made from the form as it was loaded, before the caller changes anything in it.
        f.snapshot = AllocationLoad::fieldsText(f);
        return f;
    }

    void modifyAllocation() {
        const auto a = someAllocation();
        if (!a)
            return;
        // Asks for one particular ID. The random start may lie above it, and then the second query
        // of randomRow() finds it.
        const auto indicator = someIndicator(QStringLiteral("ID = %1").arg(a->indicator));
        if (!indicator)
            return;
        AllocationForm f = loaded(*a);
        f.balance = FormatAmount(indicator->balance);
        // The allocation's own amount becomes free again when it is changed: a balance of 20.00
        // and an allocation of 30.00 leave room for up to 50.00.
        const Money room = indicator->balance + a->amount;
        // Below 1.00 the range for cents() would be upside down.
        if (room.cents() < 100)
            return;
        f.amount = FormatAmount(cents(100, std::min<qint64>(room.cents(), 5'000'000)));
        f.remark = nextVersion(a->i);
        setPhase(ModifyAllocation);
        AllocationCommit::commitModify(*m_db, m_state, m_clock,
                                       AllocationCommit::requestFrom(AllocationMode::Modify, f));
    }

    void deleteAllocation() {
        const auto a = someAllocation();
        if (!a)
            return;
        setPhase(DeleteAllocation);
        // The deletion asks before it acts, and the function answers yes.
        AllocationCommit::commitDelete(
            *m_db, m_state, m_clock,
            AllocationCommit::requestFrom(AllocationMode::Delete, loaded(*a)),
            [](const QString&) { return true; });
    }

    QString m_dir;
    quint32 m_seed;
    std::mt19937 m_rng;
    AppState m_state;
    // Stands still for the whole run, so all dates fall into kYear, and a repeated seed is not
    // affected by the time of day.
    FixedClock m_clock{QDateTime(QDate(kYear, 3, 9), QTime(10, 15, 0))};
    std::unique_ptr<Connection> m_db;
    // Null until run() has mapped the file; setPhase() and acknowledge() rely on it without a
    // check.
    Progress* m_progress = nullptr;
    int m_made = 0;
};

// ------------------------------------------------------------------ checks

// The fields of a log text after its head, split at "|".
QStringList logFields(const QString& text, const QString& head) {
    return text.mid(head.size()).split(QLatin1Char('|'));
}

struct Findings {
    QStringList problems;
    // Returned to the parent, which compares it with the acknowledged counts; check() itself knows
    // nothing of them.
    Counts stored;
    bool counterBehind = false; // the next composition had to pass over a number
};

Findings check(const QString& dir) {
    Findings out;
    QStringList& problems = out.problems;
    // Stops at 30, as one lost change can upset many rows and would flood the report.
    auto problem = [&](const QString& text) {
        if (problems.size() < 30)
            problems << text;
    };

    // config.ini: readable, every key there
    AppState state;
    state.programDirectory = dir;
    state.databasePath = ledgerPath(dir);
    const QString config = state.configPath();
    // Read before compose() is called at the end, so it is the value the kill left.
    const QString counter = IniFile::read(config, QStringLiteral("文号"), QStringLiteral("号码"));
    if (IniFile::read(config, QStringLiteral("文号"), QStringLiteral("编号头")) != kPrefix)
        problem(QStringLiteral("config.ini: 编号头 lost"));
    // An empty value fails as well, since at least one digit is needed.
    if (!QRegularExpression(QStringLiteral("^\\d+$")).match(counter).hasMatch())
        problem(QStringLiteral("config.ini: 号码 is \"%1\"").arg(counter));
    if (!kLedgerChoices.contains(Settings::lastDatabase(state)))
        problem(QStringLiteral("config.ini: 文件名 is \"%1\"").arg(Settings::lastDatabase(state)));
    if (IniFile::read(config, QStringLiteral("用户"), QStringLiteral("重置密码")) !=
        QStringLiteral("586"))
        problem(QStringLiteral("config.ini: 重置密码 lost"));

    std::unique_ptr<Connection> db;
    // A ledger that cannot be opened or read becomes one more finding, next to those already made
    // about config.ini.
    try {
        db = Connection::open(state.databasePath, QStringLiteral("check"));
        // SQLite answers with the single row "ok" for a sound file and otherwise with a row per
        // fault.
        RecordSet ic = db->query(QStringLiteral("PRAGMA integrity_check"));
        while (ic.next())
            if (ic.text(0) != QStringLiteral("ok"))
                problem(QStringLiteral("integrity_check: ") + ic.text(0));
        out.stored = storedCounts(*db);

        // the log, by kind
        QHash<QString, int> newIndicatorLogs, deleteIndicatorLogs;
        // Keyed by the record's ID, while entries and deletions are keyed by project name, because
        // the new values in a modification's text begin with the ID.
        QHash<qint64, int> modifyIndicatorLogs;
        // a document number's allocations in log order: a deleted allocation's
        // number may be composed again later, when the counter was behind
        struct NumberLog {
            // The log ended with this number allocated and not deleted since.
            bool listed = false;
            int modifications = 0; // of the allocation listed last
        };
        QHash<QString, NumberLog> allocationLogs;
        // None of these heads is the beginning of another, so the order of the tests below does
        // not matter.
        const QString newInd = QStringLiteral("指标入库："), modInd = QStringLiteral("修改指标："),
                      delInd = QStringLiteral("删除指标："),
                      newAlloc = QStringLiteral("下达指标："),
                      modAlloc = QStringLiteral("修改下达指标："),
                      delAlloc = QStringLiteral("删除下达指标：");
        const QString changedTo = QStringLiteral(" | 改为 | ");
        // The order is essential: the records of a number are replayed as allocated, modified,
        // deleted, and out of order they would look like faults.
        RecordSet log = db->query(QStringLiteral("select bz, username from rz order by id"));
        while (log.next()) {
            const QString bz = log.text(0);
            // The log stores the name with a space behind it.
            if (log.text(1) != kUser + QLatin1Char(' '))
                problem(QStringLiteral("rz: user \"%1\"").arg(log.text(1)));
            // Counted from 0, the project is field 1 of an entry's text and field 2 of a
            // deletion's. A modification's text holds old and new values, and the ID is taken from
            // behind the " | 改为 | " between them.
            if (bz.startsWith(newInd))
                ++newIndicatorLogs[logFields(bz, newInd).value(1)];
            else if (bz.startsWith(modInd))
                ++modifyIndicatorLogs[bz.mid(bz.indexOf(changedTo) + changedTo.size())
                                          .section(QLatin1Char('|'), 0, 0)
                                          .toLongLong()];
            else if (bz.startsWith(delInd))
                ++deleteIndicatorLogs[logFields(bz, delInd).value(2)];
            else if (bz.startsWith(newAlloc)) {
                const QString number = logFields(bz, newAlloc).value(0);
                NumberLog& n = allocationLogs[number];
                if (n.listed)
                    problem(number + QStringLiteral(": allocated again while still listed"));
                // Starts the count anew, so modifications of a deleted allocation that had the
                // same number are not charged to this one.
                n = {true, 0};
            } else if (bz.startsWith(modAlloc)) {
                const QString number = bz.mid(bz.indexOf(changedTo) + changedTo.size())
                                           .section(QLatin1Char('|'), 0, 0);
                NumberLog& n = allocationLogs[number];
                if (!n.listed)
                    problem(number + QStringLiteral(": modified in the log, not allocated"));
                ++n.modifications;
            } else if (bz.startsWith(delAlloc)) {
                const QString number = logFields(bz, delAlloc).value(1);
                NumberLog& n = allocationLogs[number];
                if (!n.listed)
                    problem(number + QStringLiteral(": deleted in the log, not allocated"));
                // The count of modifications may stay: the next allocation under this number sets
                // it back to 0.
                n.listed = false;
            } else
                problem(QStringLiteral("rz: unknown text ") + bz);
        }

        // indicators
        struct Row {
            QString project, remark;
            Money total, allocated, balance;
            std::array<Money, 4> parts;
            qint64 parent = -1, subs = 0;
        };
        // Ordered by ID, so the findings come out in the order of the rows.
        std::map<qint64, Row> rows;
        RecordSet rs = db->query(QStringLiteral(
            "select ID, b, g, [1], [2], [3], [4], [5], [6], [7], [8], [9] from data"));
        while (rs.next()) {
            Row r;
            r.project = rs.text(1);
            r.remark = rs.text(2);
            for (int k = 0; k < 4; ++k)
                r.parts[size_t(k)] = rs.amount(3 + k);
            r.total = rs.amount(7);
            r.allocated = rs.amount(8);
            r.balance = rs.amount(9);
            r.parent = wholeNumber(rs.text(10));
            r.subs = wholeNumber(rs.text(11));
            rows[rs.value(0).toLongLong()] = r;
        }
        std::map<qint64, Money> charged; // own and sub-records' allocations
        std::map<qint64, qint64> subCounts;
        QHash<QString, int> numbers;
        // Matches numbers such as "Tolmar财建[2026]12号". The prefix is escaped so that it is taken
        // literally whatever it contains.
        const QRegularExpression composed(QStringLiteral("^") +
                                          QRegularExpression::escape(kPrefix) +
                                          QStringLiteral("\\[%1\\]\\d+号$").arg(kYear));
        RecordSet alloc = db->query(QStringLiteral("select a, i, [1], [2], [3] from data1"));
        while (alloc.next()) {
            const QString number = alloc.text(0);
            // Equal to 2 and not above 1, so a number used five times is reported once.
            if (++numbers[number] == 2)
                problem(QStringLiteral("document number used twice: ") + number);
            if (!composed.match(number).hasMatch())
                problem(QStringLiteral("odd document number: ") + number);
            // A number the log does not know gives a fresh entry that is not listed, and so is
            // reported as well.
            const NumberLog logged = allocationLogs.value(number);
            if (!logged.listed)
                problem(QStringLiteral("%1: in data1, but its log ends without it").arg(number));
            // The remark counts the changes made to the row, the log those recorded. Equal numbers
            // mean that row and record were saved or lost together.
            if (logged.modifications != version(alloc.text(1)))
                problem(QStringLiteral("%1: modified %2 times, %3 log records")
                            .arg(number)
                            .arg(version(alloc.text(1)))
                            .arg(logged.modifications));
            const Money amount = alloc.amount(2);
            // An allocation of 30.00 on a sub-record counts for the sub-record and for its parent.
            // For one without a parent the second key is below 1, which is the ID of no indicator,
            // so that sum is never asked for.
            charged[wholeNumber(alloc.text(3))] += amount;
            charged[wholeNumber(alloc.text(4))] += amount;
        }
        // The other direction: a record in the log whose allocation never reached data1 or was
        // lost.
        for (auto it = allocationLogs.cbegin(); it != allocationLogs.cend(); ++it)
            if (it.value().listed && !numbers.contains(it.key()))
                problem(QStringLiteral("%1: allocated in the log, not in data1").arg(it.key()));

        QHash<QString, int> projects;
        // A pass of its own, because the sub-records and project names of all rows must be counted
        // before the first row is judged.
        for (const auto& [id, r] : rows) {
            if (r.parent >= 1)
                ++subCounts[r.parent];
            ++projects[r.project];
        }
        for (const auto& [id, r] : rows) {
            const QString name = QStringLiteral("indicator %1 (%2)").arg(id).arg(r.project);
            // Holds after each commit, as all parts of an indicator change in one save. A
            // difference here would mean that half a change was kept.
            if (r.total != r.parts[0] + r.parts[1] + r.parts[2] + r.parts[3])
                problem(name + QStringLiteral(": [5] is not [1]+[2]+[3]+[4]"));
            if (r.total != r.allocated + r.balance)
                problem(name + QStringLiteral(": [5] %1 != [6] %2 + [7] %3")
                                   .arg(FormatAmount(r.total), FormatAmount(r.allocated),
                                        FormatAmount(r.balance)));
            // An indicator without allocations has no entry in the map and must show zero.
            const Money expected = charged.count(id) ? charged[id] : Money();
            if (r.allocated != expected)
                problem(name + QStringLiteral(": [6] %1, its allocations %2")
                                   .arg(FormatAmount(r.allocated), FormatAmount(expected)));
            const qint64 subs = subCounts.count(id) ? subCounts[id] : 0;
            if (r.subs != subs)
                problem(name + QStringLiteral(": [9] %1, %2 sub-records").arg(r.subs).arg(subs));
            if (projects.value(r.project) != 1)
                problem(name + QStringLiteral(": project name repeated"));
            if (newIndicatorLogs.value(r.project) != 1)
                problem(name + QStringLiteral(": %1 entry log records")
                                   .arg(newIndicatorLogs.value(r.project)));
            if (deleteIndicatorLogs.contains(r.project))
                problem(name + QStringLiteral(": deleted in the log, still in data"));
            // By ID, because the log of a modification is keyed that way; a row never modified has
            // no entry and counts 0 on both sides.
            if (modifyIndicatorLogs.value(id) != version(r.remark))
                problem(name + QStringLiteral(": modified %1 times, %2 log records")
                                   .arg(version(r.remark))
                                   .arg(modifyIndicatorLogs.value(id)));
        }
        // The indicators no longer in data: each must have been entered once and deleted once, and
        // both must be in the log.
        for (auto it = newIndicatorLogs.cbegin(); it != newIndicatorLogs.cend(); ++it) {
            if (projects.contains(it.key()))
                continue;
            if (it.value() != 1 || deleteIndicatorLogs.value(it.key()) != 1)
                problem(QStringLiteral("%1: entered %2 times, not in data, %3 deletions logged")
                            .arg(it.key())
                            .arg(it.value())
                            .arg(deleteIndicatorLogs.value(it.key())));
        }

        // the counter may lag behind the ledger; the next number must be free anyway
        out.counterBehind = numbers.contains(
            DocumentNumber::format(kPrefix, kYear, DocumentNumber::nextSerial(counter)));
        // Runs the real composition on the state as the kill left it, just as the next worker
        // will.
        const QString next = DocumentNumber::compose(state, *db, kYear);
        if (numbers.contains(next))
            problem(QStringLiteral("the next composition offers a used number: ") + next);
    } catch (const DbError& e) {
        problem(QStringLiteral("ledger: ") + e.message());
    }
    return out;
}

// ------------------------------------------------------------------ parent

struct Options {
    int kills = 50;
    quint32 seed = 1;
    int maxDelayMs = 60;
    bool keep = false;
};

// The ledger the workers start from: a few indicators, entered as the entry
// window enters them, and config.ini with every key.
void prepare(const QString& dir) {
    DatabaseFiles::createLedger(dir, kLedgerName);
    auto db = Connection::open(ledgerPath(dir), QStringLiteral("prepare"));
    // Six indicators of 100,000 up to 600,000, spread over the four units, so the first worker can
    // allocate from its first step. Their project names differ, as check() demands of all rows.
    for (int k = 0; k < 6; ++k) {
        IndicatorRequest r;
        r.fields[LedgerGrid::Unit] = kUnits[k % kUnits.size()];
        r.fields[LedgerGrid::Project] = QStringLiteral("种子项目%1").arg(k);
        r.fields.amounts = {Money::fromWhole(100'000 * (k + 1)), Money(), Money(), Money()};
        for (size_t n = 0; n < 4; ++n)
            r.shownAmounts[n] = FormatAmount(r.fields.amounts[n]);
        r.entryDate = QDate(kYear, 1, 5);
        // Saved through the same call as the worker's, so these rows have log records too and pass
        // the same checks.
        IndicatorSave::save(*db, r, kUser, QDateTime(r.entryDate, QTime(9, 0)));
    }
    const QString config = QDir(dir).filePath(QStringLiteral("config.ini"));
    IniFile::write(config, QStringLiteral("数据库"), QStringLiteral("文件名"), kLedgerChoices[0]);
    IniFile::write(config, QStringLiteral("文号"), QStringLiteral("编号头"), kPrefix);
    // The counter starts at 0, in step with a ledger that has no allocation yet.
    IniFile::write(config, QStringLiteral("文号"), QStringLiteral("号码"), QStringLiteral("0"));
    IniFile::write(config, QStringLiteral("用户"), QStringLiteral("重置密码"),
                   QStringLiteral("586"));
}

Progress readProgress(const QString& dir) {
    QFile f(progressPath(dir));
    // Zeroed, so a file that cannot be read gives the phase Starting and counts of 0, which cannot
    // raise what was acknowledged.
    Progress p{};
    if (f.open(QIODevice::ReadOnly))
        f.read(reinterpret_cast<char*>(&p), sizeof p);
    return p;
}

int runKills(const Options& options) {
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        std::fprintf(stderr, "crash_test: no temporary directory\n");
        return 1;
    }
    tmp.setAutoRemove(!options.keep);
    const QString dir = tmp.path();
    prepare(dir);
    // The counts before any worker ran. At the end they show whether the workers added anything,
    // since prepare() has already written log records.
    Counts start;
    {
        auto db = Connection::open(ledgerPath(dir), QStringLiteral("start"));
        start = storedCounts(*db);
    }
    // the most any worker acknowledged, and what the ledger held after the last kill
    Counts acknowledged = start, held = start;

    // Decides the delays only; the workers draw from generators of their own. A seed repeats the
    // delays and choices, but where a kill lands still depends on the system's timing.
    std::mt19937 rng(options.seed);
    std::array<int, kPhaseCount> landed{};
    int behind = 0, failures = 0, steps = 0, kills = 0;
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < options.kills; ++k) {
        const quint32 seed = options.seed + quint32(k);
        {
            // Cleared for each worker, or the phase and steps of the last one would be counted
            // again if the next dies before it writes any. The block closes the file before the
            // worker maps it.
            QFile progress(progressPath(dir));
            if (!progress.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                progress.write(QByteArray(kProgressSize, '\0')) != kProgressSize) {
                std::fprintf(stderr, "crash_test: cannot reset the progress file\n");
                return 1;
            }
        }
        QProcess worker;
        worker.setProgram(QCoreApplication::applicationFilePath());
        worker.setArguments({QStringLiteral("worker"), dir, QString::number(seed)});
        // Keeps the "ready" line on standard output apart from the error text, which is read only
        // if the worker ends by itself.
        worker.setProcessChannelMode(QProcess::SeparateChannels);
        worker.start();
        if (!worker.waitForStarted(10'000)) {
            std::fprintf(stderr, "crash_test: the worker does not start\n");
            return 1;
        }
        // mostly once the worker is at work; now and then while it starts up
        // (opening the ledger, which recovers what the last kill left)
        const bool early = rng() % 8 == 0;
        if (!early) {
            // Also ends when the worker exits without a line, so a failed start does not hang the
            // test.
            while (!worker.canReadLine() && worker.state() == QProcess::Running)
                worker.waitForReadyRead(10'000);
        }
        const int maxUs = (early ? 40 : options.maxDelayMs) * 1000;
        // From 0 to maxUs. The plus one includes the upper end and keeps the remainder valid when
        // --max-delay is 0.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % quint32(maxUs + 1)));
        // Asked before the kill, since afterwards an exit of the worker's own could not be told
        // from the one forced here.
        const bool ranOut = worker.state() != QProcess::Running;
        // Cannot be caught on Unix, so the worker has no chance to finish a write or close the
        // ledger.
        worker.kill();
        // The process has to be gone before its progress is read and the ledger checked, or both
        // could still change.
        worker.waitForFinished(10'000);
        ++kills;
        if (ranOut) {
            std::fprintf(stderr, "crash_test: kill %d: the worker ended by itself (%d): %s\n", k,
                         worker.exitCode(), worker.readAllStandardError().constData());
            ++failures;
        }
        const Progress p = readProgress(dir);
        // The phase comes from a file, so it is checked before it is used as an index.
        if (p.phase >= 0 && p.phase < kPhaseCount)
            ++landed[size_t(p.phase)];
        steps += p.steps;

        Findings found = check(dir);
        behind += found.counterBehind ? 1 : 0;
        // The file starts at 0 for each worker, and one killed early may acknowledge nothing. The
        // maximum keeps what earlier workers acknowledged in force.
        acknowledged.logs = std::max(acknowledged.logs, p.acknowledgedLogs);
        acknowledged.allocations = std::max(acknowledged.allocations, p.acknowledgedAllocations);
        // The two limits differ: a commit can survive although the kill came before it was
        // acknowledged. With 40 records acknowledged and 41 found after that kill, a later 40
        // passes the first test and fails the second.
        const auto compare = [&](const char* what, qint64 now, qint64 acked, qint64 before) {
            if (now < acked)
                found.problems << QStringLiteral("%1: %2 in the ledger, %3 acknowledged")
                                      .arg(QLatin1String(what))
                                      .arg(now)
                                      .arg(acked);
            if (now < before)
                found.problems << QStringLiteral("%1: %2 in the ledger, %3 after the last kill")
                                      .arg(QLatin1String(what))
                                      .arg(now)
                                      .arg(before);
        };
        compare("log records", found.stored.logs, acknowledged.logs, held.logs);
        compare("allocations stored", found.stored.allocations, acknowledged.allocations,
                held.allocations);
        // Replaced after both comparisons, so that they still saw the state after the previous
        // kill.
        held = found.stored;
        if (!found.problems.isEmpty()) {
            ++failures;
            std::fprintf(stderr, "crash_test: kill %d (seed %u, %s):\n", k, seed,
                         kPhaseNames[p.phase >= 0 && p.phase < kPhaseCount ? p.phase : 0]);
            for (const QString& line : found.problems)
                std::fprintf(stderr, "    %s\n", qPrintable(line));
            // The files are needed to look into the failure, so they stay even without --keep.
            tmp.setAutoRemove(false);
            std::fprintf(stderr, "    files kept in %s\n", qPrintable(dir));
            // Another worker would build on the broken ledger and bury the first fault under new
            // ones.
            break;
        }
    }

    std::printf("crash_test: %d kills in %.1f s, %d worker steps begun\n", kills,
                double(clock.elapsed()) / 1000.0, steps);
    std::printf("  where the kills landed:\n");
    for (int p = 0; p < kPhaseCount; ++p)
        std::printf("    %-20s %d\n", kPhaseNames[p], landed[size_t(p)]);
    std::printf("  acknowledged by the workers: %lld log records (%lld at the start), %lld "
                "allocations stored (%lld)\n",
                qlonglong(acknowledged.logs), qlonglong(start.logs),
                qlonglong(acknowledged.allocations), qlonglong(start.allocations));
    // Checks that pass on a ledger nobody changed prove nothing, so both counts must have grown. A
    // run with --kills 0 therefore fails.
    if (failures == 0 &&
        (acknowledged.logs <= start.logs || acknowledged.allocations <= start.allocations)) {
        std::fprintf(stderr, "crash_test: the workers acknowledged no data work\n");
        ++failures;
    }
    // For information only: a counter that lags is no failure as long as compose() passes over the
    // used numbers.
    std::printf("  after %d kills the counter was behind the ledger (a number it offers next "
                "was taken); the composition passed over it\n",
                behind);
    {
        auto db = Connection::open(ledgerPath(dir), QStringLiteral("summary"));
        for (const char* table : {"data", "data1", "rz"}) {
            RecordSet rs = db->query(QStringLiteral("select count(*) from %1").arg(table));
            std::printf("  %s: %lld rows\n", table, rs.next() ? rs.value(0).toLongLong() : -1LL);
        }
    }
    std::printf("  %s\n", failures == 0 ? "every check passed" : "CHECKS FAILED");
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Tested before the options, which would reject the word "worker". The four arguments are the
    // program, "worker", the directory and the seed.
    if (args.size() >= 4 && args[1] == QLatin1String("worker"))
        return Worker(args[2], args[3].toUInt()).run();

    Options options;
    for (int k = 1; k < args.size(); ++k) {
        const QString& a = args[k];
        // Empty behind the last argument, so an option without its value falls through to the
        // usage text.
        const QString value = k + 1 < args.size() ? args[k + 1] : QString();
        if (a == QLatin1String("--kills") && !value.isEmpty()) {
            // Text that is not a number converts to 0.
            options.kills = value.toInt();
            ++k;
        } else if (a == QLatin1String("--seed") && !value.isEmpty()) {
            options.seed = value.toUInt();
            ++k;
        } else if (a == QLatin1String("--max-delay") && !value.isEmpty()) {
            options.maxDelayMs = value.toInt();
            ++k;
        } else if (a == QLatin1String("--keep")) {
            options.keep = true;
        } else {
            std::fprintf(stderr,
                         "usage: crash_test [--kills N] [--seed S] [--max-delay MS] [--keep]\n");
            return 2;
        }
    }
    return runKills(options);
}
