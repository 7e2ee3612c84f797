// Data-layer timing figures for the ledger: bulk creation of a large ledger,
// the ledger statement read through the grid conversion (and its raw SQLite
// floor), one allocation's writes, and the peak memory of a ledger read.
// Prints one line per figure. Timing only: nothing here asserts a speed.
//
//   ledger_bench [--rows N] [--runs N] [--writes N] [--dir PATH] [--only a,b]
//                [--qt-insert] [--keep]
//
// Adding a figure: write a function `void figureSomething(Bench&)` that prints
// its line(s) with printFigure() and timingText(), and add it to figureTable().
// Bench::ledger() gives the connection to the bench ledger; writeAllocation()
// and LedgerGrid::readRows() are the pieces of an allocation's commit path.

#include "data/Connection.h"
#include "data/DatabaseFiles.h"
#include "data/OperationLog.h"
#include "data/ValueText.h"
#include "ledger/LedgerFill.h"
#include "ledger/LedgerQuery.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtGlobal>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

using namespace velmora;

namespace {

// ------------------------------------------------------------------ options

struct Options {
    int rows = 100000;     // indicators in `data`, sub-records included
    int runs = 7;          // timed runs per figure (the median is printed)
    int writes = 200;      // allocations written by the write figure
    QString dir;           // where the temporary ledgers go ("" = system temp)
    QStringList only;      // figure names to run ("" = all)
    bool qtInsert = false; // bulk creation through QSqlQuery instead of sqlite3
    bool keep = false;     // leave the ledger folder in place
};

// Allocations per indicator in the generated ledgers.
constexpr int kAllocationsPerIndicator = 3;
// The small ledger of the write figure.
constexpr int kSmallRows = 1000;
// Rows per transaction in the bulk creation.
constexpr int kRowsPerTransaction = 50000;
// The project filter of the filtered read: one of ten project themes.
const QString kProjectFilter = QStringLiteral("农村危房改造");

// ------------------------------------------------------------------ timing

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples) {
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

// CPU time of the process (user and system), in ms.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

qint64 minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Medians of `runs` timed runs. The CPU time tells the work done apart from
// waiting for a core (other builds share this machine) or for the disk; the
// page faults count fresh memory touched per run.
struct Timing {
    double wallMs = 0.0;
    double cpuMs = 0.0;
    qint64 faults = 0;
    int runs = 0;
};

// Runs `body` `runs` times after `warmup` untimed runs.
Timing timeRuns(int runs, int warmup, const std::function<void()>& body) {
    for (int i = 0; i < warmup; ++i)
        body();
    std::vector<double> wall, cpu;
    const qint64 faultsBefore = minorFaults();
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double cpuStart = cpuMs();
        body();
        cpu.push_back(cpuMs() - cpuStart);
        wall.push_back(msSince(start));
    }
    return {median(wall), median(cpu), (minorFaults() - faultsBefore) / std::max(1, runs), runs};
}

void printFigure(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString ms(double value) {
    return QString::number(value, 'f', value < 10 ? 3 : 1);
}

// The one-minute load average: other work on the machine shows in the wall
// times, not in the CPU times.
QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').value(0));
}

[[noreturn]] void die(const QString& why) {
    std::fprintf(stderr, "ledger_bench: %s\n", why.toUtf8().constData());
    std::exit(1);
}

// ------------------------------------------------------------------ ledger content

// One row of `data`; amounts in cents, [1]..[7].
struct Indicator {
    qint64 id = 0;
    QString unit, project, source, subjectName, remark, economic, code, day1;
    std::array<qint64, 7> cents{};
    qint64 parentMarker = -1; // [8]: -1 plain, 0 has sub-records, else the parent ID
    int subCount = 0;         // [9]
};

// One row of `data1`.
struct Allocation {
    QString document, unit, subjectName, content, remark, code, user, day1;
    qint64 cents = 0;
    qint64 indicatorId = 0;
    qint64 indicatorMarker = 0; // the indicator's [8]
};

struct LedgerContent {
    std::vector<Indicator> indicators;
    std::vector<Allocation> allocations;
    qint64 topLevel = 0;
};

const QStringList kUnits = {
    QStringLiteral("县财政局"),
    QStringLiteral("县教育局"),
    QStringLiteral("县卫生局"),
    QStringLiteral("县农业局"),
    QStringLiteral("县林业局"),
    QStringLiteral("县水利局"),
    QStringLiteral("县交通运输局"),
    QStringLiteral("县民政局"),
    QStringLiteral("县人力资源和社会保障局"),
    QStringLiteral("县公安局"),
    QStringLiteral("县人民法院"),
    QStringLiteral("县人民检察院"),
    QStringLiteral("县文化广电新闻出版局"),
    QStringLiteral("县环境保护局"),
    QStringLiteral("县住房和城乡建设局"),
    QStringLiteral("县国土资源局"),
    QStringLiteral("县审计局"),
    QStringLiteral("县统计局"),
    QStringLiteral("县发展和改革局"),
    QStringLiteral("县扶贫开发办公室"),
    QStringLiteral("县委办公室"),
    QStringLiteral("县人民政府办公室"),
    QStringLiteral("县人大常委会办公室"),
    QStringLiteral("县政协办公室"),
    QStringLiteral("县科学技术局"),
    QStringLiteral("县司法局"),
    QStringLiteral("县畜牧兽医局"),
    QStringLiteral("县商务局"),
    QStringLiteral("县安全生产监督管理局"),
    QStringLiteral("县食品药品监督管理局"),
    QStringLiteral("县档案局"),
    QStringLiteral("县地方税务局"),
    QStringLiteral("城关镇人民政府"),
    QStringLiteral("东河乡人民政府"),
    QStringLiteral("西岭镇人民政府"),
    QStringLiteral("南坪乡人民政府"),
    QStringLiteral("北山乡人民政府"),
    QStringLiteral("县第一中学"),
    QStringLiteral("县人民医院"),
    QStringLiteral("县疾病预防控制中心"),
};

const QStringList kTowns = {
    QStringLiteral("城关镇"), QStringLiteral("东河乡"), QStringLiteral("西岭镇"),
    QStringLiteral("南坪乡"), QStringLiteral("北山乡"), QStringLiteral("石门镇"),
    QStringLiteral("青龙乡"), QStringLiteral("白水镇"),
};

// Ten themes that share no substring with the filter text but their own.
const QStringList kThemes = {
    QStringLiteral("农村饮水安全工程"),     QStringLiteral("中小学校舍维修改造"),
    QStringLiteral("乡村公路养护补助"),     QStringLiteral("新型合作医疗补助"),
    QStringLiteral("农村危房改造补助"),     QStringLiteral("基层文化设施建设"),
    QStringLiteral("退耕还林后续产业"),     QStringLiteral("农业综合开发配套"),
    QStringLiteral("城乡居民最低生活保障"), QStringLiteral("基层政法经费保障"),
};

struct Subject {
    const char* code;
    QString name;
};

const std::vector<Subject> kSubjects = {
    {"2010101", QStringLiteral("行政运行")},
    {"2010102", QStringLiteral("一般行政管理事务")},
    {"2010103", QStringLiteral("机关服务")},
    {"2050202", QStringLiteral("小学教育")},
    {"2050203", QStringLiteral("初中教育")},
    {"2100408", QStringLiteral("基本公共卫生服务")},
    {"2130101", QStringLiteral("农业行政运行")},
    {"2130205", QStringLiteral("森林培育")},
    {"2130314", QStringLiteral("防汛")},
    {"2130599", QStringLiteral("其他扶贫支出")},
    {"2120501", QStringLiteral("城乡社区环境卫生")},
    {"2140106", QStringLiteral("公路养护")},
    {"2080201", QStringLiteral("民政行政运行")},
    {"2100302", QStringLiteral("乡镇卫生院")},
    {"2070109", QStringLiteral("群众文化")},
    {"2110101", QStringLiteral("环境保护行政运行")},
    {"2130701", QStringLiteral("对村级一事一议的补助")},
    {"2130234", QStringLiteral("林业防灾减灾")},
    {"2080701", QStringLiteral("就业创业服务补贴")},
    {"2040201", QStringLiteral("公安行政运行")},
};

const QStringList kSources = {QStringLiteral("本级安排"), QStringLiteral("上级追加")};

const QStringList kEconomic = {QStringLiteral("基本支出"), QStringLiteral("专项业务费"),
                               QStringLiteral("收支两条线预留经费"), QStringLiteral("项目支出")};

const QStringList kRemarks = {
    QStringLiteral("财预[2010]12号"), QStringLiteral("结转使用"), QStringLiteral("年中调整"),
    QStringLiteral("追加预算"),       QStringLiteral("专款专用"), QStringLiteral("待上级文件"),
};

const QStringList kUsers = {QStringLiteral("admin"), QStringLiteral("张会计"),
                            QStringLiteral("李出纳")};

class Generator {
public:
    explicit Generator(quint64 seed) : m_rng(seed) {}

    // A value in [lo, hi].
    qint64 range(qint64 lo, qint64 hi) {
        return std::uniform_int_distribution<qint64>(lo, hi)(m_rng);
    }
    bool chance(int percent) { return range(1, 100) <= percent; }
    const QString& pick(const QStringList& list) { return list[range(0, list.size() - 1)]; }

    QString day2010() {
        const QDate d = QDate(2010, 1, 1).addDays(range(0, 364));
        return QStringLiteral("%1 %2:%3:%4")
            .arg(d.toString(QStringLiteral("yyyy-MM-dd")))
            .arg(range(8, 18), 2, 10, QLatin1Char('0'))
            .arg(range(0, 59), 2, 10, QLatin1Char('0'))
            .arg(range(0, 59), 2, 10, QLatin1Char('0'));
    }

    std::array<qint64, 7> amounts() {
        std::array<qint64, 7> c{};
        c[0] = chance(30) ? range(0, 50000000) : 0;         // last year
        c[1] = chance(70) ? range(1000000, 300000000) : 0;  // initial
        c[2] = chance(20) ? range(-20000000, 50000000) : 0; // adjustment
        c[3] = chance(30) ? range(500000, 100000000) : 0;   // addition
        if (c[0] + c[1] + c[2] + c[3] <= 0)
            c[3] = range(500000, 100000000) - (c[0] + c[1] + c[2]);
        c[4] = c[0] + c[1] + c[2] + c[3];
        return c;
    }

private:
    std::mt19937_64 m_rng;
};

LedgerContent generateContent(int rowCount, int allocationCount, quint64 seed) {
    Generator gen(seed);
    LedgerContent out;
    out.indicators.reserve(size_t(rowCount));
    int serial = 0;
    auto indicator = [&](qint64 marker) {
        Indicator r;
        r.id = qint64(out.indicators.size()) + 1;
        r.unit = gen.pick(kUnits);
        r.project = QStringLiteral("2010年%1%2专项资金第%3号项目")
                        .arg(gen.pick(kTowns), gen.pick(kThemes))
                        .arg(++serial);
        r.source = gen.pick(kSources);
        const Subject& s = kSubjects[size_t(gen.range(0, qint64(kSubjects.size()) - 1))];
        r.subjectName = s.name;
        r.code = QLatin1String(s.code);
        r.economic = gen.pick(kEconomic);
        if (gen.chance(40))
            r.remark = gen.pick(kRemarks);
        r.day1 = gen.day2010();
        r.cents = gen.amounts();
        r.parentMarker = marker;
        return r;
    };
    while (int(out.indicators.size()) < rowCount) {
        const int room = rowCount - int(out.indicators.size()) - 1;
        const int subs =
            (room > 0 && gen.chance(10)) ? int(std::min<qint64>(gen.range(1, 3), room)) : 0;
        ++out.topLevel;
        out.indicators.push_back(indicator(subs ? 0 : -1));
        if (!subs)
            continue;
        const size_t parent = out.indicators.size() - 1;
        out.indicators[parent].subCount = subs;
        for (int k = 0; k < subs; ++k) {
            Indicator sub = indicator(out.indicators[parent].id);
            sub.unit = out.indicators[parent].unit;
            sub.source = out.indicators[parent].source;
            out.indicators.push_back(sub);
        }
    }

    // Allocations go to plain indicators and sub-records; a parent's amounts
    // are the sums of its sub-records'.
    std::vector<size_t> eligible;
    for (size_t i = 0; i < out.indicators.size(); ++i)
        if (out.indicators[i].parentMarker != 0)
            eligible.push_back(i);
    std::vector<int> counts(out.indicators.size(), 0);
    for (int k = 0; k < allocationCount && !eligible.empty(); ++k)
        ++counts[eligible[size_t(gen.range(0, qint64(eligible.size()) - 1))]];
    out.allocations.reserve(size_t(allocationCount));
    int document = 0;
    for (size_t i = 0; i < out.indicators.size(); ++i) {
        Indicator& r = out.indicators[i];
        if (!counts[i])
            continue;
        const qint64 budget = std::max<qint64>(counts[i], r.cents[4] * gen.range(30, 100) / 100);
        qint64 left = budget;
        for (int k = 0; k < counts[i]; ++k) {
            Allocation a;
            a.cents =
                k + 1 == counts[i] ? left : std::max<qint64>(1, left * gen.range(20, 60) / 100);
            left -= a.cents;
            r.cents[5] += a.cents;
            a.document = QStringLiteral("Tolmar财建[2010]%1号").arg(++document);
            a.unit = r.unit;
            a.subjectName = r.subjectName;
            a.content = QStringLiteral("拨付") + r.project + QStringLiteral("资金");
            if (gen.chance(30))
                a.remark = gen.pick(kRemarks);
            a.code = r.code;
            a.user = gen.pick(kUsers);
            a.day1 = gen.day2010();
            a.indicatorId = r.id;
            a.indicatorMarker = r.parentMarker;
            out.allocations.push_back(a);
        }
    }
    for (Indicator& r : out.indicators) {
        if (r.parentMarker > 0) {
            Indicator& p = out.indicators[size_t(r.parentMarker - 1)];
            for (int k = 0; k < 4; ++k)
                p.cents[size_t(k)] += r.cents[size_t(k)];
            p.cents[4] += r.cents[4];
            p.cents[5] += r.cents[5];
        }
    }
    for (Indicator& r : out.indicators)
        r.cents[6] = r.cents[4] - r.cents[5];
    return out;
}

// ------------------------------------------------------------------ bulk creation

const char* const kInsertData =
    "INSERT INTO data (ID,a,b,c,d,g,h,i,[1],[2],[3],[4],[5],[6],[7],[8],[9],day1) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
const char* const kInsertData1 = "INSERT INTO data1 (a,b,c,d,i,y,z,[1],[2],[3],day1) "
                                 "VALUES (?,?,?,?,?,?,?,?,?,?,?)";

double amount(qint64 cents) {
    return double(cents) / 100.0;
}

// The values of one row, in the order of its INSERT statement.
QVariantList dataValues(const Indicator& r) {
    QVariantList v{r.id,       r.unit,        r.project,
                   r.source,   r.subjectName, r.remark.isNull() ? QVariant() : QVariant(r.remark),
                   r.economic, r.code};
    for (qint64 c : r.cents)
        v << amount(c);
    v << double(r.parentMarker) << double(r.subCount) << r.day1;
    return v;
}

QVariantList data1Values(const Allocation& a) {
    return {a.document,
            a.unit,
            a.subjectName,
            a.content,
            a.remark.isNull() ? QVariant() : QVariant(a.remark),
            a.code,
            a.user,
            amount(a.cents),
            double(a.indicatorId),
            double(a.indicatorMarker),
            a.day1};
}

// Binds one row through the sqlite3 API, converting the texts to UTF-8 as the
// program would.
class RawInsert {
public:
    RawInsert(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr) != SQLITE_OK)
            die(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ~RawInsert() { sqlite3_finalize(m_st); }
    RawInsert(const RawInsert&) = delete;
    RawInsert& operator=(const RawInsert&) = delete;

    RawInsert& integer(qint64 v) {
        sqlite3_bind_int64(m_st, ++m_col, v);
        return *this;
    }
    RawInsert& real(double v) {
        sqlite3_bind_double(m_st, ++m_col, v);
        return *this;
    }
    RawInsert& text(const QString& v) {
        if (v.isNull()) {
            sqlite3_bind_null(m_st, ++m_col);
        } else {
            const QByteArray utf8 = v.toUtf8();
            sqlite3_bind_text(m_st, ++m_col, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    void step() {
        const int rc = sqlite3_step(m_st);
        if (rc != SQLITE_DONE)
            die(QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(m_st);
        m_col = 0;
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_st = nullptr;
    int m_col = 0;
};

// Runs `insertRow(i)` for every row in transactions of kRowsPerTransaction.
void inTransactions(Connection& connection, size_t count,
                    const std::function<void(size_t)>& insertRow) {
    std::optional<Transaction> tx;
    for (size_t i = 0; i < count; ++i) {
        if (i % kRowsPerTransaction == 0) {
            if (tx)
                tx->commit();
            tx.emplace(connection);
        }
        insertRow(i);
    }
    if (tx)
        tx->commit();
}

void insertRaw(Connection& connection, const LedgerContent& content) {
    sqlite3* db = connection.handle();
    if (!db)
        die(QStringLiteral("no sqlite3 handle"));
    {
        RawInsert ins(db, kInsertData);
        inTransactions(connection, content.indicators.size(), [&](size_t i) {
            const Indicator& r = content.indicators[i];
            ins.integer(r.id)
                .text(r.unit)
                .text(r.project)
                .text(r.source)
                .text(r.subjectName)
                .text(r.remark)
                .text(r.economic)
                .text(r.code);
            for (qint64 c : r.cents)
                ins.real(amount(c));
            ins.real(double(r.parentMarker)).real(double(r.subCount)).text(r.day1).step();
        });
    }
    RawInsert ins(db, kInsertData1);
    inTransactions(connection, content.allocations.size(), [&](size_t i) {
        const Allocation& a = content.allocations[i];
        ins.text(a.document)
            .text(a.unit)
            .text(a.subjectName)
            .text(a.content)
            .text(a.remark)
            .text(a.code)
            .text(a.user)
            .real(amount(a.cents))
            .real(double(a.indicatorId))
            .real(double(a.indicatorMarker))
            .text(a.day1)
            .step();
    });
}

void insertQt(Connection& connection, const LedgerContent& content) {
    auto run = [&](const char* sql, size_t count, const std::function<QVariantList(size_t)>& row) {
        QSqlQuery q(connection.database());
        if (!q.prepare(QString::fromLatin1(sql)))
            die(QStringLiteral("prepare failed"));
        inTransactions(connection, count, [&](size_t i) {
            const QVariantList values = row(i);
            for (int k = 0; k < values.size(); ++k)
                q.bindValue(k, values[k]);
            if (!q.exec())
                die(QStringLiteral("insert failed"));
        });
    };
    run(kInsertData, content.indicators.size(),
        [&](size_t i) { return dataValues(content.indicators[i]); });
    run(kInsertData1, content.allocations.size(),
        [&](size_t i) { return data1Values(content.allocations[i]); });
}

// Wall and CPU time of the inserts, in ms.
struct BuildTime {
    double wallMs = 0.0;
    double cpuMs = 0.0;
};

// Creates ledger `name` in `dir` and fills it; times the inserts alone.
BuildTime buildLedger(const QString& dir, const QString& name, const LedgerContent& content,
                      bool qtInsert, QString* pathOut) {
    const QString path = DatabaseFiles::createLedger(dir, name);
    auto connection = Connection::open(path, QStringLiteral("bench-build"));
    const auto start = Clock::now();
    const double cpuStart = cpuMs();
    if (qtInsert)
        insertQt(*connection, content);
    else
        insertRaw(*connection, content);
    const BuildTime elapsed{msSince(start), cpuMs() - cpuStart};
    if (pathOut)
        *pathOut = path;
    return elapsed;
}

void removeLedger(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// ------------------------------------------------------------------ shared state

struct Bench {
    Options options;
    QString dir;
    LedgerContent content;
    QString ledgerPath;
    std::unique_ptr<Connection> connection;

    Connection& ledger() {
        if (!connection) {
            if (ledgerPath.isEmpty())
                buildLedger(dir, QStringLiteral("ledger"), content, options.qtInsert, &ledgerPath);
            connection = Connection::open(ledgerPath, QStringLiteral("bench"));
        }
        return *connection;
    }
    int runs() const { return options.runs; }
};

// The statements of the read figures.
Statement unfilteredStatement() {
    return LedgerQuery::compose(LedgerFilters{}, QStringLiteral("id"), QStringLiteral("desc"));
}

Statement projectFilteredStatement() {
    LedgerFilters filters;
    filters.project = kProjectFilter;
    return LedgerQuery::compose(filters, QStringLiteral("id"), QStringLiteral("desc"));
}

// ------------------------------------------------------------------ raw floor

void bindParams(sqlite3_stmt* st, const QVariantList& params) {
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
        } else {
            const QByteArray utf8 = v.toString().toUtf8();
            sqlite3_bind_text(st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
    }
}

// Steps the statement and reads every column in its stored type, converting
// nothing. Returns the row count; `checksum` keeps the reads from being elided.
qint64 stepRaw(sqlite3* db, const Statement& statement, quint64& checksum) {
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = statement.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        die(QString::fromUtf8(sqlite3_errmsg(db)));
    bindParams(st, statement.params);
    qint64 rows = 0;
    const int columns = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                checksum += quint64(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                checksum += quint64(qint64(sqlite3_column_double(st, c)));
                break;
            case SQLITE_TEXT: {
                const unsigned char* p = sqlite3_column_text(st, c);
                const int n = sqlite3_column_bytes(st, c);
                checksum += quint64(n) + (n ? p[0] : 0u);
                break;
            }
            default:
                break;
            }
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        die(QString::fromUtf8(sqlite3_errstr(rc)));
    return rows;
}

// ------------------------------------------------------------------ allocation writes

// The indicator an allocation is written against, with its parent (0 = none).
struct AllocationTarget {
    qint64 id = 0;
    qint64 parentId = 0;
    qint64 marker = -1;
    QString unit, subjectName, code, project;
};

// Sub-records of `content` (so each write updates an indicator and its
// parent); plain indicators when there are none.
std::vector<AllocationTarget> allocationTargets(const LedgerContent& content) {
    std::vector<AllocationTarget> out;
    for (const Indicator& r : content.indicators)
        if (r.parentMarker > 0)
            out.push_back(
                {r.id, r.parentMarker, r.parentMarker, r.unit, r.subjectName, r.code, r.project});
    if (out.empty())
        for (const Indicator& r : content.indicators)
            if (r.parentMarker < 0)
                out.push_back({r.id, 0, r.parentMarker, r.unit, r.subjectName, r.code, r.project});
    return out;
}

const QString kAddAllocated = QStringLiteral("UPDATE data SET [6]=[6]+?, [7]=[7]-? WHERE ID = ?");

// One allocation's writes in one transaction: the allocation row, the
// indicator's and its parent's allocated and balance amounts, the log record.
void writeAllocation(Connection& connection, const AllocationTarget& target, double value,
                     int serial, const QDateTime& now) {
    const QString user = QStringLiteral("admin");
    Transaction tx(connection);
    connection.insert(
        QStringLiteral("data1"),
        {{QStringLiteral("a"), QStringLiteral("Tolmar财建[2010]B%1号").arg(serial)},
         {QStringLiteral("b"), target.unit},
         {QStringLiteral("c"), target.subjectName},
         {QStringLiteral("d"), QStringLiteral("拨付") + target.project + QStringLiteral("资金")},
         {QStringLiteral("i"), QVariant()},
         {QStringLiteral("y"), target.code},
         {QStringLiteral("z"), user},
         {QStringLiteral("1"), value},
         {QStringLiteral("2"), target.id},
         {QStringLiteral("3"), target.marker},
         {QStringLiteral("day1"), storedDateTime(now)}});
    connection.exec(kAddAllocated, {value, value, target.id});
    if (target.parentId > 0)
        connection.exec(kAddAllocated, {value, value, target.parentId});
    OperationLog::write(
        connection, user,
        QStringLiteral("下达指标：%1，金额%2").arg(target.project).arg(value, 0, 'f', 2), now);
    tx.commit();
}

// `writes` allocations against `content`'s targets, one per run.
Timing timeAllocationWrites(Connection& connection, const LedgerContent& content, int writes) {
    const std::vector<AllocationTarget> targets = allocationTargets(content);
    if (targets.empty())
        die(QStringLiteral("no indicator to allocate against"));
    const QDateTime now(QDate(2010, 12, 1), QTime(10, 0));
    int serial = 0;
    auto next = [&] {
        const AllocationTarget& t = targets[size_t(serial) * 7919 % targets.size()];
        ++serial;
        writeAllocation(connection, t, 100.0 + serial % 1000 + 0.25, serial, now);
    };
    return timeRuns(writes, 5, next);
}

// ------------------------------------------------------------------ peak memory

qint64 statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Child mode: open the ledger, run the unfiltered read once, report VmHWM.
int peakReadChild(const QString& path) {
    const qint64 before = statusKb("VmHWM");
    auto connection = Connection::open(path, QStringLiteral("bench-peak"));
    const qint64 opened = statusKb("VmHWM");
    const std::vector<QString> cells = LedgerGrid::readRows(*connection, unfilteredStatement());
    const qint64 after = statusKb("VmHWM");
    std::printf("%lld %lld %lld %lld\n", qlonglong(before), qlonglong(opened), qlonglong(after),
                qlonglong(cells.size() / LedgerGrid::kColumns));
    return 0;
}

// ------------------------------------------------------------------ figures

void figureBulkCreation(Bench& b) {
    const qint64 rows = qint64(b.content.indicators.size() + b.content.allocations.size());
    std::vector<double> wall, cpu;
    QString last;
    for (int run = 0; run < b.runs(); ++run) {
        QString path;
        const BuildTime t = buildLedger(b.dir, QStringLiteral("bulk-%1").arg(run), b.content,
                                        b.options.qtInsert, &path);
        wall.push_back(t.wallMs);
        cpu.push_back(t.cpuMs);
        if (!last.isEmpty())
            removeLedger(last);
        last = path;
    }
    b.ledgerPath = last;
    const double m = median(wall);
    printFigure(QStringLiteral("bulk creation (%1, %2 rows a transaction), %3 data + %4 data1 "
                               "rows: median %5 rows/s (%6 ms, n=%7; cpu %8 ms)")
                    .arg(b.options.qtInsert ? QStringLiteral("QSqlQuery prepare/bind")
                                            : QStringLiteral("sqlite3 prepared statements"))
                    .arg(kRowsPerTransaction)
                    .arg(b.content.indicators.size())
                    .arg(b.content.allocations.size())
                    .arg(qRound64(double(rows) / (m / 1000.0)))
                    .arg(ms(m))
                    .arg(wall.size())
                    .arg(ms(median(cpu))));
}

// "median 210.3 ms (n=7; cpu 190.2 ms, 120 page faults per run)"
QString timingText(const Timing& t) {
    return QStringLiteral("median %1 ms (n=%2; cpu %3 ms, %4 page faults per run)")
        .arg(ms(t.wallMs))
        .arg(t.runs)
        .arg(ms(t.cpuMs))
        .arg(t.faults);
}

// readRows over the statement, the whole result converted; `rows` gets the
// row count.
Timing timeGridRead(Bench& b, const Statement& statement, qint64& rows) {
    Connection& c = b.ledger();
    rows = 0;
    return timeRuns(b.runs(), 1, [&] {
        const std::vector<QString> cells = LedgerGrid::readRows(c, statement);
        rows = qint64(cells.size() / LedgerGrid::kColumns);
    });
}

Timing g_gridUnfiltered; // for the ratio of the raw-floor figure

void figureLedgerRead(Bench& b) {
    qint64 rows = 0;
    g_gridUnfiltered = timeGridRead(b, unfilteredStatement(), rows);
    printFigure(QStringLiteral("ledger read (no filter), %1 rows: %2")
                    .arg(rows)
                    .arg(timingText(g_gridUnfiltered)));
}

void figureFilteredRead(Bench& b) {
    qint64 rows = 0;
    const Timing t = timeGridRead(b, projectFilteredStatement(), rows);
    printFigure(
        QStringLiteral("ledger read (project contains \"%1\"), %2 rows (%3% of %4 top-level): %5")
            .arg(kProjectFilter)
            .arg(rows)
            .arg(100.0 * double(rows) / double(std::max<qint64>(1, b.content.topLevel)), 0, 'f', 1)
            .arg(b.content.topLevel)
            .arg(timingText(t)));
}

void figureRawFloor(Bench& b) {
    sqlite3* db = b.ledger().handle();
    const Statement statement = unfilteredStatement();
    quint64 checksum = 0;
    qint64 rows = 0;
    const Timing t = timeRuns(b.runs(), 1, [&] { rows = stepRaw(db, statement, checksum); });
    printFigure(QStringLiteral("raw sqlite3 floor (no filter, every column read, no QString), "
                               "%1 rows: %2")
                    .arg(rows)
                    .arg(timingText(t)));
    if (g_gridUnfiltered.runs > 0)
        printFigure(QStringLiteral("ledger read / raw floor: %1x (cpu %2x)")
                        .arg(g_gridUnfiltered.wallMs / t.wallMs, 0, 'f', 2)
                        .arg(g_gridUnfiltered.cpuMs / t.cpuMs, 0, 'f', 2));
    if (checksum == 42)
        std::printf(" \n"); // keeps the checksum alive
}

// The writes of one allocation, on the bench ledger and on a small one: the
// time must not grow with the size of the tables.
void figureAllocationWrites(Bench& b) {
    const QString label =
        QStringLiteral("allocation writes (1 transaction: data1 insert, 2 updates, log), "
                       "%1 indicators: %2");
    const Timing large = timeAllocationWrites(b.ledger(), b.content, b.options.writes);
    printFigure(label.arg(b.content.indicators.size()).arg(timingText(large)));

    const LedgerContent small =
        generateContent(kSmallRows, kSmallRows * kAllocationsPerIndicator, 7);
    QString path;
    buildLedger(b.dir, QStringLiteral("small"), small, false, &path);
    Timing smallTiming;
    {
        auto connection = Connection::open(path, QStringLiteral("bench-small"));
        smallTiming = timeAllocationWrites(*connection, small, b.options.writes);
    }
    removeLedger(path);
    printFigure(label.arg(small.indicators.size()).arg(timingText(smallTiming)));
}

void figurePeakMemory(Bench& b) {
    b.ledger(); // makes sure the ledger exists
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak-read"), b.ledgerPath});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        die(QStringLiteral("peak-memory child failed: ") +
            QString::fromUtf8(child.readAllStandardError()));
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 4)
        die(QStringLiteral("peak-memory child gave no figures"));
    auto mb = [](const QByteArray& kb) { return QString::number(kb.toDouble() / 1024.0, 'f', 1); };
    printFigure(QStringLiteral("peak resident memory of ledger read (no filter), %1 rows: "
                               "VmHWM %2 MB (fresh child process; %3 MB after opening the "
                               "ledger, %4 MB at start)")
                    .arg(QString::fromLatin1(f[3]), mb(f[2]), mb(f[1]), mb(f[0])));
}

struct Figure {
    const char* name;
    void (*run)(Bench&);
};

// In running order; the read figures share the ledger of the bulk figure.
const std::vector<Figure>& figureTable() {
    static const std::vector<Figure> table = {
        {"bulk", figureBulkCreation},     {"read", figureLedgerRead},
        {"filtered", figureFilteredRead}, {"floor", figureRawFloor},
        {"memory", figurePeakMemory},     {"writes", figureAllocationWrites},
    };
    return table;
}

Options parseOptions(const QCoreApplication& app, QString* peakReadPath) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Ledger data-layer timing figures."));
    parser.addHelpOption();
    const QCommandLineOption rows(QStringLiteral("rows"),
                                  QStringLiteral("Indicators in the ledger (default 100000)."),
                                  QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runs(QStringLiteral("runs"),
                                  QStringLiteral("Timed runs per figure (default 7)."),
                                  QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption writes(QStringLiteral("writes"),
                                    QStringLiteral("Allocations timed by the write figure "
                                                   "(default 200)."),
                                    QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption dir(QStringLiteral("dir"),
                                 QStringLiteral("Folder for the temporary ledgers."),
                                 QStringLiteral("path"));
    const QCommandLineOption only(
        QStringLiteral("only"),
        QStringLiteral("Comma-separated figures: bulk,read,filtered,floor,memory,writes."),
        QStringLiteral("names"));
    const QCommandLineOption qtInsert(QStringLiteral("qt-insert"),
                                      QStringLiteral("Bulk creation through QSqlQuery."));
    const QCommandLineOption keep(QStringLiteral("keep"),
                                  QStringLiteral("Keep the ledger folder (for profiling)."));
    const QCommandLineOption peakRead(QStringLiteral("peak-read"),
                                      QStringLiteral("(internal) memory child."),
                                      QStringLiteral("path"));
    parser.addOptions({rows, runs, writes, dir, only, qtInsert, keep, peakRead});
    parser.process(app);

    Options o;
    bool ok = true;
    o.rows = parser.value(rows).toInt(&ok);
    if (!ok || o.rows < 2)
        die(QStringLiteral("--rows needs a number of at least 2"));
    o.runs = parser.value(runs).toInt(&ok);
    if (!ok || o.runs < 1)
        die(QStringLiteral("--runs needs a positive number"));
    o.writes = parser.value(writes).toInt(&ok);
    if (!ok || o.writes < 1)
        die(QStringLiteral("--writes needs a positive number"));
    o.dir = parser.value(dir);
    if (parser.isSet(only))
        o.only = parser.value(only).split(QLatin1Char(','), Qt::SkipEmptyParts);
    o.qtInsert = parser.isSet(qtInsert);
    o.keep = parser.isSet(keep);
    *peakReadPath = parser.value(peakRead);
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString peakReadPath;
    const Options options = parseOptions(app, &peakReadPath);
    try {
        if (!peakReadPath.isEmpty())
            return peakReadChild(peakReadPath);

        const QString base = options.dir.isEmpty() ? QDir::tempPath() : options.dir;
        QTemporaryDir temp(QDir(base).filePath(QStringLiteral("ledger_bench-XXXXXX")));
        if (!temp.isValid())
            die(QStringLiteral("cannot create a temporary folder in ") + base);

        Bench b;
        b.options = options;
        b.dir = temp.path();
        b.content =
            generateContent(options.rows, options.rows * kAllocationsPerIndicator, 20100101);
        printFigure(QStringLiteral("ledger_bench: %1 indicators (%2 top-level), %3 allocations; "
                                   "SQLite %4, Qt %5; folder %6; load average %7")
                        .arg(b.content.indicators.size())
                        .arg(b.content.topLevel)
                        .arg(b.content.allocations.size())
                        .arg(QLatin1String(sqlite3_libversion()), QLatin1String(qVersion()), b.dir,
                             loadAverage()));
        for (const Figure& f : figureTable())
            if (options.only.isEmpty() || options.only.contains(QLatin1String(f.name)))
                f.run(b);
        b.connection.reset();
        if (options.keep) {
            temp.setAutoRemove(false);
            printFigure(QStringLiteral("kept: ") + b.ledgerPath);
        }
    } catch (const DbError& e) {
        die(e.message());
    }
    return 0;
}
